// The scan, cache, desktop and deletion commands from the outside, through
// quillvane-invoke on fixture drives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "commands/args.hpp"
#include "tool_runner.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using quillvane::test::InvokeTool;
using quillvane::test::read_file;
using quillvane::test::ToolOutput;
using quillvane::test::write_file;

namespace {

// One request as a line of JSON. Commands without arguments still send an empty object for "args".
std::string line(const std::string& cmd, const json& args = json::object()) {
  return json({{"cmd", cmd}, {"args", args}}).dump();
}

// Sizes chosen so that every file and folder has its own place in the
// largest-first order.
const std::map<std::string, size_t> kFixture = {
    {"docs/report.pdf", 3000},  {"docs/notes.txt", 10},   {"docs/old/letter.docx", 500},
    {"media/movie.mp4", 20000}, {"media/song.mp3", 7000}, {"media/photo.jpg", 1200},
    {"code/main.cpp", 300},     {"readme.md", 40},        {"empty.dat", 0},
};
// The sum of the sizes above: 3510 in docs, 28200 in media, 300 in code, 40 for readme.md and 0
// for empty.dat. It must be changed together with kFixture.
constexpr uint64_t kFixtureBytes = 32050;

// The content is only filler; the tests depend on the sizes and the names.
void make_fixture(const fs::path& drive) {
  for (const auto& [rel, size] : kFixture) write_file(drive / rel, std::string(size, 'x'));
}

// Keeps the order of the answer, so comparing the result checks the sorting as well as the names.
// A node without a name throws and fails the test.
std::vector<std::string> names_of(const json& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.at("name").get<std::string>());
  return out;
}

// Returns a reference into the answer, so the answer has to outlive it; callers pass elements of a
// kept vector. On an error answer the test is marked as failed but goes on, with a static null
// value that stays valid after the return.
const json& ok(const json& answer) {
  EXPECT_TRUE(answer.contains("ok")) << answer;
  static const json none;
  return answer.contains("ok") ? answer["ok"] : none;
}

// Keyed by category, so the order of the totals does not matter. The size on disk is left out
// because it depends on the file system under the test.
std::map<std::string, std::pair<uint64_t, uint64_t>> category_sums(const json& totals) {
  std::map<std::string, std::pair<uint64_t, uint64_t>> out;
  for (const auto& t : totals) out[t["category"]] = {t["totalSize"], t["fileCount"]};
  return out;
}

// One line per query of the cached tree of C, the same in every process.
const std::vector<std::string> kQueries = {
    line("get_folder_children", {{"driveLetter", "C"}, {"path", "C:/docs"}}),
    line("get_subtree", {{"driveLetter", "C"}, {"path", "C:/"}, {"maxDepth", 0}}),
    line("get_subtree", {{"driveLetter", "c:"}, {"path", "C:/docs"}, {"maxDepth", 5}}),
    line("search_scan", {{"driveLetter", "C"}, {"query", " NOTE "}, {"extensions", json::array()}, {"limit", 10}}),
    line("search_scan", {{"driveLetter", "C"},
                         {"query", ""},
                         {"extensions", json::array({"MP3", ".jpg"})},
                         {"folders", nullptr},
                         {"limit", 10}}),
    line("search_scan", {{"driveLetter", "C"},
                         {"query", "o"},
                         {"extensions", json::array()},
                         {"folders", json::array({"C:/docs"})},
                         {"limit", 10}}),
    line("search_scan", {{"driveLetter", "C"},
                         {"query", "o"},
                         {"extensions", json::array()},
                         {"folders", json::array({"C:/docs"})},
                         {"limit", 2}}),
    line("list_largest_files", {{"driveLetter", "C"}, {"limit", 3}}),
    line("list_largest_files", {{"driveLetter", "C"}, {"limit", 100}, {"byAllocated", true}}),
    line("list_category_files",
         {{"driveLetter", "C"}, {"category", "document"}, {"limit", 10}, {"byAllocated", nullptr}}),
    line("list_category_files", {{"driveLetter", "C"}, {"category", "video"}, {"limit", 10}}),
};

