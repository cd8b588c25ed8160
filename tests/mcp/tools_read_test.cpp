// The reading tools over a fixture scan: results (keys in byte order) and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "duplicates/saved.hpp"
#include "mcp/tools/tool_views.hpp"
#include "records/json.hpp"
#include "scanner/filters.hpp"
#include "scanner/walk.hpp"
#include "tool_fixture.hpp"

using namespace quillvane;
using namespace quillvane::mcp;
using nlohmann::json;
using quillvane::test::ToolTest;

namespace {

// Leaves the mutex in the state a failing holder would. The guard must still be alive when the
// exception is thrown, so that the lock is released by stack unwinding and not by an ordinary
// scope exit. The exception is swallowed here, so the calling test goes on and can look at how the
// tools cope.
template <class T>
void poison(base::PoisonMutex<T>& m) {
  try {
    auto guard = m.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

// Keeps the order of the nodes, so comparing the result with a list checks the ranking as well as
// the membership. A node without a path makes at() throw, which fails the test instead of yielding
// an empty string.
std::vector<std::string> paths_of(const json& nodes) {
  std::vector<std::string> out;
  for (const json& n : nodes) out.push_back(n.at("path"));
  return out;
}

}  // namespace

// Calls the argument readers directly, without a tool or a scan, so that the tool tests below need
// only a few odd arguments each.
TEST(ToolArguments, Readers) {
  struct LimitCase {
    json args;
    uint64_t expect;
  };
  // Integers from zero up are clamped to 1..500, so 0 gives 1 and both 501 and UINT64_MAX give
  // 500. Everything else falls back to 100 without an error: a negative number is not clamped to
  // 1, and 2.0 or 5e1 counts as a float even though its value is whole. Arguments that are an
  // array instead of an object also get the default.
  const LimitCase limits[] = {
      {{{"limit", 0}}, 1},
      {{{"limit", 1}}, 1},
      {{{"limit", 7}}, 7},
      {{{"limit", 500}}, 500},
      {{{"limit", 501}}, 500},
      {{{"limit", UINT64_MAX}}, 500},
      {{{"limit", -3}}, 100},
      {json::parse(R"({"limit":2.0})"), 100},
      {json::parse(R"({"limit":5e1})"), 100},
      {{{"limit", "50"}}, 100},
      {{{"limit", nullptr}}, 100},
      {{{"limit", true}}, 100},
      {json::object(), 100},
      {json::array({{"limit", 5}}), 100},
  };
  for (const auto& c : limits) EXPECT_EQ(read_limit(c.args), c.expect) << c.args.dump();

  // A missing mode and one that is not a string both mean logical. A string has to match exactly,
  // so "Disk" is an error that quotes the value back and not a silent fallback.
  EXPECT_EQ(*read_size_mode({{"sizeMode", "disk"}}), SizeMode::disk);
  EXPECT_EQ(*read_size_mode({{"sizeMode", "logical"}}), SizeMode::logical);
  EXPECT_EQ(*read_size_mode({{"sizeMode", 1}}), SizeMode::logical);
  EXPECT_EQ(*read_size_mode(json::object()), SizeMode::logical);
  EXPECT_EQ(read_size_mode({{"sizeMode", "Disk"}}).error(), R"(sizeMode must be "logical" or "disk", not "Disk")");

  // Absent, not a string and blank all give the same message. Blank includes the no-break space,
  // which is the two UTF-8 bytes c2 a0, so a check for ASCII blanks alone would let that row
  // through.
  for (const json& bad : {json::object(), json{{"drive", 5}}, json{{"drive", ""}}, json{{"drive", " \t"}},
                          json{{"drive", "\xc2\xa0"}}, json{{"drive", nullptr}}})
    EXPECT_EQ(required_string_arg(bad, "drive").error(), "Missing required argument: drive") << bad.dump();
  // Trimming only decides whether the value is blank. The caller gets the string as sent and has
  // to trim it itself before using it as a drive letter.
  EXPECT_EQ(*required_string_arg({{"drive", " c: "}}, "drive"), " c: ");  // untrimmed

  // Outer blanks go and backslashes become slashes, but nothing else changes: the trailing slash,
  // the doubled slashes and the case of the drive letter all stay. Folder lookups compare the
  // outcome exactly, which is why "C:/Users/" is refused further down.
  EXPECT_EQ(normalize_tool_path(" C:\\Users\\me\\ "), "C:/Users/me/");
  EXPECT_EQ(normalize_tool_path("c://Users//"), "c://Users//");

  // Elements that are not strings are dropped without an error, and the nested array is not
  // flattened, so "c" does not appear.
  EXPECT_EQ(collect_string_args(nlohmann::json::parse(R"(["a", 1, null, "b", ["c"]])")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(collect_string_args(nlohmann::json::array()).empty());
}

TEST_F(ToolTest, UnknownNamesAreRefusedAsReceived) {
  // Each name is close to a real one by case, a trailing blank or a dash, so any folding or
  // trimming during lookup would show up here.
  for (const char* name : {"Get_Status", "", "get_status ", "list-folder", "tools/call"})
    EXPECT_EQ(fail(name), std::string("Unknown tool: ") + name);
  EXPECT_TRUE(events().empty());
}

// Pins the JSON form of a single node. Whole dumps are compared, so a renamed key, an extra key or
// a number turned into a string fails the test.
TEST_F(ToolTest, ToolNodes) {
  const json root = ok("list_folder", {{"drive", "C"}, {"path", "C:/Users/me"}});
  ASSERT_EQ(root["items"].size(), 3u);
  // The folder's figures are sums over its two files: 5000 + 900 logical bytes, but 8192 on disk,
  // because the online-only 900 bytes take no space there. Folder nodes carry onlineOnlyBytes and
  // fileCount where file nodes carry onlineOnly, category and created.
  EXPECT_EQ(root["items"][0].dump(),
            R"({"fileCount":2,"kind":"folder","modified":null,"name":"Videos","onlineOnlyBytes":900,)"
            R"("path":"C:/Users/me/Videos","sizeBytes":5900,"sizeOnDiskBytes":8192})");
  EXPECT_EQ(root["items"][1].dump(),
            R"({"category":"archive","created":500,"kind":"file","modified":1000,"name":"old.iso",)"
            R"("onlineOnly":false,"path":"C:/Users/me/old.iso","sizeBytes":700,"sizeOnDiskBytes":4096})");
  // The second item is the cloud file because its 900 bytes rank below the 5000 of the other
  // video.
  const json cloud = ok("list_folder", {{"drive", "C"}, {"path", "C:/Users/me/Videos"}})["items"][1];
  EXPECT_EQ(cloud["onlineOnly"], true);
  EXPECT_EQ(cloud["sizeOnDiskBytes"], 0);
  // With the highest limit the listing is not cut, so the last item really is the smallest one,
  // the folder of size 0.
  const json top = ok("list_folder", {{"drive", "C"}, {"path", "C:/"}, {"limit", 500}})["items"];
  EXPECT_EQ(top.back()["path"], "C:/empty");
  // Searched by path, so this check does not depend on where size ranking puts the file. The
  // assertion after it must come before the iterator is used, since end() cannot be dereferenced.
  const auto txt = std::find_if(top.begin(), top.end(), [](const json& n) { return n.at("path") == "C:/top.txt"; });
  ASSERT_NE(txt, top.end());
  EXPECT_EQ(txt->at("modified"), nullptr);  // top.txt has no times
  EXPECT_EQ(txt->at("created"), nullptr);
}

TEST_F(ToolTest, GetStatus) {
  // 600 items is more than the 500 that the status lists, and each size equals its index, so both
  // the cut and the sum can be checked by number.
  std::vector<QueueItem> queue;
  for (int i = 0; i < 600; ++i) queue.push_back({"C:/q" + std::to_string(i), "q", uint64_t(i), false, "ai"});
  mcp_sync_queue(*ctx_.mcp, queue);

  const json status = ok("get_status", json::array());  // arguments that are no object are fine here
  ASSERT_EQ(status["drives"].size(), 2u);
  for (const json& d : status["drives"]) {
    // Iterating a json object yields its keys sorted, so the expected list is in byte order
    // whatever order the tool inserted them in.
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"freeBytes", "letter", "name", "totalBytes", "usedBytes"}));
  }
  EXPECT_EQ(status["drives"][0]["letter"], "C");
  EXPECT_EQ(status["drives"][1]["letter"], "D");
  EXPECT_EQ(status["scannedDrives"].dump(),
            R"([{"drive":"C","fileCount":12,"folderCount":11,"onlineOnlyBytes":900,"scannedBytes":7367,)"
            R"("sizeOnDiskBytes":49152,"sizeOnDiskMeasured":true,"unreadablePaths":2}])");
  EXPECT_EQ(status["scanInProgress"], false);
  EXPECT_EQ(status["deletionQueue"]["count"], 600);
  // The count and the sum cover the whole queue and not just the listed part: 0 + 1 + ... + 599 is
  // 179700, while the first 500 items alone would give 124750.
  EXPECT_EQ(status["deletionQueue"]["totalBytes"], 599 * 600 / 2);
  ASSERT_EQ(status["deletionQueue"]["items"].size(), 500u);
  // Index 499 holding q499 shows that the list keeps queue order and is cut at its end.
  EXPECT_EQ(status["deletionQueue"]["items"][499].dump(),
            R"({"isFolder":false,"name":"q","path":"C:/q499","size":499,"source":"ai"})");
  EXPECT_EQ(status["note"],
            "sizeBytes is the logical size; sizeOnDiskBytes is the space really used (online-only cloud files use "
            "none). Only scanned drives can be browsed or searched. Use start_scan for others. You can stage items "
            "for deletion, but only the user can delete them.");
  std::vector<std::string> keys;
  for (const auto& [k, v] : status.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"deletionQueue", "drives", "note", "scanInProgress", "scannedDrives"}));
}

