// The tools that act: the events they send and what they refuse.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/drives.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "scanner/walk.hpp"
#include "system/locations.hpp"
#include "tool_fixture.hpp"

using namespace quillvane;
using namespace quillvane::mcp;
using nlohmann::json;
using quillvane::test::ToolTest;
using Events = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr const char* kNote =
    "Nothing has been deleted. The user must review the queue in Quillvane and type a confirmation phrase to delete.";

template <class T>
void poison(base::PoisonMutex<T>& m) {
  try {
    auto guard = m.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

json paths(std::vector<std::string> p) { return {{"paths", p}}; }

}  // namespace

TEST_F(ToolTest, StartScanAsksThePage) {
  EXPECT_EQ(ok("start_scan", {{"drive", "c:"}}).dump(),
            R"({"drive":"C","next":"Poll get_status until scanInProgress is false.","requested":true})");
  EXPECT_EQ(events(), (Events{{"mcp-start-scan", "\"C\""}}));
  // A drive without a scan is asked for too; so is one scanned before.
  EXPECT_EQ(ok("start_scan", {{"drive", " d "}})["drive"], "D");
  EXPECT_EQ(events().size(), 2u);

  *ctx_.scanner->active_scan.lock() = std::make_shared<scanner::ActiveScan>();
  EXPECT_EQ(fail("start_scan", {{"drive", "C"}}), "A scan is already running. Wait for it, or call cancel_scan.");
  EXPECT_EQ(events().size(), 2u);
  poison(ctx_.scanner->active_scan);  // a slot whose holder failed counts as empty
  EXPECT_TRUE(call("start_scan", {{"drive", "C"}}).ok());
  EXPECT_EQ(events().size(), 3u);
}

TEST_F(ToolTest, StartScanRefusals) {
  // E is in the drive table but its folder is gone, so the drive list leaves it out.
  test::ScopedEnv drives("QUILLVANE_DRIVES",
                         "C=" + (drives_dir_.path() / "c").string() + ",E=" + (drives_dir_.path() / "gone").string());
  platform::reset_drive_table_for_testing();
  struct Case {
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {json::object(), "Missing required argument: drive"},   {{{"drive", " "}}, "Missing required argument: drive"},
      {{{"drive", 3}}, "Missing required argument: drive"},   {{{"drive", "CD"}}, "Invalid drive letter: CD"},
      {{{"drive", "q"}}, "There is no drive Q: on this PC."}, {{{"drive", "E:"}}, "There is no drive E: on this PC."},
      {{{"drive", "1"}}, "There is no drive 1: on this PC."},
  };
  for (const Case& c : cases) EXPECT_EQ(fail("start_scan", c.args), c.error) << c.args.dump();
  EXPECT_TRUE(events().empty());
}

TEST_F(ToolTest, CancelScanSetsTheFlagOfTheRunningScan) {
  EXPECT_EQ(ok("cancel_scan").dump(), R"({"cancelRequested":true})");
  auto scan = std::make_shared<scanner::ActiveScan>();
  *ctx_.scanner->active_scan.lock() = scan;
  EXPECT_EQ(ok("cancel_scan", json::array()).dump(), R"({"cancelRequested":true})");
  EXPECT_TRUE(scan->cancelled.load());
  EXPECT_TRUE(events().empty());
}

TEST_F(ToolTest, StagingRefusals) {
  // The fixture's drive folders must not lie in a system location themselves.
  ASSERT_FALSE(system::is_protected_location("C:/top.txt"));
  ASSERT_FALSE(system::classify_system_folder("C:/top.txt"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", "not a full path like C:/folder/file"},
      {"Users/me", "not a full path like C:/folder/file"},
      {"\\\\server\\share\\x.bin", "not a full path like C:/folder/file"},
      {"1:/x", "not a full path like C:/folder/file"},
      {"C:", "a whole drive cannot be staged"},
      {"C:/", "a whole drive cannot be staged"},
      {" c:\\ ", "a whole drive cannot be staged"},
      {"C://", "a whole drive cannot be staged"},
      {"C:/Windows/System32", "protected Windows location; AI may not stage it"},
      {"c:\\windows", "protected Windows location; AI may not stage it"},
      {"C:/.Trash/junk.bin", "protected Windows location; AI may not stage it"},
      {"C:/Users/me/AppData", "app data (used by installed apps); AI may not stage it"},
      {"C:/Users/me/.codex", "tool folder in the user profile; AI may not stage it"},
      {"C:/Intel", "Windows, program or driver folder; AI may not stage it"},
      {"C:/src/node_modules/x", "folder managed by a development tool; AI may not stage it"},
      {"D:/data/x.bin", "drive D: has not been scanned"},
      {"q:/x", "drive Q: has not been scanned"},
      {"C:/nothere.txt", "not found in the scan"},
      {"C:/Users/me/old.iso/x", "not found in the scan"},
      {"C:/empty/x", "not found in the scan"},
      // A NUL is part of the text: such a path names no entry.
      {std::string("C:/top.txt\0", 11), "not found in the scan"},
      {std::string("C:/Users/me/old.iso\0.tmp", 24), "not found in the scan"},
      // The spelling passes the case-sensitive trash rule, but the entry it
      // matches is stored as C:/.Trash: the stored path is checked too.
      {"C:/.trash/junk.bin", "protected Windows location; AI may not stage it"},
      {"c:/.TRASH", "protected Windows location; AI may not stage it"},
  };
  std::vector<std::string> given;
  json expected = json::array();
  for (const Case& c : cases) {
    given.push_back(c.path);
    expected.push_back({{"path", c.path}, {"reason", c.reason}});
  }
  const json r = ok("stage_for_deletion", paths(given));
  ASSERT_EQ(r["refused"].size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(r["refused"][i], expected[i]) << cases[i].path;
  EXPECT_EQ(r["staged"], 0);
  EXPECT_EQ(r["stagedBytes"], 0);
  EXPECT_EQ(r["note"], kNote);
  EXPECT_TRUE(events().empty());  // nothing accepted, nothing sent
}

TEST_F(ToolTest, StagingSendsTheAcceptedItemsOnce) {
  const json r =
      ok("stage_for_deletion",
         {{"paths",
           {" C:\\Users\\me\\old.iso", "C:/Windows", 7, "c:/users/ME/OLD.ISO", nullptr, "C:/Users/me/Videos/",
            "C:/data/x.bin", "c:/DATA/x.bin", "C:/Data/x.bin", "C:/Users/me/Videos/clip.mp4"}}});
  EXPECT_EQ(r.dump(),
            std::string(R"({"note":")") + kNote +
                R"(","refused":[{"path":"C:/Windows","reason":"protected Windows location; AI may not stage it"}],)"
                R"("staged":7,"stagedBytes":12700})");
  // One event, the accepted items in argument order, stored paths, fields in declaration order.
  EXPECT_EQ(events(),
            (Events{{"mcp-stage",
                     R"([{"path":"C:/Users/me/old.iso","name":"old.iso","size":700,"isFolder":false},)"
                     R"({"path":"C:/Users/me/old.iso","name":"old.iso","size":700,"isFolder":false},)"
                     R"({"path":"C:/Users/me/Videos","name":"Videos","size":5900,"isFolder":true},)"
                     // An exact spelling wins over an entry that differs only in case.
                     R"({"path":"C:/data/x.bin","name":"x.bin","size":200,"isFolder":false},)"
                     R"({"path":"C:/Data/x.bin","name":"x.bin","size":100,"isFolder":false},)"
                     R"({"path":"C:/Data/x.bin","name":"x.bin","size":100,"isFolder":false},)"
                     R"({"path":"C:/Users/me/Videos/clip.mp4","name":"clip.mp4","size":5000,"isFolder":false}])"}}));
}

namespace {

// A folder read in batches, wide enough for its marks to be kept: 1,100
// children of D:/wide, file i of size i. Many names end alike and are as
// long ("kNN-notes.txt"), so a look that tells them apart by their ends
// alone would take the wrong one. With `slashed_dir` one child's path does
// not follow its name, and the tree is looked up as one whose paths do not
// follow it.
std::shared_ptr<records::ScanResult> wide_drive_d(bool slashed_dir = true) {
  std::vector<records::TreeNode> kids;
  for (uint64_t i = 0; i < 1100; ++i) {
    std::string name = (i < 10 ? "k0" : "k") + std::to_string(i) + "-notes.txt";
    if (i == 50 || i == 90 || i == 1050) name = "twin.bin";  // the same stored path thrice: the first wins
    if (i == 60 && !slashed_dir) {
      kids.emplace_back(records::make_folder_entry("D:/wide/dir", "dir"));
      continue;
    }
    if (i == 60) {
      // An empty folder stored with a trailing '/'.
      kids.emplace_back(records::make_folder_entry("D:/wide/dir/", "dir"));
      continue;
    }
    kids.emplace_back(scanner::make_file_entry("D:/wide/" + name, name, i));
  }
  records::FolderEntry wide = records::make_folder_entry("D:/wide", "wide");
  wide.children = std::move(kids);
  wide.has_children = true;
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = records::make_folder_entry("D:/", "D:/");
  scan->root.children.emplace_back(std::move(wide));
  scan->root.has_children = true;
  return scan;
}

}  // namespace

TEST_F(ToolTest, StagingFindsEachPathOfAWideFolder) {
  scanner::put_cached_scan(*ctx_.scanner, "D", wide_drive_d());
  struct Case {
    std::string given;
    std::string stored;  // none: refused as not found
    uint64_t size = 0;
  };
  std::vector<Case> cases = {
      {"D:/wide/k00-notes.txt", "D:/wide/k00-notes.txt", 0},
      {"D:/wide/k07-notes.txt", "D:/wide/k07-notes.txt", 7},
      {"D:/wide/k40-notes.txt", "D:/wide/k40-notes.txt", 40},
      {"D:/wide/k99-notes.txt", "D:/wide/k99-notes.txt", 99},
      {"D:/wide/k1099-notes.txt", "D:/wide/k1099-notes.txt", 1099},
      {"D:/wide/k98-notes.txt/", "D:/wide/k98-notes.txt", 98},
      {"D:\\wide\\k31-notes.txt", "D:/wide/k31-notes.txt", 31},
      {"D:/wide/k40-notes.txt", "D:/wide/k40-notes.txt", 40},  // twice in one call
      {"D:/wide/K41-NOTES.TXT", "D:/wide/k41-notes.txt", 41},  // by letter case, when no exact spelling
      {"D:/wide/twin.bin", "D:/wide/twin.bin", 50},
      {"D:/wide/dir", "D:/wide/dir/", 0},
      {"D:/wide/k1100-notes.txt", "", 0},
      {"D:/wide/k4-notes.txt", "", 0},
      {"D:/wide/0-notes.txt", "", 0},
      {"D:/wide/k07-notes.txt/x", "", 0},
  };
  std::vector<std::string> given;
  for (const Case& c : cases) given.push_back(c.given);
  auto check = [&](const std::string& when) {
    const json r = ok("stage_for_deletion", paths(given));
    ASSERT_FALSE(events().empty());
    const json staged = json::parse(events().back().second);
    size_t at = 0, refused = 0;
    for (const Case& c : cases) {
      if (c.stored.empty()) {
        ASSERT_LT(refused, r["refused"].size()) << when;
        EXPECT_EQ(r["refused"][refused]["path"], c.given) << when;
        EXPECT_EQ(r["refused"][refused++]["reason"], "not found in the scan") << when << c.given;
        continue;
      }
      ASSERT_LT(at, staged.size()) << when;
      EXPECT_EQ(staged[at]["path"], c.stored) << when << c.given;
      EXPECT_EQ(staged[at++]["size"], c.size) << when << c.given;
    }
    EXPECT_EQ(at, staged.size()) << when;
    EXPECT_EQ(refused, r["refused"].size()) << when;
  };
  // The same on a tree whose paths follow it: looked up folder by folder, with marks.
  scanner::put_cached_scan(*ctx_.scanner, "D", wide_drive_d(false));
  cases[10].stored = "D:/wide/dir";
  check("paths following the tree ");
  check("paths following the tree, the folder's marks kept ");
  cases[10].stored = "D:/wide/dir/";
  scanner::put_cached_scan(*ctx_.scanner, "D", wide_drive_d());
  check("first call ");
  check("with the folder's marks kept ");
  // Pruned in place: every child after the first moves down one place.
  ASSERT_TRUE(scanner::prune_cache_blocking(*ctx_.scanner, "D", {"D:/wide/k00-notes.txt", "D:/wide/twin.bin"}).ok());
  cases[0].stored.clear();
  cases[9].stored.clear();
  check("after a prune ");
  // A new scan of the drive, with the same shape.
  scanner::put_cached_scan(*ctx_.scanner, "D", wide_drive_d());
  cases[0].stored = cases[0].given;
  cases[9].stored = "D:/wide/twin.bin";
  check("after a new scan ");
}

namespace {

records::FolderEntry folder_of(std::string path, std::string name, std::vector<records::TreeNode> children) {
  records::FolderEntry f = records::make_folder_entry(path, name);
  f.children = std::move(children);
  return f;
}

records::TreeNode file_of(std::string path, uint64_t size) {
  return scanner::make_file_entry(path, path.substr(path.rfind('/') + 1), size);
}

std::shared_ptr<records::ScanResult> scan_of(std::string root, std::vector<records::TreeNode> children) {
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = folder_of(root, root, std::move(children));
  scanner::prune_folder(scan->root, {});
  return scan;
}

}  // namespace

TEST_F(ToolTest, StagingTakesTheFolderListingShowsWhereTwoHoldOnePath) {
  // T:/ { a/ { T:/dup { in 5 } }, T:/dup { out 7 }, T:/f (a file, 1), T:/f/ { g 2 } }: a damaged snapshot.
  std::vector<records::TreeNode> t;
  t.emplace_back(folder_of("T:/a", "a", {}));
  t.back().folder().children.emplace_back(folder_of("T:/dup", "dup", {}));
  t.back().folder().children.back().folder().children.emplace_back(file_of("T:/dup/in", 5));
  t.emplace_back(folder_of("T:/dup", "dup", {}));
  t.back().folder().children.emplace_back(file_of("T:/dup/out", 7));
  t.emplace_back(file_of("T:/f", 1));
  t.emplace_back(folder_of("T:/f", "f", {}));
  t.back().folder().children.emplace_back(file_of("T:/f/g", 2));
  // U:/ { x/ { f 1 }, x/ { f/ { g 2 }, b 3 } }: paths that follow the tree, two
  // folders of one name (as two names read lossily become one).
  std::vector<records::TreeNode> u;
  u.emplace_back(folder_of("U:/x", "x", {}));
  u.back().folder().children.emplace_back(file_of("U:/x/f", 1));
  u.emplace_back(folder_of("U:/x", "x", {}));
  u.back().folder().children.emplace_back(folder_of("U:/x/f", "f", {}));
  u.back().folder().children.back().folder().children.emplace_back(file_of("U:/x/f/g", 2));
  u.back().folder().children.emplace_back(file_of("U:/x/b", 3));
  scanner::put_cached_scan(*ctx_.scanner, "T", scan_of("T:/", std::move(t)));
  scanner::put_cached_scan(*ctx_.scanner, "U", scan_of("U:/", std::move(u)));
  {
    auto cache = ctx_.scanner->scan_cache.lock();
    ASSERT_FALSE(cache->at("T")->root.paths_follow_tree);
    ASSERT_TRUE(cache->at("U")->root.paths_follow_tree);
  }
  struct Case {
    std::string path;
    uint64_t size;
    bool folder;
  };
  const std::vector<Case> cases = {
      {"T:/dup", 5, true},    {"T:/dup/in", 5, false}, {"T:/dup/out", 7, false}, {"T:/f", 2, true},
      {"t:/DUP", 5, true},    {"U:/x", 1, true},       {"U:/x/f", 2, true},      {"U:/x/b", 3, false},
      {"U:/x/f/g", 2, false}, {"u:/X/F", 2, true},
  };
  std::vector<std::string> given;
  for (const Case& c : cases) given.push_back(c.path);
  const json r = ok("stage_for_deletion", paths(given));
  EXPECT_EQ(r["refused"], json::array());
  ASSERT_EQ(events().size(), 1u);
  const json staged = json::parse(events()[0].second);
  ASSERT_EQ(staged.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(staged[i]["size"], cases[i].size);
    EXPECT_EQ(staged[i]["isFolder"], cases[i].folder);
    if (!cases[i].folder || cases[i].path[0] > 'Z') continue;
    // The folder the listing shows for the same path.
    EXPECT_EQ(ok("list_folder", {{"drive", cases[i].path.substr(0, 1)}, {"path", cases[i].path}})["sizeBytes"],
              cases[i].size);
  }
}

TEST_F(ToolTest, StagingLimitsAndACacheWhoseHolderFailed) {
  EXPECT_EQ(fail("stage_for_deletion"), "Give at least one path.");
  EXPECT_EQ(fail("stage_for_deletion", {{"paths", "C:/top.txt"}}), "Give at least one path.");
  EXPECT_EQ(fail("stage_for_deletion", {{"paths", {1, nullptr}}}), "Give at least one path.");
  EXPECT_EQ(fail("stage_for_deletion", paths(std::vector<std::string>(201, "C:/top.txt"))),
            "At most 200 paths per call.");
  EXPECT_TRUE(events().empty());
  const json r = ok("stage_for_deletion", paths(std::vector<std::string>(200, "C:/top.txt")));
  EXPECT_EQ(r["staged"], 200);
  EXPECT_EQ(r["stagedBytes"], 200 * 60);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(json::parse(events()[0].second).size(), 200u);

  poison(ctx_.scanner->scan_cache);
  const json p = ok("stage_for_deletion", paths({"C:/top.txt", "C:/", "C:/eq"}));
  EXPECT_EQ(p["refused"].dump(), R"([{"path":"C:/top.txt","reason":"scan cache unavailable"},)"
                                 R"({"path":"C:/","reason":"a whole drive cannot be staged"},)"
                                 R"({"path":"C:/eq","reason":"scan cache unavailable"}])");
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(ToolTest, UnstageSendsTheNormalisedPaths) {
  EXPECT_EQ(ok("unstage", {{"paths", {" C:\\Users\\me\\old.iso", 5, "c:/users/me/old.iso", "anything"}}}).dump(),
            R"({"unstageRequested":3})");
  EXPECT_EQ(events(), (Events{{"mcp-unstage", R"(["C:/Users/me/old.iso","c:/users/me/old.iso","anything"])"}}));
  EXPECT_EQ(fail("unstage", json::object()), "Give at least one path.");
  EXPECT_EQ(fail("unstage", {{"paths", json::array()}}), "Give at least one path.");
  EXPECT_EQ(fail("unstage", paths(std::vector<std::string>(201, "C:/a"))), "At most 200 paths per call.");
  EXPECT_EQ(ok("unstage", paths(std::vector<std::string>(200, "C:/a")))["unstageRequested"], 200);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(ToolTest, AnEventThatCannotBeSentFailsTheTool) {
  ctx_.app.events = nullptr;  // no window to receive it
  const std::string expected_start = "No window is open to receive the event ";
  EXPECT_EQ(fail("stage_for_deletion", {{"paths", {"C:/Users/me/old.iso"}}}), expected_start + "mcp-stage");
  EXPECT_EQ(fail("unstage", {{"paths", {"C:/Users/me/old.iso"}}}), expected_start + "mcp-unstage");
  EXPECT_EQ(fail("start_scan", {{"drive", "C"}}), expected_start + "mcp-start-scan");
}