// Each index stands for the line of kQueries at the same place, so a query added or moved there
// needs its check moved here. The size is asserted first because the indexing below relies on it.
void expect_query_answers(const std::vector<json>& a) {
  ASSERT_EQ(a.size(), kQueries.size());
  // The order is by size: 3000 for report.pdf, 500 for the folder old through its letter, and 10
  // for notes.txt. The folder comes without its children but says that it has some.
  const json& children = ok(a[0]);
  EXPECT_EQ(names_of(children), (std::vector<std::string>{"report.pdf", "old", "notes.txt"}));
  EXPECT_EQ(children[1]["kind"], "folder");
  EXPECT_EQ(children[1]["children"], json::array());
  EXPECT_EQ(children[1]["childrenLoaded"], false);
  EXPECT_EQ(children[1]["hasChildren"], true);
  EXPECT_EQ(children[0]["size"], 3000);

  // Depth 0 gives the folder alone, yet its total still covers the whole tree.
  const json& bare_root = ok(a[1]);
  EXPECT_EQ(bare_root["totalSize"], kFixtureBytes);
  EXPECT_EQ(bare_root["children"], json::array());
  EXPECT_EQ(bare_root["childrenLoaded"], false);
  // Depth 5 is more than docs has, which is no error. children[1] is old, as in the listing above,
  // and now it brings its own file.
  const json& docs = ok(a[2]);
  EXPECT_EQ(docs["path"], "C:/docs");
  EXPECT_EQ(names_of(docs["children"][1]["children"]), std::vector<std::string>{"letter.docx"});

  // The query " NOTE " finds notes.txt, so the spaces around it and its case do not count.
  EXPECT_EQ(names_of(ok(a[3])), std::vector<std::string>{"notes.txt"});
  // With an empty query the extensions alone choose. "MP3" and ".jpg" both match, so neither the
  // case nor a leading dot matters, and null for folders leaves the search open to the whole
  // drive.
  EXPECT_EQ(names_of(ok(a[4])), (std::vector<std::string>{"song.mp3", "photo.jpg"}));
  // Name mode answers matching folders too, and searches below them.
  EXPECT_EQ(names_of(ok(a[5])), (std::vector<std::string>{"report.pdf", "old", "notes.txt", "letter.docx"}));
  // The limit cuts the list in the order just checked. That order is not by size alone:
  // letter.docx has 500 bytes but follows notes.txt with 10, because it lies one folder deeper.
  EXPECT_EQ(names_of(ok(a[6])), (std::vector<std::string>{"report.pdf", "old"}));

  EXPECT_EQ(names_of(ok(a[7])), (std::vector<std::string>{"movie.mp4", "song.mp3", "report.pdf"}));
  // A limit of 100 is more than the nine files, so they all come back, the empty one included.
  // Only the falling order is checked, since the sizes on disk depend on the file system.
  const json& by_disk = ok(a[8]);
  EXPECT_EQ(by_disk.size(), kFixture.size());
  for (size_t i = 1; i < by_disk.size(); ++i)
    EXPECT_GE(by_disk[i - 1]["allocatedSize"].get<uint64_t>(), by_disk[i]["allocatedSize"].get<uint64_t>());
  // The names are ordered by size, 3000, 500, 40 and 10, and come from three different folders.
  // The byAllocated argument is null in this query, which is accepted like leaving it out.
  EXPECT_EQ(names_of(ok(a[9])), (std::vector<std::string>{"report.pdf", "letter.docx", "readme.md", "notes.txt"}));
  EXPECT_EQ(names_of(ok(a[10])), std::vector<std::string>{"movie.mp4"});
}

}  // namespace