TEST_F(ToolTest, GetStatusOrdersScansAndSeesTheRunningScan) {
  // A new scanner state drops the fixture's scan, so the status starts from nothing. Empty lists
  // must then appear as [] and not as null.
  ctx_.scanner = std::make_shared<scanner::ScannerState>();
  json status = ok("get_status");
  EXPECT_EQ(status["scannedDrives"], json::array());
  EXPECT_EQ(status["scanInProgress"], false);
  EXPECT_EQ(status["deletionQueue"].dump(), R"({"count":0,"items":[],"totalBytes":0})");

  // The scans are stored in the order D, C, 1, so the sorted result cannot come from insertion
  // order. A digit sorts before the letters in byte order.
  for (const char* key : {"D", "C", "1"}) {
    auto scan = std::make_shared<records::ScanResult>();
    scan->root = records::make_folder_entry(std::string(key) + ":/", std::string(key) + ":/");
    scanner::put_cached_scan(*ctx_.scanner, key, scan);
  }
  *ctx_.scanner->active_scan.lock() = std::make_shared<scanner::ActiveScan>();
  status = ok("get_status");
  std::vector<std::string> drives;
  for (const json& s : status["scannedDrives"]) drives.push_back(s["drive"]);
  EXPECT_EQ(drives, (std::vector<std::string>{"1", "C", "D"}));
  EXPECT_EQ(status["scanInProgress"], true);

  // Failed holders: the slot reads as empty, the queue as empty, the cache fails the call.
  mcp_sync_queue(*ctx_.mcp, {{"C:/a", "a", 1, false, std::nullopt}});
  // By now a scan is active and one item is queued, so false and 0 below can only come from the
  // failed locks. The scan cache is poisoned last because from then on the whole call fails and
  // the two fallbacks could no longer be observed.
  poison(ctx_.scanner->active_scan);
  poison(ctx_.mcp->queue);
  status = ok("get_status");
  EXPECT_EQ(status["scanInProgress"], false);
  EXPECT_EQ(status["deletionQueue"]["count"], 0);
  poison(ctx_.scanner->scan_cache);
  EXPECT_EQ(fail("get_status"), "scan cache unavailable");
}

