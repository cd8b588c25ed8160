/*
 * Sets up the tools with two drives, C and D, and a ready-made scan of C, so that tests call them
 * without walking a disk. The scan is built from the leaves upwards, then one recursive pass fills
 * in the folder totals. The constructor points the drive table at temporary folders and places the
 * scan in the scanner's cache; ok() and fail() then call a tool through call() and check which way
 * it ended.
 */
#include "tool_fixture.hpp"

#include "platform/drives.hpp"
#include "scanner/filters.hpp"

namespace quillvane::test {
namespace {

using namespace records;
using namespace scanner;

// Size and allocated size are given separately, so a test can tell which of the two a tool
// reports.
FileEntry file(std::string_view path, uint64_t size, uint64_t allocated) {
  FileEntry f = make_file_entry(path, path.substr(path.rfind('/') + 1), size);
  f.allocated_size = allocated;
  return f;
}

// Leaves the totals unset; they are right only after count() has run on a folder above.
// has_children is read from d.children because the parameter has been moved from.
FolderEntry folder(std::string_view path, std::vector<TreeNode> children) {
  FolderEntry d = make_folder_entry(path, path.substr(path.rfind('/') + 1));
  d.children = std::move(children);
  d.has_children = !d.children.empty();
  return d;
}

// Totals from the children, as the walk would have counted them.
void count(FolderEntry& d) {
  d.total_size = d.allocated_size = d.cloud_only_size = d.file_count = d.subfolder_count = 0;
  for (TreeNode& c : d.children) {
    if (FileEntry* f = std::get_if<0>(&c.v)) {
      d.total_size += f->size;
      d.allocated_size += f->allocated_size;
      if (f->cloud_only) d.cloud_only_size += f->size;
      d.file_count += 1;
    } else {
      FolderEntry& sub = c.folder();
      // The subfolder is counted first, as its totals are added here. C:/Users comes to 6650
      // bytes, 16384 allocated, 900 in the cloud, 4 files and 3 subfolders.
      count(sub);
      d.total_size += sub.total_size;
      d.allocated_size += sub.allocated_size;
      d.cloud_only_size += sub.cloud_only_size;
      d.file_count += sub.file_count;
      // One more than the subfolder's own count, for the subfolder itself.
      d.subfolder_count += sub.subfolder_count + 1;
    }
  }
}

std::shared_ptr<ScanResult> drive_c() {
  FileEntry iso = file("C:/Users/me/old.iso", 700, 4096);
  iso.set_modified(1000);
  iso.set_created(500);
  // In the cloud only: it adds 900 to the size and nothing to the allocated size.
  FileEntry cloud = file("C:/Users/me/Videos/cloud.mp4", 900, 0);
  cloud.cloud_only = true;
  std::vector<TreeNode> videos;
  videos.emplace_back(file("C:/Users/me/Videos/clip.mp4", 5000, 8192));
  videos.emplace_back(std::move(cloud));
  std::vector<TreeNode> appdata;
  appdata.emplace_back(file("C:/Users/me/AppData/cache.bin", 50, 4096));
  std::vector<TreeNode> me;
  me.emplace_back(folder("C:/Users/me/Videos", std::move(videos)));
  me.emplace_back(std::move(iso));
  me.emplace_back(folder("C:/Users/me/AppData", std::move(appdata)));
  std::vector<TreeNode> users;
  users.emplace_back(folder("C:/Users/me", std::move(me)));
  std::vector<TreeNode> system32;
  system32.emplace_back(file("C:/Windows/System32/kernel.dll", 300, 4096));
  std::vector<TreeNode> windows;
  windows.emplace_back(folder("C:/Windows/System32", std::move(system32)));
  std::vector<TreeNode> trash, upper, lower, eq;
  trash.emplace_back(file("C:/.Trash/junk.bin", 40, 4096));
  // Data and data differ only in case and hold a file of the same name, so a tool that ignored
  // case would mix them up. The sizes 100 and 200 tell them apart.
  upper.emplace_back(file("C:/Data/x.bin", 100, 4096));
  lower.emplace_back(file("C:/data/x.bin", 200, 4096));
  // Files a and c have equal sizes with b between them, which makes the order of ties visible.
  eq.emplace_back(file("C:/eq/a", 5, 4096));
  eq.emplace_back(file("C:/eq/b", 7, 4096));
  eq.emplace_back(file("C:/eq/c", 5, 4096));

  auto scan = std::make_shared<ScanResult>();
  // Not made with folder(), which takes the name after the last slash and would leave it empty for
  // "C:/". That is why has_children is set by hand below.
  scan->root = make_folder_entry("C:/", "C:/");
  auto& root = scan->root.children;
  root.emplace_back(folder("C:/Users", std::move(users)));
  root.emplace_back(folder("C:/Windows", std::move(windows)));
  root.emplace_back(folder("C:/.Trash", std::move(trash)));
  root.emplace_back(folder("C:/Data", std::move(upper)));
  root.emplace_back(folder("C:/data", std::move(lower)));
  root.emplace_back(folder("C:/eq", std::move(eq)));
  root.emplace_back(folder("C:/empty", {}));
  root.emplace_back(file("C:/top.txt", 60, 4096));
  count(scan->root);
  scan->root.has_children = true;
  scan->errors = {{"C:/locked", "Access is denied."}, {"C:/deep", "Depth limit reached"}};
  scan->size_on_disk_measured = true;
  scan->category_totals = {{FileCategory::Video, 5900, 2, 8192}, {FileCategory::Other, 1462, 9, 40960}};
  return scan;
}

}  // namespace

// The variable's value is built from drives_dir_, so that member has to be constructed before
// drives_env_.
ToolTest::ToolTest()
    : drives_env_("QUILLVANE_DRIVES",
                  "C=" + (drives_dir_.path() / "c").string() + ",D=" + (drives_dir_.path() / "d").string()) {
  std::filesystem::create_directories(drives_dir_.path() / "c");
  std::filesystem::create_directories(drives_dir_.path() / "d");
  // After the variable is set and the folders exist, so that a table read earlier is not used in
  // their place.
  platform::reset_drive_table_for_testing();
  ctx_.app.events = sink_;
  ctx_.scanner = std::make_shared<ScannerState>();
  ctx_.mcp = std::make_shared<mcp::McpState>();
  // Only C gets a scan; D is a known drive with nothing cached.
  put_cached_scan(*ctx_.scanner, "C", drive_c());
}

// Drops the table that names these folders, so that the next test does not find drives that are
// gone.
ToolTest::~ToolTest() { platform::reset_drive_table_for_testing(); }

Result<nlohmann::json> ToolTest::call(std::string_view tool, const nlohmann::json& args) const {
  return mcp::call_mcp_tool(ctx_, tool, args);
}

// Uses EXPECT because ASSERT cannot return from a function with a value. After a failure the test
// goes on with a null JSON value.
nlohmann::json ToolTest::ok(std::string_view tool, const nlohmann::json& args) const {
  auto r = call(tool, args);
  EXPECT_TRUE(r.ok()) << tool << " " << args.dump() << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? *r : nlohmann::json();
}

// The reverse of ok(): an answer counts as a failure and gives an empty string, which a comparison
// with the expected text then reports too.
std::string ToolTest::fail(std::string_view tool, const nlohmann::json& args) const {
  auto r = call(tool, args);
  EXPECT_FALSE(r.ok()) << tool << " " << args.dump() << " answered " << (r.ok() ? r->dump() : "");
  return r.ok() ? std::string() : r.error();
}

}  // namespace quillvane::test