// Follows one scan through its answer, the cache, the saved snapshot, the progress events and the
// log.
TEST(ScanCommands, ScanDriveAnswersTheSummaryAndReportsProgress) {
  InvokeTool tool;
  make_fixture(tool.drive_c());
  // A duplicate report from an earlier scan is planted here; the last check of the test expects
  // the new scan to have removed it.
  const fs::path report = tool.data_dir() / "duplicates" / "C.dupes";
  write_file(report, "an old report");
  // The drive is written in three ways, " c: ", "C" and "c", and all three must lead to the same
  // cached scan.
  const auto out =
      tool.run_lines({line("scan_drive", {{"driveLetter", " c: "}}), line("get_cached_scan", {{"driveLetter", "C"}}),
                      line("get_snapshot_info", {{"driveLetter", "c"}})});
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.answers.size(), 3u);
  const json& scan = ok(out.answers[0]);

  const json& root = scan["root"];
  EXPECT_EQ(root["path"], "C:/");
  EXPECT_EQ(root["totalSize"], kFixtureBytes);
  EXPECT_EQ(root["fileCount"], kFixture.size());
  // docs, docs/old, media and code. The root itself is not counted.
  EXPECT_EQ(root["subfolderCount"], 4);
  EXPECT_EQ(root["childrenLoaded"], true);
  // Cut at depth 1: the root's children, largest first, without their own.
  EXPECT_EQ(names_of(root["children"]), (std::vector<std::string>{"media", "docs", "code", "readme.md", "empty.dat"}));
  // Only folders are looked at. An empty child list alone would look like an empty folder, so
  // hasChildren has to tell the page that there is more to load.
  for (const auto& child : root["children"]) {
    if (child["kind"] != "folder") continue;
    EXPECT_EQ(child["children"], json::array()) << child["path"];
    EXPECT_EQ(child["childrenLoaded"], false);
    EXPECT_EQ(child["hasChildren"], true);
  }
  // The fixture has few enough files to fit the list, so it holds all nine, with the empty one
  // among them.
  EXPECT_EQ(scan["largestFiles"].size(), kFixture.size());
  EXPECT_EQ(scan["largestFiles"][0]["path"], "C:/media/movie.mp4");
  // The document entry is 3000 + 10 + 500 + 40 = 3550 bytes in four files, so readme.md counts as
  // a document. empty.dat gives the system category one file and no bytes.
  const std::map<std::string, std::pair<uint64_t, uint64_t>> categories = {
      {"video", {20000, 1}},   {"audio", {7000, 1}}, {"image", {1200, 1}},
      {"document", {3550, 4}}, {"code", {300, 1}},   {"system", {0, 1}},
  };
  EXPECT_EQ(category_sums(scan["categoryTotals"]), categories);
  EXPECT_EQ(scan["errors"], json::array());
  EXPECT_EQ(scan["sizeOnDiskMeasured"], true);
  // The figure comes from the machine that runs the test, so no exact value can be expected.
  EXPECT_GT(scan["driveTotal"].get<uint64_t>(), 0u);

  // What the cache now answers is the same summary; the snapshot was saved.
  EXPECT_EQ(ok(out.answers[1]), scan);
  // The snapshot's folder count leaves out the root too, as subfolderCount does.
  const json& meta = ok(out.answers[2]);
  EXPECT_EQ(meta["fileCount"], kFixture.size());
  EXPECT_EQ(meta["folderCount"], 4);

  // At least one report, never more than the walk found, never going back.
  const auto progress = out.events("scan-progress");
  // Without an event the checks below would pass with nothing compared, so the test stops here and
  // prints the log.
  ASSERT_FALSE(progress.empty()) << read_file(tool.app_log());
  // These hold the values of the previous event. Equal values are allowed, as two reports may come
  // with no new file between them.
  uint64_t files = 0, bytes = 0;
  for (const auto& p : progress) {
    for (const char* key : {"filesScanned", "foldersScanned", "totalSizeSoFar", "currentPath", "elapsedMs"})
      EXPECT_TRUE(p.contains(key)) << p;
    EXPECT_GE(p["filesScanned"].get<uint64_t>(), files);
    EXPECT_GE(p["totalSizeSoFar"].get<uint64_t>(), bytes);
    files = p["filesScanned"];
    bytes = p["totalSizeSoFar"];
  }
  // After the loop the variables hold the last report. It may come before the walk has ended, so
  // it is bounded by the totals and not expected to equal them.
  EXPECT_LE(files, kFixture.size());
  EXPECT_LE(bytes, kFixtureBytes);

  // The searched texts begin at "] ", after the part of the line that changes from run to run, and
  // end with the line break where the whole message is known.
  const std::string log = read_file(tool.app_log());
  EXPECT_NE(log.find("] Scan started: C:\\\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Scan finished: C:\\: 9 files, "), std::string::npos) << log;
  EXPECT_NE(log.find("] Snapshot saved for C:\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(report));
}

// The same queries run in two processes: one that has just scanned, and one that has only the
// snapshot.
TEST(ScanCommands, QueriesAnswerFromTheCacheAndFromALoadedSnapshot) {
  InvokeTool tool;
  make_fixture(tool.drive_c());
  // The scan and the queries share one process because the cached tree lives in its memory.
  std::vector<std::string> first = {line("scan_drive", {{"driveLetter", "C"}})};
  first.insert(first.end(), kQueries.begin(), kQueries.end());
  const auto scanned = tool.run_lines(first);
  ASSERT_EQ(scanned.answers.size(), first.size());
  // Drops the answer to the scan, so that index 0 is again the first line of kQueries.
  const std::vector<json> after_scan(scanned.answers.begin() + 1, scanned.answers.end());
  expect_query_answers(after_scan);

  // With the files gone from the drive, a new process that loads the
  // snapshot answers every query as before: nothing reads the drive.
  fs::remove_all(tool.drive_c());
  // The drive's folder is made again, empty, so the drive is still there but has nothing left to
  // read.
  fs::create_directories(tool.drive_c());
  std::vector<std::string> second = {line("load_snapshot", {{"driveLetter", "c"}})};
  second.insert(second.end(), kQueries.begin(), kQueries.end());
  const auto loaded = tool.run_lines(second);
  ASSERT_EQ(loaded.answers.size(), second.size());
  // Loading answers the same summary as the scan did, down to the sizes on disk and the scan's
  // duration.
  EXPECT_EQ(ok(loaded.answers[0]), ok(scanned.answers[0]));
  const std::vector<json> after_load(loaded.answers.begin() + 1, loaded.answers.end());
  // Whole JSON values are compared, so times and sizes on disk must survive the snapshot as well,
  // not just the fields checked by expect_query_answers.
  EXPECT_EQ(after_load, after_scan);
  EXPECT_NE(read_file(tool.app_log()).find("] Snapshot loaded for C:\n"), std::string::npos);
}

// The cap limits what is sent and not what is done: a command whose reply is refused has still
// filled the cache or saved its report, which later requests in the list depend on.
TEST(ScanCommands, RepliesPastTheCapAreRefusedWithTheFolderOrTheReport) {
  InvokeTool tool;
  // 400 equal files straight under the root: one folder, one duplicate group.
  for (int i = 0; i < 400; ++i) write_file(tool.drive_c() / ("d" + std::to_string(1000 + i) + ".bin"), "xx");
  // This scan runs without the cap and leaves the snapshot that the capped process loads first.
  const auto scanned = tool.run_lines({line("scan_drive", {{"driveLetter", "C"}})});
  ASSERT_EQ(scanned.answers.size(), 1u);
  ok(scanned.answers[0]);

  ::setenv("QUILLVANE_REPLY_LIMIT_BYTES", "20000", 1);
  const std::string too_large = "Folder is too large to list: C:/ holds 400 items";
  // The order matters. load_snapshot and scan_drive fill the cache for the queries after them, and
  // find_duplicates saves the report that get_saved_duplicates then finds too large. Depth 0 is
  // the one request that fits: it names the same folder but sends none of its 400 children. An
  // empty text means that the reply is expected to succeed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {line("load_snapshot", {{"driveLetter", "C"}}), too_large},
      {line("scan_drive", {{"driveLetter", "C"}}), too_large},
      {line("get_cached_scan", {{"driveLetter", "C"}}), too_large},
      {line("get_folder_children", {{"driveLetter", "C"}, {"path", "C:/"}}), too_large},
      {line("get_subtree", {{"driveLetter", "C"}, {"path", "C:/"}, {"maxDepth", 1}}), too_large},
      {line("get_subtree", {{"driveLetter", "C"}, {"path", "C:/"}, {"maxDepth", 0}}), ""},
      {line("find_duplicates", {{"driveLetter", "C"}, {"minSize", 1}, {"limitGroups", 10}}),
       "Duplicate report is too large: 400 files"},
      {line("get_saved_duplicates", {{"driveLetter", "C"}}), "Duplicate report is too large: 400 files"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.first);
  // The tool's process takes the limit from the environment when it starts, so the variable is set
  // before this call and removed right after it, to leave the later runs without a cap.
  const auto capped = tool.run_lines(lines);
  ::unsetenv("QUILLVANE_REPLY_LIMIT_BYTES");
  ASSERT_EQ(capped.answers.size(), cases.size()) << capped.out;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Names the request in a failure message, since most of the cases expect the same text.
    SCOPED_TRACE(cases[i].first);
    if (cases[i].second.empty())
      ok(capped.answers[i]);
    else
      EXPECT_EQ(capped.answers[i], json({{"err", cases[i].second}}));
  }
  // Without the cap the same replies are answered.
  const auto again =
      tool.run_lines({line("load_snapshot", {{"driveLetter", "C"}}), line("get_cached_scan", {{"driveLetter", "C"}}),
                      line("get_saved_duplicates", {{"driveLetter", "C"}})});
  ASSERT_EQ(again.answers.size(), 3u);
  // The cached scan is there because load_snapshot ran before it in the same process.
  EXPECT_EQ(ok(again.answers[1])["root"]["children"].size(), 400u);
  // The report saved under the cap is complete: the files are equal, so they form one group of
  // 400.
  EXPECT_EQ(ok(again.answers[2])["report"]["groups"][0]["files"].size(), 400u);
}