TEST_F(ToolTest, ListFolder) {
  // The limit cuts only the items. itemCount stays 3 and the folder's totals still include the
  // file left out: 7 + 5 + 5 = 17 logical bytes, and 3 * 4096 = 12288 on disk.
  EXPECT_EQ(ok("list_folder", {{"drive", "C"}, {"path", "C:/eq"}, {"limit", 2}}).dump(),
            R"({"itemCount":3,"items":[)"
            R"({"category":"other","created":null,"kind":"file","modified":null,"name":"b","onlineOnly":false,)"
            R"("path":"C:/eq/b","sizeBytes":7,"sizeOnDiskBytes":4096},)"
            R"({"category":"other","created":null,"kind":"file","modified":null,"name":"a","onlineOnly":false,)"
            R"("path":"C:/eq/a","sizeBytes":5,"sizeOnDiskBytes":4096}],)"
            R"("onlineOnlyBytes":0,"path":"C:/eq","sizeBytes":17,"sizeOnDiskBytes":12288,"sortedBy":"logical",)"
            R"("truncated":true})");
  // A limit equal to the number of items is not a truncation. The files a and c tie at 5 bytes,
  // and a comes first.
  const json three = ok("list_folder", {{"drive", "C"}, {"path", "C:/eq"}, {"limit", 3}});
  EXPECT_EQ(three["truncated"], false);
  EXPECT_EQ(paths_of(three["items"]), (std::vector<std::string>{"C:/eq/b", "C:/eq/a", "C:/eq/c"}));
  // An empty folder is a normal answer with zeros, unlike a folder that the scan does not contain.
  EXPECT_EQ(ok("list_folder", {{"drive", "C"}, {"path", "C:/empty"}}).dump(),
            R"({"itemCount":0,"items":[],"onlineOnlyBytes":0,"path":"C:/empty","sizeBytes":0,"sizeOnDiskBytes":0,)"
            R"("sortedBy":"logical","truncated":false})");

  // The two orders differ enough to tell the modes apart. C:/eq holds just 17 bytes in three files
  // and comes next to last by size, yet its 12288 bytes on disk lift it to second place in the
  // other list.
  const std::vector<std::string> by_size = {"C:/Users",   "C:/Windows", "C:/data", "C:/Data",
                                            "C:/top.txt", "C:/.Trash",  "C:/eq",   "C:/empty"};
  const std::vector<std::string> by_disk = {"C:/Users", "C:/eq",   "C:/Windows", "C:/.Trash",
                                            "C:/Data",  "C:/data", "C:/top.txt", "C:/empty"};
  struct Case {
    json args;
    std::string path;
    std::vector<std::string> items;
  };
  // The drive may be in lower case, padded or followed by a colon. A path that is missing, blank
  // or not a string means the root of the drive. The last row shows that blanks and backslashes
  // are normalized before the lookup, and that the reply holds the normalized path.
  const std::vector<Case> cases = {
      {{{"drive", "C"}}, "C:/", by_size},
      {{{"drive", " c: "}, {"path", "C:/"}}, "C:/", by_size},
      {{{"drive", "c"}, {"path", ""}}, "C:/", by_size},
      {{{"drive", "C:"}, {"path", "  "}}, "C:/", by_size},
      {{{"drive", "C"}, {"path", 5}}, "C:/", by_size},
      {{{"drive", "C"}, {"sizeMode", "disk"}}, "C:/", by_disk},
      {{{"drive", "C"}, {"limit", 0}}, "C:/", {"C:/Users"}},
      {{{"drive", "C"}, {"path", " C:\\Users "}}, "C:/Users", {"C:/Users/me"}},
  };
  for (const Case& c : cases) {
    const json r = ok("list_folder", c.args);
    EXPECT_EQ(r["path"], c.path) << c.args.dump();
    EXPECT_EQ(paths_of(r["items"]), c.items) << c.args.dump();
    // Presence of the key is enough to choose the expected value, because the one row that has a
    // sizeMode asks for disk. A row with an explicit logical mode would need a field of its own.
    EXPECT_EQ(r["sortedBy"], c.args.contains("sizeMode") ? "disk" : "logical");
  }
}

