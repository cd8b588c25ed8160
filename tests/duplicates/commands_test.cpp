// find_duplicates and the saved report from the outside: each run of
// quillvane-invoke is a new process over the same data folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands/tool_runner.hpp"

using nlohmann::json;
using quillvane::test::InvokeTool;
using quillvane::test::write_file;

namespace {

// One request for the tool, as a single line of JSON.
std::string line(const std::string& cmd, const json& args) { return json{{"cmd", cmd}, {"args", args}}.dump(); }

// The extra keys overwrite the defaults, so {"minSize", -1} replaces the 1. A default cannot be
// dropped this way, which is why the case without limitGroups builds its own object.
json find_args(const json& extra = json::object()) {
  json a = {{"driveLetter", "C"}, {"minSize", 1}, {"limitGroups", 10}};
  a.update(extra);
  return a;
}

// Paths of each group, in the report's order.
std::vector<std::vector<std::string>> paths_of(const json& report) {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : report.at("groups")) {
    std::vector<std::string> paths;
    for (const auto& f : g.at("files")) paths.push_back(f.at("path"));
    // Sorted inside a group, so the tests do not depend on the order of its files. The order of
    // the groups is kept and is part of what is compared.
    std::sort(paths.begin(), paths.end());
    out.push_back(paths);
  }
  return out;
}

}  // namespace

TEST(DuplicateCommands, SavedReportOutlivesTheProcessAndIsPrunedAfterADeletion) {
  InvokeTool tool;
  const auto c = tool.root() / "drive-c";
  // Three copies of 5000 bytes and two of 7000 give one group of each kind, with different waste.
  for (const char* dir : {"a", "b", "c"}) write_file(c / dir / "x.bin", std::string(5000, 'x'));
  for (const char* dir : {"a", "b"}) write_file(c / dir / "y.bin", std::string(7000, 'y'));

  // System folders are searched too here: the tool's drive may lie below a
  // folder that counts as one (a TMPDIR under /var).
  auto out = tool.run_lines(
      {line("scan_drive", {{"driveLetter", "C"}}), line("find_duplicates", find_args({{"includeSystem", true}}))});
  ASSERT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.answers.size(), 2u);
  ASSERT_TRUE(out.answers[1].contains("ok")) << out.answers[1];
  const json report = out.answers[1]["ok"];
  // The waste is 5000 * 2 for x.bin plus 7000 * 1 for y.bin, and the redundant files are 2 + 1 =
  // 3.
  EXPECT_EQ(report["totalWasted"], 10000 + 7000);
  EXPECT_EQ(report["redundantFiles"], 3);
  EXPECT_EQ(report["truncated"], false);
  // The x group comes first with 10000 bytes wasted against 7000, although its files are smaller.
  EXPECT_EQ(paths_of(report), (std::vector<std::vector<std::string>>{{"C:/a/x.bin", "C:/b/x.bin", "C:/c/x.bin"},
                                                                     {"C:/a/y.bin", "C:/b/y.bin"}}));

  // A new process, so the report can only come from what the first one stored. The drive given as
  // "c:" finds what was saved for "C".
  out = tool.run_lines({line("get_saved_duplicates", {{"driveLetter", "c:"}})});
  ASSERT_EQ(out.answers.size(), 1u);
  // The answer carries the report unchanged, along with the minSize and includeSystem of the
  // search that produced it.
  EXPECT_EQ(out.answers[0], json({{"ok", {{"minSize", 1}, {"report", report}, {"includeSystem", true}}}}));

  // The page deletes, then prunes: the pair loses a copy and goes.
  std::filesystem::remove(c / "b" / "y.bin");
  out = tool.run_lines({line("prune_cache", {{"driveLetter", "C"}, {"paths", {"C:/b/y.bin"}}})});
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_TRUE(out.answers[0].contains("ok")) << out.answers[0];
  out = tool.run_lines({line("get_saved_duplicates", {{"driveLetter", "C"}})});
  ASSERT_EQ(out.answers.size(), 1u);
  // With one copy left, y.bin is no duplicate, so its group is gone and the totals shrink with it:
  // 17000 - 7000 = 10000 bytes and 3 - 1 = 2 files.
  const json pruned = out.answers[0]["ok"]["report"];
  EXPECT_EQ(paths_of(pruned), (std::vector<std::vector<std::string>>{{"C:/a/x.bin", "C:/b/x.bin", "C:/c/x.bin"}}));
  EXPECT_EQ(pruned["totalWasted"], 10000);
  EXPECT_EQ(pruned["redundantFiles"], 2);
}