// Two hard links share the same blocks, and the scan counts those blocks for only one of them.
// When that link is pruned, the other must take over the size.
TEST(ScanCommands, PruneAnswersTheLinksThatTookOverTheBlocks) {
  InvokeTool tool;
  // y/ holds one byte more, so its link comes first and holds the blocks.
  write_file(tool.drive_c() / "y" / "two.bin", std::string(8192, 'x'));
  // This extra byte makes y 8193 bytes against 8192 for x. Without it the two folders would tie,
  // and which link holds the blocks would rest on something other than size.
  write_file(tool.drive_c() / "y" / "extra", "x");
  // create_hard_link does not make missing folders, so x has to exist first.
  fs::create_directories(tool.drive_c() / "x");
  fs::create_hard_link(tool.drive_c() / "y" / "two.bin", tool.drive_c() / "x" / "one.bin");
  const auto out = tool.run_lines({
      line("scan_drive", {{"driveLetter", "C"}}),
      line("prune_cache", {{"driveLetter", "C"}, {"paths", json::array({"C:/y/two.bin"})}}),
      line("get_folder_children", {{"driveLetter", "C"}, {"path", "C:/x"}}),
  });
  ASSERT_EQ(out.answers.size(), 3u);
  // The answer names the nodes whose size on disk grew, so that the page can update them; the
  // pruned path itself is not in it.
  EXPECT_EQ(out.answers[1], json({{"ok", json::array({"C:/x/one.bin"})}}));
  const json& children = ok(out.answers[2]);
  ASSERT_EQ(children.size(), 1u);
  // A lower bound, because a file system may give the file more space than its length. Before the
  // takeover this link would have shown none of it.
  EXPECT_GE(children[0]["allocatedSize"].get<uint64_t>(), 8192u);
}