// Pins the exact refusal texts and, through rows with two problems, which check comes first.
TEST_F(ToolTest, ReadingToolRefusals) {
  struct Case {
    const char* tool;
    json args;
    std::string error;
  };
  // Path lookup is exact: another case, a trailing slash, another drive or a file in place of a
  // folder all count as not found. In search_files a query or extensions value of the wrong type
  // is treated as absent, so {5} and "mp4" give the same refusal as a blank query. largest_files
  // reads sizeMode before the drive, so its first row names the mode although the drive is missing
  // too. get_duplicates does not check the letter and reports "xyz" as a drive without a report.
  const std::vector<Case> cases = {
      {"list_folder", json::object(), "Missing required argument: drive"},
      {"list_folder", json::array({"C"}), "Missing required argument: drive"},
      {"list_folder", {{"drive", "   "}}, "Missing required argument: drive"},
      {"list_folder", {{"drive", "CD"}}, "Invalid drive letter: CD"},
      {"list_folder", {{"drive", "C"}, {"sizeMode", "Disk"}}, R"(sizeMode must be "logical" or "disk", not "Disk")"},
      {"list_folder", {{"drive", "D"}}, "Drive D: has not been scanned. Use start_scan first."},
      {"list_folder", {{"drive", "C"}, {"path", "c:/users"}}, "Folder not found in the scan: c:/users"},
      {"list_folder", {{"drive", "C"}, {"path", "C:/Users/"}}, "Folder not found in the scan: C:/Users/"},
      {"list_folder", {{"drive", "C"}, {"path", "D:/x"}}, "Folder not found in the scan: D:/x"},
      {"list_folder", {{"drive", "C"}, {"path", "C:/top.txt"}}, "Folder not found in the scan: C:/top.txt"},
      {"search_files", {{"query", "x"}}, "Missing required argument: drive"},
      {"search_files", {{"drive", "C"}, {"query", "   "}}, "Give a query, extensions, or both."},
      {"search_files", {{"drive", "C"}, {"extensions", {5}}}, "Give a query, extensions, or both."},
      {"search_files", {{"drive", "C"}, {"query", 5}, {"extensions", "mp4"}}, "Give a query, extensions, or both."},
      {"search_files", {{"drive", "CD"}, {"query", "x"}}, "Invalid drive letter: CD"},
      {"search_files", {{"drive", "d:"}, {"query", "x"}}, "No scan cached for drive D:"},
      {"largest_files", {{"sizeMode", "DISK"}}, R"(sizeMode must be "logical" or "disk", not "DISK")"},
      {"largest_files", json::object(), "Missing required argument: drive"},
      {"largest_files", {{"drive", "D"}}, "No scan cached for drive D:"},
      {"files_by_type", {{"category", "video"}}, "Missing required argument: drive"},
      {"files_by_type", {{"drive", "C"}}, "Missing required argument: category"},
      {"files_by_type", {{"drive", "C"}, {"category", " "}}, "Missing required argument: category"},
      {"files_by_type", {{"drive", "C"}, {"category", "Video"}}, "Unknown file category: Video"},
      {"file_type_breakdown", {{"drive", "xyz"}}, "Invalid drive letter: xyz"},
      {"file_type_breakdown", {{"drive", "D"}}, "Drive D: has not been scanned. Use start_scan first."},
      {"get_duplicates", json::object(), "Missing required argument: drive"},
      {"get_duplicates",
       {{"drive", "xyz"}},
       "No duplicate report for drive xyz. Ask the user to open the Duplicates tab in Quillvane and run it."},
      {"get_duplicates",
       {{"drive", "C"}},
       "No duplicate report for drive C. Ask the user to open the Duplicates tab in Quillvane and run it."},
  };
  for (const Case& c : cases) EXPECT_EQ(fail(c.tool, c.args), c.error) << c.tool << " " << c.args.dump();

  // This has to follow the table, since every later read of the cache fails. Drive C is scanned in
  // the fixture, so the errors come from the lock and not from a missing scan. The tools use two
  // different wordings for it, and both are pinned.
  poison(ctx_.scanner->scan_cache);
  EXPECT_EQ(fail("list_folder", {{"drive", "C"}}), "scan cache unavailable");
  EXPECT_EQ(fail("file_type_breakdown", {{"drive", "C"}}), "scan cache unavailable");
  EXPECT_EQ(fail("search_files", {{"drive", "C"}, {"query", "x"}}), "cache lock poisoned");
  EXPECT_EQ(fail("largest_files", {{"drive", "C"}}), "cache lock poisoned");
  EXPECT_EQ(fail("files_by_type", {{"drive", "C"}, {"category", "video"}}), "cache lock poisoned");
  // None of the refusals above may have raised an event.
  EXPECT_TRUE(events().empty());
}

