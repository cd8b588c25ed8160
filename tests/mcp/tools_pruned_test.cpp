// The tools after a prune, and on names that hold '\' or end or begin in
// white space (characters of a name on Linux) beside their twins: each item
// is reached by the path Quillvane reported.
#include <gtest/gtest.h>

#include "mcp/settings/state.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "tool_fixture.hpp"

using namespace quillvane;
using namespace quillvane::mcp;
using nlohmann::json;
using quillvane::test::ToolTest;
using Events = std::vector<std::pair<std::string, std::string>>;

namespace {

records::FileEntry file(std::string_view path, uint64_t size) {
  return scanner::make_file_entry(path, path.substr(path.rfind('/') + 1), size);
}

// D:/ { a\b.txt 7, a/ { b.txt 5, B.txt 6 }, q\one/ { f 3 }, q/ { one 2 } }
std::shared_ptr<records::ScanResult> drive_d() {
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = records::make_folder_entry("D:/", "D:/");
  records::FolderEntry a = records::make_folder_entry("D:/a", "a");
  a.children.emplace_back(file("D:/a/b.txt", 5));
  a.children.emplace_back(file("D:/a/B.txt", 6));
  records::FolderEntry qb = records::make_folder_entry("D:/q\\one", "q\\one");
  qb.children.emplace_back(file("D:/q\\one/f", 3));
  records::FolderEntry q = records::make_folder_entry("D:/q", "q");
  q.children.emplace_back(file("D:/q/one", 2));
  scan->root.children.emplace_back(file("D:/a\\b.txt", 7));
  scan->root.children.emplace_back(std::move(a));
  scan->root.children.emplace_back(std::move(qb));
  scan->root.children.emplace_back(std::move(q));
  scanner::prune_folder(scan->root, {});  // totals from the children
  return scan;
}

// E:/ { "sp "/, sp/, "nl\n"/, nl/, " lead"/, lead/, "w "/, w/ }, each folder
// holding one file named after it: "E:/sp /sp .txt" and so on.
std::shared_ptr<records::ScanResult> drive_e() {
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = records::make_folder_entry("E:/", "E:/");
  uint64_t size = 1;
  for (const std::string name : {"sp ", "sp", "nl\n", "nl", " lead", "lead", "w ", "w"}) {
    records::FolderEntry folder = records::make_folder_entry("E:/" + name, name);
    folder.children.emplace_back(file("E:/" + name + "/" + name + ".txt", size++));
    scan->root.children.emplace_back(std::move(folder));
  }
  scanner::prune_folder(scan->root, {});
  scan->root.paths_follow_tree = scanner::paths_follow_tree(scan->root);
  return scan;
}

std::vector<std::string> result_paths(const json& nodes) {
  std::vector<std::string> out;
  for (const json& n : nodes) out.push_back(n["path"]);
  return out;
}

}  // namespace

TEST_F(ToolTest, ReadingToolsSeeThePrunedState) {
  ASSERT_TRUE(scanner::prune_cache_blocking(*ctx_.scanner, "C", {"C:/Users/me/Videos", "C:/top.txt"}).ok());
  const json status = ok("get_status");
  EXPECT_EQ(status["scannedDrives"].dump(),
            R"([{"drive":"C","fileCount":9,"folderCount":10,"onlineOnlyBytes":0,"scannedBytes":1407,)"
            R"("sizeOnDiskBytes":36864,"sizeOnDiskMeasured":true,"unreadablePaths":2}])");
  // Counted again from the tree: no video is left.
  const json types = ok("file_type_breakdown", {{"drive", "C"}})["categories"];
  uint64_t files = 0, bytes = 0;
  for (const json& c : types) {
    EXPECT_NE(c["category"], "video");
    files += c["fileCount"].get<uint64_t>();
    bytes += c["totalSize"].get<uint64_t>();
  }
  EXPECT_EQ(files, 9u);
  EXPECT_EQ(bytes, 1407u);
  const json largest = ok("largest_files", {{"drive", "C"}, {"limit", 2}})["files"];
  EXPECT_EQ(result_paths(largest), (std::vector<std::string>{"C:/Users/me/old.iso", "C:/Windows/System32/kernel.dll"}));
}

TEST_F(ToolTest, ListAndSearchANameHoldingABackslash) {
  scanner::put_cached_scan(*ctx_.scanner, "D", drive_d());
  EXPECT_EQ(ok("list_folder", {{"drive", "D"}, {"path", "D:/q\\one"}})["path"], "D:/q\\one");
  EXPECT_EQ(ok("list_folder", {{"drive", "D"}, {"path", " D:\\a "}})["path"], "D:/a");  // the '/' form stands in
  EXPECT_EQ(fail("list_folder", {{"drive", "D"}, {"path", "D:\\q\\two"}}), "Folder not found in the scan: D:/q/two");

  const auto search = [&](const json& folders) {
    return result_paths(ok("search_files", {{"drive", "D"}, {"query", "o"}, {"folders", folders}})["results"]);
  };
  EXPECT_EQ(search({"D:/q\\one"}), (std::vector<std::string>{}));  // holds f only
  EXPECT_EQ(search({"D:/q"}), (std::vector<std::string>{"D:/q/one"}));
  EXPECT_EQ(search({"D:\\q"}), (std::vector<std::string>{"D:/q/one"}));
  EXPECT_EQ(result_paths(ok("search_files", {{"drive", "D"}, {"query", "f"}, {"folders", {"D:/q\\one"}}})["results"]),
            (std::vector<std::string>{"D:/q\\one/f"}));
  EXPECT_EQ(result_paths(ok("search_files", {{"drive", "D"}, {"query", "b.txt"}})["results"]).size(), 3u);
}