// Takes the tree before and after a prune and checks that each total moved by exactly what was
// removed, and that the result outlives the process.
TEST(ScanCommands, PruneRecountsTheFoldersAndTheSavedSnapshotKeepsIt) {
  InvokeTool tool;
  make_fixture(tool.drive_c());
  // One process, because the prune works on the cached tree. The files stay on the drive
  // throughout, so the changed numbers can only come from the cache. save_snapshot comes after the
  // prune and has to replace the snapshot that the scan wrote.
  const auto out = tool.run_lines({
      line("scan_drive", {{"driveLetter", "C"}}),
      line("get_subtree", {{"driveLetter", "C"}, {"path", "C:/"}, {"maxDepth", 1}}),
      // A file by its stored path, a folder in the page's '\' form, a path
      // in another case and one that is not in the tree: the last two stay.
      line("prune_cache",
           {{"driveLetter", "C"},
            {"paths", json::array({"C:/media/movie.mp4", "C:\\docs\\old", "C:/CODE/main.cpp", "C:/nope"})}}),
      line("get_cached_scan", {{"driveLetter", "C"}}),
      line("get_subtree", {{"driveLetter", "C"}, {"path", "C:/"}, {"maxDepth", 1}}),
      line("get_subtree", {{"driveLetter", "C"}, {"path", "C:/docs/old"}, {"maxDepth", 0}}),
      line("save_snapshot", {{"driveLetter", "C"}}),
      line("prune_cache", {{"driveLetter", "D"}, {"paths", json::array()}}),
  });
  ASSERT_EQ(out.answers.size(), 8u);
  const json& scan = ok(out.answers[0]);
  const json& before = ok(out.answers[1]);
  EXPECT_EQ(out.answers[2], json({{"ok", json::array()}}));  // no size on disk changed but by removal
  const json& pruned = ok(out.answers[3]);
  const json& after = ok(out.answers[4]);
  // The pruned folder is gone from the tree itself, not only from its parent's totals.
  EXPECT_EQ(out.answers[5], json({{"err", "Folder not found: C:/docs/old"}}));
  EXPECT_EQ(out.answers[6], json({{"ok", nullptr}}));
  EXPECT_EQ(out.answers[7], json({{"ok", json::array()}}));  // a drive with no cached scan

  // movie.mp4 has 20000 bytes and docs/old holds a letter of 500, so 32050 becomes 11550.
  EXPECT_EQ(after["totalSize"], kFixtureBytes - 20000 - 500);
  EXPECT_EQ(after["fileCount"], kFixture.size() - 2);
  // Only docs/old left. media lost a file but remains a folder.
  EXPECT_EQ(after["subfolderCount"], 3);
  // The root's size on disk must equal the sum over its children, which holds only if the prune
  // carried the change up through each parent.
  uint64_t allocated = 0;
  for (const auto& c : after["children"]) allocated += c["allocatedSize"].get<uint64_t>();
  EXPECT_EQ(after["allocatedSize"], allocated);
  // Kept by name, so the comparisons do not depend on the place a child has in the sorted list.
  std::map<std::string, json> was, now;
  for (const auto& c : before["children"]) was[c["name"]] = c;
  for (const auto& c : after["children"]) now[c["name"]] = c;
  // 28200 - 20000, which is song.mp3 and photo.jpg together.
  EXPECT_EQ(now["media"]["totalSize"], 8200);
  EXPECT_EQ(now["media"]["fileCount"], 2);
  // report.pdf and notes.txt, 3000 + 10, with no subfolder left below docs.
  EXPECT_EQ(now["docs"]["totalSize"], 3010);
  EXPECT_EQ(now["docs"]["subfolderCount"], 0);
  // The prune asked for C:/CODE/main.cpp. Paths are compared with their case, so the folder code
  // must be the same in each field.
  EXPECT_EQ(now["code"], was["code"]);
  // The prune changes counts and sizes, and leaves the folder's time as the scan read it.
  EXPECT_EQ(now["media"]["modified"], was["media"]["modified"]);
  // The summary is cut at depth 1, like the get_subtree request it is compared with.
  EXPECT_EQ(pruned["root"], after);

  // The largest files and the category totals are made again from the
  // pruned tree; the drive's used and free bytes move by the size on disk
  // that went; the rest of the scan stays as it was.
  std::vector<std::string> largest;
  // Seven of the nine files remain, still by size; movie.mp4 and letter.docx are missing.
  for (const auto& f : pruned["largestFiles"]) largest.push_back(f["path"]);
  EXPECT_EQ(largest,
            (std::vector<std::string>{"C:/media/song.mp3", "C:/docs/report.pdf", "C:/media/photo.jpg",
                                      "C:/code/main.cpp", "C:/readme.md", "C:/docs/notes.txt", "C:/empty.dat"}));
  uint64_t files = 0, bytes = 0, on_disk = 0;
  for (const auto& c : pruned["categoryTotals"]) {
    // The movie was the only video, so its category disappears instead of staying with zeros.
    EXPECT_NE(c["category"], "video");
    files += c["fileCount"].get<uint64_t>();
    bytes += c["totalSize"].get<uint64_t>();
    on_disk += c["allocatedSize"].get<uint64_t>();
  }
  // Summed over the categories, the three figures must agree with the root: seven files, 11550
  // bytes and the same size on disk.
  EXPECT_EQ(files, kFixture.size() - 2);
  EXPECT_EQ(bytes, kFixtureBytes - 20500);
  EXPECT_EQ(on_disk, after["allocatedSize"]);
  // Taken from the two answers, because the space that 20500 bytes use on disk depends on the file
  // system.
  const uint64_t freed = scan["root"]["allocatedSize"].get<uint64_t>() - after["allocatedSize"].get<uint64_t>();
  // If nothing had been freed, the two checks below would pass even when the drive's figures were
  // never adjusted.
  EXPECT_GT(freed, 0u);
  EXPECT_EQ(pruned["driveUsed"], scan["driveUsed"].get<uint64_t>() - freed);
  EXPECT_EQ(pruned["driveFree"], scan["driveFree"].get<uint64_t>() + freed);
  for (const char* key : {"driveTotal", "errors", "scanDurationMs", "sizeOnDiskMeasured"})
    EXPECT_EQ(pruned[key], scan[key]) << key;

  // save_snapshot wrote the cache as it is now: a new process loads the prune.
  const auto loaded = tool.run_lines({line("load_snapshot", {{"driveLetter", "C"}})});
  ASSERT_EQ(loaded.answers.size(), 1u);
  // The scan's own snapshot still had the two removed items. Equality with the pruned summary
  // shows that it was replaced.
  EXPECT_EQ(ok(loaded.answers[0]), pruned);
  EXPECT_NE(read_file(tool.app_log()).find("] Snapshot re-saved for C:\n"), std::string::npos);
}