TEST_F(ToolTest, SearchFiles) {
  // The query ignores case. Two folders that differ only in case each hold a match, and they must
  // stay two separate results.
  json r = ok("search_files", {{"drive", "C"}, {"query", "X.BIN"}});
  EXPECT_EQ(r["count"], 2);
  EXPECT_EQ(r["mayBeMore"], false);
  EXPECT_EQ(paths_of(r["results"]), (std::vector<std::string>{"C:/data/x.bin", "C:/Data/x.bin"}));  // as found
  EXPECT_EQ(r["results"][0]["kind"], "file");

  // Extensions are enough without a query. The number 3 is dropped from the list, and the folder
  // matches although it is written with backslashes.
  r = ok("search_files", {{"drive", "c"}, {"extensions", {"mp4", 3}}, {"folders", {"C:\\Users\\me\\Videos"}}});
  EXPECT_EQ(paths_of(r["results"]),
            (std::vector<std::string>{"C:/Users/me/Videos/clip.mp4", "C:/Users/me/Videos/cloud.mp4"}));
  // The folder filter leaves nothing here, and that is a successful reply with count 0, not a
  // refusal.
  r = ok("search_files", {{"drive", "C"}, {"extensions", {"mp4"}}, {"folders", {"C:/Windows"}}});
  EXPECT_EQ(r["count"], 0);

  // Stopping at the limit says there may be more, even when there is not.
  r = ok("search_files", {{"drive", "C"}, {"query", "x.bin"}, {"limit", 2}});
  EXPECT_EQ(r["count"], 2);
  EXPECT_EQ(r["mayBeMore"], true);
  // The limit of 0 is raised to 1, so one of the two matches comes back and the flag is right to
  // be set.
  r = ok("search_files", {{"drive", "C"}, {"query", "x.bin"}, {"limit", 0}});
  EXPECT_EQ(r["count"], 1);
  EXPECT_EQ(r["mayBeMore"], true);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"count", "mayBeMore", "results"}));
}