TEST(DuplicateCommands, ArgumentsOfFindDuplicates) {
  InvokeTool tool;
  const auto c = tool.root() / "drive-c";
  write_file(c / "a" / "x", "same");
  write_file(c / "b" / "x", "same");
  // One process answers the requests in order, so the index of an answer is the index of its line.
  // The first search has to come before the scan to meet an empty cache.
  const auto out = tool.run_lines({
      line("find_duplicates", find_args()),  // nothing cached yet
      line("scan_drive", {{"driveLetter", "C"}}),
      line("find_duplicates", find_args()),
      line("find_duplicates", find_args({{"includeSystem", nullptr}})),
      line("find_duplicates", find_args({{"includeSystem", false}})),
      line("find_duplicates", find_args({{"minSize", -1}})),
      line("find_duplicates", find_args({{"limitGroups", 1.5}})),
      line("find_duplicates", find_args({{"includeSystem", "yes"}})),
      line("find_duplicates", json{{"driveLetter", "C"}, {"minSize", 1}}),
      line("find_duplicates", find_args({{"driveLetter", "cd"}})),
  });
  ASSERT_EQ(out.answers.size(), 10u);
  EXPECT_EQ(out.answers[0], json({{"err", "No scan cached for drive C:"}}));
  ASSERT_TRUE(out.answers[2].contains("ok")) << out.answers[2];
  // Absent, null and false are one and the same.
  EXPECT_EQ(out.answers[3], out.answers[2]);
  EXPECT_EQ(out.answers[4], out.answers[2]);
  // In order: a negative minSize, a fractional limitGroups, a string for includeSystem, and
  // limitGroups left out. None of them falls back to a default.
  for (size_t i : {5u, 6u, 7u, 8u}) EXPECT_TRUE(out.answers[i].contains("err")) << out.answers[i];
  // The message has to name the argument at fault, both for a bad value and for a missing one.
  EXPECT_NE(out.answers[5]["err"].get<std::string>().find("minSize"), std::string::npos);
  EXPECT_NE(out.answers[8]["err"].get<std::string>().find("limitGroups"), std::string::npos);
  EXPECT_EQ(out.answers[9], json({{"err", "Invalid drive letter: cd"}}));
}

// Exports before and after a scan, then with a file ending that does not fit the format, and last
// without outPath.
TEST(DuplicateCommands, ExportScanAnswersNullOrTheBodysText) {
  InvokeTool tool;
  write_file(tool.root() / "drive-c" / "f", "data");
  const std::string dir = (tool.root() / "tmp").string();
  const auto out = tool.run_lines({
      line("export_scan", {{"driveLetter", "C"}, {"format", "csv"}, {"outPath", dir + "/r.csv"}}),
      line("scan_drive", {{"driveLetter", "C"}}),
      line("export_scan", {{"driveLetter", "C"}, {"format", "CSV"}, {"outPath", dir + "/r.csv"}}),
      line("export_scan", {{"driveLetter", "C"}, {"format", "html"}, {"outPath", dir + "/r.csv"}}),
      line("export_scan", {{"driveLetter", "C"}, {"format", "html"}}),
  });
  ASSERT_EQ(out.answers.size(), 5u);
  EXPECT_EQ(out.answers[0], json({{"err", "No scan cached for drive C:"}}));
  // A successful export answers null. The format was given as "CSV", so its case does not matter.
  EXPECT_EQ(out.answers[2], json({{"ok", nullptr}}));
  EXPECT_EQ(out.answers[3], json({{"err", "Export file name must end with .html for a HTML export."}}));
  EXPECT_TRUE(out.answers[4].contains("err"));
  EXPECT_NE(quillvane::test::read_file(tool.root() / "tmp" / "r.csv").find("C:\\,"), std::string::npos);
}