// A table of requests and their exact error texts, run in one process, followed by a second run in
// which the snapshot cannot be written.
TEST(ScanCommands, EveryErrorTextReachableFromOutside) {
  using quillvane::app::invalid_args_text;
  using quillvane::commands::missing_key_text;
  InvokeTool tool;
  make_fixture(tool.drive_c());
  // D is needed only for its snapshot, which is damaged below. C is left without a scan for now,
  // so that the errors about a missing cache can be reached.
  make_fixture(tool.drive_d());
  // D's snapshot is cut short, so reading it fails in zstd's frame.
  ASSERT_EQ(tool.run_lines({line("scan_drive", {{"driveLetter", "D"}})}).exit_code, 0);
  const fs::path d_snapshot = tool.data_dir() / "snapshots" / "D.snapshot";
  const std::string whole = read_file(d_snapshot);
  // Makes sure that the half kept below is at least eight bytes, so the file is cut short and not
  // empty.
  ASSERT_GT(whole.size(), 16u);
  write_file(d_snapshot, whole.substr(0, whole.size() / 2));

  // The error is the whole expected text. In the loop below, an empty one turns the check into a
  // test for success.
  struct Case {
    std::string cmd;
    json args;
    std::string error;  // empty: the command succeeds (a step of the setting)
  };
  const std::string gone =
      "This item no longer exists. It may have been moved "
      "or deleted since the scan.";
  // Builds the text for a number that u64 cannot hold: u64("-1") gives "invalid value: integer
  // `-1`, expected u64".
  const auto u64 = [](const char* found) {
    return std::string("invalid value: integer `") + found + "`, expected u64";
  };
  const json none = json::array();
  // The order is part of the test. The requests about a missing cache come before the successful
  // scan of C, and those that need a tree, such as an unknown category or folder, come after it.
  // Some rows hold two errors to fix which one wins: with drive "ß" and category "Video" the drive
  // letter is reported. Paths are matched as stored, so "C:\\" and "c:/docs" are not found
  // although the folders exist.
  const std::vector<Case> cases = {
      {"scan_drive", {{"driveLetter", "CD"}}, "Invalid drive letter: CD"},
      {"scan_drive", {{"driveLetter", "e:"}}, "Drive E: is not available"},
      {"load_snapshot", {{"driveLetter", "Z"}}, "No saved snapshot for drive Z:"},
      {"load_snapshot", {{"driveLetter", "D"}}, "The snapshot is incomplete: its zstd frame ends early"},
      {"load_snapshot", {{"driveLetter", "c d"}}, "Invalid drive letter: c d"},
      {"save_snapshot", {{"driveLetter", "C"}}, "No scan cached for drive C:"},
      {"save_snapshot", {{"driveLetter", ""}}, "Invalid drive letter: "},
      {"list_largest_files", {{"driveLetter", "C"}, {"limit", 5}}, "No scan cached for drive C:"},
      {"list_category_files",
       {{"driveLetter", "C"}, {"category", "video"}, {"limit", 5}},
       "No scan cached for drive C:"},
      {"search_scan",
       {{"driveLetter", "C"}, {"query", "a"}, {"extensions", none}, {"limit", 5}},
       "No scan cached for drive C:"},
      {"get_subtree", {{"driveLetter", "C"}, {"path", "C:/"}, {"maxDepth", 1}}, "No scan cached for drive C:"},
      {"get_folder_children", {{"driveLetter", "C"}, {"path", "C:/"}}, "No scan cached for drive C:"},
      {"scan_drive", {{"driveLetter", "C"}}, ""},
      {"prune_cache", {{"driveLetter", "::"}, {"paths", none}}, "Invalid drive letter: ::"},
      {"list_largest_files", {{"driveLetter", "C :"}, {"limit", 5}}, "Invalid drive letter: C :"},
      {"list_category_files",
       {{"driveLetter", "C"}, {"category", "Video"}, {"limit", 5}},
       "Unknown file category: Video"},
      {"list_category_files", {{"driveLetter", "ß"}, {"category", "Video"}, {"limit", 5}}, "Invalid drive letter: ß"},
      {"search_scan",
       {{"driveLetter", "CC"}, {"query", "a"}, {"extensions", none}, {"limit", 5}},
       "Invalid drive letter: CC"},
      {"get_subtree", {{"driveLetter", "C"}, {"path", "C:\\"}, {"maxDepth", 1}}, "Folder not found: C:\\"},
      {"get_subtree", {{"driveLetter", "0:0"}, {"path", "C:/"}, {"maxDepth", 1}}, "Invalid drive letter: 0:0"},
      {"get_folder_children", {{"driveLetter", "C"}, {"path", "c:/docs"}}, "Folder not found: c:/docs"},
      {"get_folder_children", {{"driveLetter", "C:/"}, {"path", "C:/"}}, "Invalid drive letter: C:/"},
      {"open_file", {{"path", "C:/docs/gone.txt"}}, gone},
      {"open_file", {{"path", "/etc/hostname"}}, gone},
      {"open_in_explorer", {{"path", "Q:/docs"}}, gone},
      {"portable_unload_step", {{"step", 7}}, "Only the portable edition has a close-down screen."},
      // The frame's argument failures.
      {"get_subtree",
       {{"driveLetter", "C"}, {"path", "C:/"}, {"maxDepth", -1}},
       invalid_args_text("get_subtree", "maxDepth", u64("-1"))},
      {"get_subtree",
       {{"driveLetter", "C"}, {"path", "C:/"}, {"maxDepth", 1.5}},
       invalid_args_text("get_subtree", "maxDepth", "invalid type: floating point `1.5`, expected u64")},
      {"get_subtree", {{"driveLetter", "C"}, {"path", "C:/"}}, missing_key_text("get_subtree", "maxDepth")},
      {"list_largest_files",
       {{"driveLetter", "C"}, {"limit", "5"}},
       invalid_args_text("list_largest_files", "limit", "invalid type: string \"5\", expected u64")},
      {"list_largest_files",
       {{"driveLetter", "C"}, {"limit", 5}, {"byAllocated", "true"}},
       invalid_args_text("list_largest_files", "byAllocated", "invalid type: string \"true\", expected a boolean")},
      {"list_category_files",
       {{"driveLetter", "C"}, {"limit", 5}},
       missing_key_text("list_category_files", "category")},
      {"search_scan",
       {{"driveLetter", "C"}, {"query", "a"}, {"limit", 5}},
       missing_key_text("search_scan", "extensions")},
      {"search_scan",
       {{"driveLetter", "C"}, {"query", "a"}, {"extensions", none}, {"folders", json::array({1})}, {"limit", 5}},
       invalid_args_text("search_scan", "folders", "invalid type: integer `1`, expected a string")},
      {"prune_cache", {{"driveLetter", "C"}}, missing_key_text("prune_cache", "paths")},
      {"scan_drive",
       {{"driveLetter", nullptr}},
       invalid_args_text("scan_drive", "driveLetter", "invalid type: null, expected a string")},
      {"get_cached_scan", json::object(), missing_key_text("get_cached_scan", "driveLetter")},
      {"open_file",
       {{"path", 3}},
       invalid_args_text("open_file", "path", "invalid type: integer `3`, expected a string")},
      {"open_in_explorer", json::object(), missing_key_text("open_in_explorer", "path")},
      {"copy_to_clipboard",
       {{"text", json::array({"a"})}},
       invalid_args_text("copy_to_clipboard", "text", "invalid type: sequence, expected a string")},
      {"portable_unload_step",
       {{"step", 256}},
       invalid_args_text("portable_unload_step", "step", "invalid value: integer `256`, expected u8")},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(line(c.cmd, c.args));
  const auto out = tool.run_lines(lines);
  // An error answer is a normal result for the tool, so it still ends with 0 after a list made up
  // almost wholly of failures.
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.answers.size(), cases.size());
  // The request is printed on failure, because the index alone would be hard to find in the table.
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].error.empty())
      EXPECT_TRUE(out.answers[i].contains("ok")) << lines[i] << " -> " << out.answers[i];
    else
      EXPECT_EQ(out.answers[i], json({{"err", cases[i].error}})) << lines[i];
  }
  // Nothing refused reached the desktop.
  EXPECT_EQ(out.desktop_calls(), std::vector<json>{});

  // A snapshot that cannot be written answers the system's text.
  fs::remove_all(tool.data_dir() / "snapshots");
  // A plain file takes the place of the snapshots folder. Opening anything below it fails with the
  // system's error 20, whichever user runs the test, which changed permissions would not ensure.
  write_file(tool.data_dir() / "snapshots", "not a folder");
  const auto unsaved =
      tool.run_lines({line("scan_drive", {{"driveLetter", "C"}}), line("save_snapshot", {{"driveLetter", "C"}})});
  ASSERT_EQ(unsaved.answers.size(), 2u);
  EXPECT_TRUE(unsaved.answers[0].contains("ok"));  // the scan only logs its failed save
  // The same failure reaches the caller here, because saving is all that this command was asked to
  // do.
  EXPECT_EQ(unsaved.answers[1], json({{"err", "Not a directory (os error 20)"}}));
  EXPECT_NE(read_file(tool.app_log()).find("] Snapshot save failed for C: Not a directory (os error 20)\n"),
            std::string::npos);
}