TEST_F(ToolTest, LargestFilesAndFilesByType) {
  // The ranking runs over the whole drive and not one folder: 5000, 900 and 700 bytes.
  json r = ok("largest_files", {{"drive", "C"}, {"limit", 3}});
  EXPECT_EQ(r["sortedBy"], "logical");
  EXPECT_EQ(paths_of(r["files"]), (std::vector<std::string>{"C:/Users/me/Videos/clip.mp4",
                                                            "C:/Users/me/Videos/cloud.mp4", "C:/Users/me/old.iso"}));
  EXPECT_EQ(r["files"][0].dump(),
            R"({"category":"video","created":null,"kind":"file","modified":null,"name":"clip.mp4","onlineOnly":false,)"
            R"("path":"C:/Users/me/Videos/clip.mp4","sizeBytes":5000,"sizeOnDiskBytes":8192})");
  // 500 is well above the 12 files of the scan, so every file is returned and both ends of the
  // disk ranking can be checked.
  r = ok("largest_files", {{"drive", "C"}, {"limit", 500}, {"sizeMode", "disk"}});
  EXPECT_EQ(r["sortedBy"], "disk");
  EXPECT_EQ(r["files"].size(), 12u);
  EXPECT_EQ(r["files"][0]["path"], "C:/Users/me/Videos/clip.mp4");
  EXPECT_EQ(r["files"][11]["path"], "C:/Users/me/Videos/cloud.mp4");  // online-only: nothing on disk

  // files_by_type ranks by logical size and has no sizeMode.
  r = ok("files_by_type", {{"drive", "C"}, {"category", "video"}, {"sizeMode", "disk"}});
  EXPECT_EQ(paths_of(r["files"]),
            (std::vector<std::string>{"C:/Users/me/Videos/clip.mp4", "C:/Users/me/Videos/cloud.mp4"}));
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  // There is no sortedBy key, because the order cannot be chosen.
  EXPECT_EQ(keys, std::vector<std::string>{"files"});
}