TEST_F(ToolTest, StageAndUnstageANameHoldingABackslash) {
  scanner::put_cached_scan(*ctx_.scanner, "D", drive_d());
  const json r =
      ok("stage_for_deletion",
         {{"paths",
           {"D:/a\\b.txt", "D:\\a\\b.txt", "D:/A\\B.TXT", "D:/a/b.TXT", "D:/q\\one/f", "D:\\q\\one", "D:/q\\ONE/F"}}});
  EXPECT_EQ(r["staged"], 7);
  EXPECT_EQ(r["refused"], json::array());
  ASSERT_EQ(events().size(), 1u);
  std::vector<std::string> staged;
  for (const json& item : json::parse(events()[0].second)) staged.push_back(item["path"]);
  EXPECT_EQ(staged, (std::vector<std::string>{
                        "D:/a\\b.txt",  // as given, not its twin D:/a/b.txt
                        "D:/a/b.txt",   // the '/' form, where the text names nothing
                        "D:/a\\b.txt",  // letter case ignored only after both missed
                        "D:/a/b.txt",   // the first of two that differ only in case
                        "D:/q\\one/f",
                        "D:/q/one",
                        "D:/q\\one/f",
                    }));

  // Unstaged by the path Quillvane reported: as given where the queue holds
  // it, else in its '/' form.
  mcp_sync_queue(*ctx_.mcp, {{"D:/a\\b.txt", "a\\b.txt", 7, false, "ai"}, {"D:/q/one", "one", 2, false, "ai"}});
  EXPECT_EQ(ok("unstage", {{"paths", {" D:/a\\b.txt", "D:\\q\\one", "D:/x\\y"}}})["unstageRequested"], 3);
  EXPECT_EQ(events().back(),
            (std::pair<std::string, std::string>{"mcp-unstage", R"(["D:/a\\b.txt","D:/q/one","D:/x/y"])"}));
}

TEST_F(ToolTest, PathsEndingOrBeginningInWhiteSpaceNameTheirOwnEntryBeforeTheirTrimmedTwin) {
  scanner::put_cached_scan(*ctx_.scanner, "E", drive_e());
  struct Case {
    std::string given;
    std::string folder;  // the stored path of the folder it names
  };
  const std::vector<Case> cases = {
      {"E:/sp ", "E:/sp "},      {"E:/sp", "E:/sp"},      {"E:/nl\n", "E:/nl\n"}, {"E:/nl", "E:/nl"},
      {"E:/ lead", "E:/ lead"},  {" E:/lead", "E:/lead"},  // no stored path begins with a blank
      {" E:/sp ", "E:/sp "},                               // what stands before the drive letter goes first
      {"\t E:/nl\n", "E:/nl\n"}, {"E:/sp  ", "E:/sp"},     // names nothing as given: trimmed
      {"E:\\w ", "E:/w "},                                 // '\' read as '/' before trimming
      {"E:\\sp\r\n", "E:/sp"},
  };
  std::vector<std::string> given;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    given.push_back(c.given);
    EXPECT_EQ(ok("list_folder", {{"drive", "E"}, {"path", c.given}})["path"], c.folder);
    const json found = ok("search_files", {{"drive", "E"}, {"query", ".txt"}, {"folders", {c.given}}})["results"];
    const std::string name = c.folder.substr(3);
    EXPECT_EQ(result_paths(found), (std::vector<std::string>{c.folder + "/" + name + ".txt"}));
  }
  EXPECT_EQ(fail("list_folder", {{"drive", "E"}, {"path", "E:/none \n"}}), "Folder not found in the scan: E:/none");

  // Staged: each the entry its spelling names, in the event as stored.
  const json r = ok("stage_for_deletion", {{"paths", given}});
  EXPECT_EQ(r["staged"], cases.size());
  ASSERT_EQ(events().size(), 1u);
  std::vector<std::string> staged, folders;
  for (const json& item : json::parse(events()[0].second)) staged.push_back(item["path"]);
  for (const Case& c : cases) folders.push_back(c.folder);
  EXPECT_EQ(staged, folders);

  // Unstaged: the first spelling the queue holds, else the normalised path.
  // An item of the queue that begins with a blank is never named as given.
  mcp_sync_queue(*ctx_.mcp, {{"E:/sp ", "sp ", 1, true, "ai"},
                             {"E:/nl\n", "nl\n", 3, true, "ai"},
                             {" E:/lead", "lead", 6, true, "ai"},
                             {"E:/w ", "w ", 7, true, "ai"}});
  EXPECT_EQ(
      ok("unstage",
         {{"paths", {"E:/sp ", " E:/sp ", "E:/nl\n", "E:/nl ", " E:/lead", "E:\\w ", "E:/w  "}}})["unstageRequested"],
      7);
  EXPECT_EQ(json::parse(events().back().second),
            json::parse(R"(["E:/sp ","E:/sp ","E:/nl\n","E:/nl","E:/lead","E:/w ","E:/w"])"));
}