// No scan is made in this test: these requests need the drive table but no cached tree.
TEST(DesktopCommands, RequestsReachTheRecorderWithTheRealPath) {
  InvokeTool tool;
  make_fixture(tool.drive_c());
  // The drive's real folder, which takes the place of "C:" in the recorded paths.
  const std::string c = tool.drive_c().string();
  const auto out = tool.run_lines({
      line("open_file", {{"path", "C:/docs/report.pdf"}}),
      line("open_file", {{"path", "C:/media"}}),
      line("open_file", {{"path", "C:"}}),
      line("open_in_explorer", {{"path", "C:/docs/no such file.txt"}}),  // not tested for existence
      line("open_in_explorer", {{"path", "C:/media/song.mp3"}}),
      line("copy_to_clipboard", {{"text", "C:\\docs\\report.pdf\nzwei Zeilen \xE2\x9C\x93"}}),
      line("copy_to_clipboard", {{"text", ""}}),
  });
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.answers.size(), 7u);
  // The requests answer null on success; what they did can be seen only in the recorded calls.
  for (const auto& a : out.answers) EXPECT_EQ(a, json({{"ok", nullptr}}));
  // One call per request, in the same order. "C:" becomes the drive's folder without a slash at
  // its end. The clipboard text keeps its line break and its UTF-8 bytes, and an empty text is
  // still copied.
  const std::vector<json> expected = {
      {{"desktop", "open"}, {"value", c + "/docs/report.pdf"}},
      {{"desktop", "open"}, {"value", c + "/media"}},
      {{"desktop", "open"}, {"value", c}},
      {{"desktop", "show"}, {"value", c + "/docs/no such file.txt"}},
      {{"desktop", "show"}, {"value", c + "/media/song.mp3"}},
      {{"desktop", "copy"}, {"value", "C:\\docs\\report.pdf\nzwei Zeilen \xE2\x9C\x93"}},
      {{"desktop", "copy"}, {"value", ""}},
  };
  EXPECT_EQ(out.desktop_calls(), expected);
}

// The page shows paths with '\', which can also be part of a file name here. The text is turned
// into a real path only when exactly one node of the cached tree is shown that way; otherwise it
// is copied as it came.
TEST(DesktopCommands, CopyPathPutsTheRealPathOfTheOneNodeShownSo) {
  InvokeTool tool;
  make_fixture(tool.drive_c());
  write_file(tool.drive_c() / "docs" / "x\\y.txt", "1");  // a name holding '\'
  write_file(tool.drive_c() / "a\\b", "22");              // shown as C:\a\b, as the file below
  write_file(tool.drive_c() / "a" / "b", "333");
  const std::string c = tool.drive_c().string();
  // C:\a\b is shown both for the file named a\b in the root and for the file b in the folder a, so
  // neither is chosen. C:\docs\x\y.txt has one match, the file x\y.txt, as docs has no folder x.
  // The last text is a path of the tree but for its line break, and that is enough to leave it
  // alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\", c},
      {"C:\\docs\\old\\letter.docx", c + "/docs/old/letter.docx"},
      {"C:\\docs\\old", c + "/docs/old"},
      {"C:\\docs\\x\\y.txt", c + "/docs/x\\y.txt"},
      {"C:\\a\\b", "C:\\a\\b"},  // two nodes share it
      {"C:\\a", c + "/a"},
      {"C:\\docs\\missing.txt", "C:\\docs\\missing.txt"},  // no such node
      {"E:\\docs\\report.pdf", "E:\\docs\\report.pdf"},    // no drive E in the table
      {"D:\\docs", "D:\\docs"},                            // D has no scan
      {"{\"mcpServers\":{\"quillvane\":{\"command\":\"C:\\\\relay.exe\"}}}",
       "{\"mcpServers\":{\"quillvane\":{\"command\":\"C:\\\\relay.exe\"}}}"},  // a setup snippet
      {"C:\\docs\\report.pdf\n", "C:\\docs\\report.pdf\n"},
  };
  // The scan has to come first, because the lookup uses the cached tree of the drive.
  std::vector<std::string> lines = {line("scan_drive", {{"driveLetter", "C"}})};
  for (const auto& [text, copied] : cases) lines.push_back(line("copy_to_clipboard", {{"text", text}}));
  const auto out = tool.run_lines(lines);
  EXPECT_EQ(out.exit_code, 0);
  // One answer more than there are cases, for the scan.
  ASSERT_EQ(out.answers.size(), cases.size() + 1);
  std::vector<json> expected;
  // A text that matches nothing is no error: it reaches the clipboard too, so there is one call
  // for each case.
  for (const auto& [text, copied] : cases) expected.push_back({{"desktop", "copy"}, {"value", copied}});
  EXPECT_EQ(out.desktop_calls(), expected);
}