TEST_F(ToolTest, FileTypeBreakdown) {
  // The order follows totalSize and not allocatedSize: video leads with 5900 against 1462,
  // although it takes less space on disk. The padded lower-case drive is accepted here as well.
  EXPECT_EQ(ok("file_type_breakdown", {{"drive", " c: "}}).dump(),
            R"({"categories":[{"allocatedSize":8192,"category":"video","fileCount":2,"totalSize":5900},)"
            R"({"allocatedSize":40960,"category":"other","fileCount":9,"totalSize":1462}]})");
}

TEST_F(ToolTest, GetDuplicates) {
  records::DuplicateReport report;
  // The sizes fall strictly from 1000 to 751, so the group at index i has size 1000 - i and a
  // wrong order or cut shows in the numbers. Each group is a pair, so its waste is the size of one
  // copy.
  for (uint64_t i = 0; i < 250; ++i) {
    records::DuplicateGroup g;
    g.size = 1000 - i;
    g.wasted = g.size;
    g.files = {scanner::make_file_entry("C:/d/a" + std::to_string(i), "a" + std::to_string(i), g.size),
               scanner::make_file_entry("C:/d/b" + std::to_string(i), "b" + std::to_string(i), g.size)};
    report.groups.push_back(std::move(g));
  }
  // This total is deliberately not the sum of the groups, which would be 218875. Finding 123456 in
  // the reply proves that the saved figure is passed on and not computed again.
  report.total_wasted = 123456;
  report.redundant_files = 250;
  report.truncated = true;
  // The report is read back from what is saved under "C", together with the minimum size and the
  // system-folder flag given here. Without it the tool would refuse, so a failed save ends the
  // test.
  ASSERT_TRUE(duplicates::save_saved_duplicates("C", 4096, true, report).ok());

  json r = ok("get_duplicates", {{"drive", " c "}});
  EXPECT_EQ(r["groupCount"], 250);
  // No limit was given, so the default of 100 applies to the groups, while groupCount still
  // reports all 250. The last group listed has size 1000 - 99 = 901.
  ASSERT_EQ(r["groups"].size(), 100u);
  EXPECT_EQ(r["groups"][0], records::duplicate_group_to_json_value(report.groups[0]));
  EXPECT_EQ(r["groups"][99]["size"], 901);
  EXPECT_EQ(r["minSizeBytes"], 4096);
  EXPECT_EQ(r["includesSystemFolders"], true);
  EXPECT_EQ(r["totalWastedBytes"], 123456);
  EXPECT_EQ(r["redundantFiles"], 250);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  // The report's truncated flag was set above but is not part of the reply.
  EXPECT_EQ(keys, (std::vector<std::string>{"groupCount", "groups", "includesSystemFolders", "minSizeBytes",
                                            "redundantFiles", "totalWastedBytes"}));
  // 501 is clamped to 500, which still covers all 250 groups, and 0 is raised to 1.
  EXPECT_EQ(ok("get_duplicates", {{"drive", "C"}, {"limit", 501}})["groups"].size(), 250u);
  EXPECT_EQ(ok("get_duplicates", {{"drive", "C"}, {"limit", 0}})["groups"].size(), 1u);
}