// Runs both ways of deleting in one process and then compares the answers, the files, the events
// and the log with each other.
TEST(DeleteCommands, AnswerTheResultAfterWritingTheConfirmationRow) {
  InvokeTool tool;
  const fs::path d = tool.drive_d();
  // The sizes 5, 7, 11 and 13 differ, so each total and each log row shows which items were
  // counted.
  write_file(d / "bin" / "a.txt", std::string(5, 'a'));
  write_file(d / "bin" / "dir" / "b.bin", std::string(7, 'b'));
  write_file(d / "gone" / "c.txt", std::string(11, 'c'));
  write_file(d / "gone" / "dir" / "e.bin", std::string(13, 'e'));
  // The requests differ in their confirmation: left out, given as text, given but empty, and left
  // out again beside a path that is not a string.
  const auto out = tool.run_lines({
      line("delete_to_recycle_bin", {{"paths", json::array({"D:/bin/a.txt", "D:/bin/dir"})}}),
      line("delete_permanently",
           {{"paths", json::array({"D:/gone/c.txt", "D:/gone/dir", "D:/gone/missing"})}, {"confirmation", "DELETE 2"}}),
      line("delete_to_recycle_bin", {{"paths", json::array()}, {"confirmation", ""}}),
      line("delete_permanently", {{"paths", json::array({"D:/gone", 5})}}),
  });
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.answers.size(), 4u);
  // 5 bytes for the file and 7 for the folder, which is measured by what it holds.
  const json trashed = {{"outcomes",
                         {{{"path", "D:/bin/a.txt"}, {"success", true}, {"error", nullptr}},
                          {{"path", "D:/bin/dir"}, {"success", true}, {"error", nullptr}}}},
                        {"totalFreed", 12}};
  EXPECT_EQ(ok(out.answers[0]), trashed);
  // The missing path fails on its own and does not undo or stop the two deletions before it.
  const json& removed = ok(out.answers[1]);
  ASSERT_EQ(removed["outcomes"].size(), 3u);
  EXPECT_EQ(removed["outcomes"][0]["success"], true);
  EXPECT_EQ(removed["outcomes"][1]["success"], true);
  EXPECT_EQ(
      removed["outcomes"][2],
      json({{"path", "D:/gone/missing"}, {"success", false}, {"error", "No such file or directory (os error 2)"}}));
  // 11 + 13; the failed item adds nothing.
  EXPECT_EQ(removed["totalFreed"], 24);
  // An empty list is accepted and frees nothing, but it still leaves a confirmation row and an
  // event.
  EXPECT_EQ(ok(out.answers[2]), json({{"outcomes", json::array()}, {"totalFreed", 0}}));
  // One wrong element refuses the whole request before it starts, so D:/gone is not deleted by it
  // and the log gets no row.
  EXPECT_EQ(out.answers[3],
            json({{"err", quillvane::app::invalid_args_text("delete_permanently", "paths",
                                                            "invalid type: integer `5`, expected a string")}}));

  // The trash holds what went there; the permanent deletions are gone.
  const fs::path trash = tool.root() / "data" / "Trash" / "files";
  // Items are in the trash under their last name only, and a folder is moved with its contents.
  EXPECT_EQ(read_file(trash / "a.txt"), "aaaaa");
  EXPECT_TRUE(fs::exists(trash / "dir" / "b.bin"));
  EXPECT_FALSE(fs::exists(d / "bin" / "a.txt"));
  EXPECT_FALSE(fs::exists(d / "gone" / "c.txt"));
  EXPECT_FALSE(fs::exists(d / "gone" / "dir"));
  EXPECT_FALSE(fs::exists(trash / "c.txt"));
  // Each command that ran sends one event more than it has items: 2 + 1, 3 + 1 and, for the empty
  // list, 1. The refused request sends none.
  EXPECT_EQ(out.events("delete-progress").size(), 2u + 1 + 3 + 1 + 1);

  // Each confirmation row comes before the rows of its items.
  std::vector<std::string> rows;
  std::istringstream log(read_file(tool.data_dir() / "deletions.log"));
  // Cuts each row after its first comma, because the time changes from run to run. The header
  // loses its first column in the same way.
  for (std::string row; std::getline(log, row);) rows.push_back(row.substr(row.find(',') + 1));  // no timestamp
  // Without a confirmation text the row says "Confirmed in the delete dialog", while an empty text
  // is written as it is, which leaves the path column empty in the last row. Sizes are those
  // measured for each item, and the failed one is logged with 0 and the system's text.
  const std::vector<std::string> expected_rows = {
      "mode,result,sizeBytes,path,error",
      "RecycleBinConfirmed,success,0,Confirmed in the delete dialog,",
      "RecycleBin,success,5,D:\\bin\\a.txt,",
      "RecycleBin,success,7,D:\\bin\\dir,",
      "PermanentConfirmed,success,0,DELETE 2,",
      "Permanent,success,11,D:\\gone\\c.txt,",
      "Permanent,success,13,D:\\gone\\dir,",
      "Permanent,failed,0,D:\\gone\\missing,No such file or directory (os "
      "error 2)",
      "RecycleBinConfirmed,success,0,,",
  };
  EXPECT_EQ(rows, expected_rows);
}
