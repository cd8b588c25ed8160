// Paths from the page that must not reach the system as given: a NUL (the
// system call would stop at it), "." and ".." components, and names the
// scan could only show with U+FFFD.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/desktop_commands.hpp"
#include "deletion/delete_item.hpp"
#include "platform/desktop.hpp"
#include "platform/drives.hpp"
#include "tool_runner.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quillvane;
using quillvane::test::InvokeTool;
using quillvane::test::read_file;
using quillvane::test::write_file;

namespace {

std::string line(const std::string& cmd, const json& args) { return json({{"cmd", cmd}, {"args", args}}).dump(); }

// std::string copies of the two refusal texts, ready to be compared with answers and placed in
// JSON.
const std::string kNul(deletion::kNulInPath);
const std::string kDots(deletion::kDotComponents);

// The NUL is added as a string of length one, since the literal "\0" would be taken as an empty C
// string and add nothing. with_nul("C:/photos", ".tmp") is 9 + 1 + 4 = 14 bytes long.
std::string with_nul(const std::string& before, const std::string& after = "") {
  return before + std::string(1, '\0') + after;
}

}  // namespace

// In each path the part before the NUL names something real or writable, so a command that stopped
// at the NUL would leave a trace: a missing file, a report or a desktop call.
TEST(PathSafety, NulPathsAreRefusedWhereTheyWouldReachTheSystemAndMatchNothingElsewhere) {
  InvokeTool tool;
  write_file(tool.drive_c() / "photos/a.jpg", "aaaaa");
  write_file(tool.drive_c() / "Windows/x.sys", "xxx");
  const fs::path report = tool.root() / "r.html";
  // The scan comes first because prune_cache, search_scan and get_folder_children need a cached
  // tree. The last request reads that tree after the prune, which shows whether the prune took
  // anything out.
  const auto out = tool.run_lines({
      line("scan_drive", {{"driveLetter", "C"}}),
      line("delete_permanently", {{"paths", {with_nul("C:/photos", ".tmp"), with_nul("C:/Windows")}}}),
      line("delete_to_recycle_bin", {{"paths", {with_nul("C:/photos")}}}),
      line("open_file", {{"path", with_nul("C:/photos/a.jpg", ".exe")}}),
      line("open_in_explorer", {{"path", with_nul("C:/photos")}}),
      line("export_scan", {{"driveLetter", "C"}, {"format", "html"}, {"outPath", with_nul(report.string(), ".html")}}),
      line("prune_cache", {{"driveLetter", "C"}, {"paths", {with_nul("C:/photos"), with_nul("C:/photos/a.jpg")}}}),
      line("search_scan", {{"driveLetter", "C"},
                           {"query", ""},
                           {"extensions", json::array()},
                           {"folders", {with_nul("C:/photos")}},
                           {"limit", 10}}),
      line("get_folder_children", {{"driveLetter", "C"}, {"path", "C:/photos"}}),
  });
  ASSERT_EQ(out.answers.size(), 9u);
  // The deletion commands answer item by item: the request itself is "ok" and the refusal stands
  // in the outcome, with the path given back including its NUL.
  auto outcome = [](const std::string& path) { return json({{"path", path}, {"success", false}, {"error", kNul}}); };
  EXPECT_EQ(out.answers[1]["ok"]["outcomes"],
            json({outcome(with_nul("C:/photos", ".tmp")), outcome(with_nul("C:/Windows"))}));
  EXPECT_EQ(out.answers[2]["ok"]["outcomes"], json({outcome(with_nul("C:/photos"))}));
  // Opening, showing and exporting take one path, so here the refusal is the answer to the whole
  // request.
  for (size_t i : {3, 4, 5}) EXPECT_EQ(out.answers[i], json({{"err", kNul}})) << i;
  // Pruning and searching only compare paths with the tree. A path with a NUL equals no node
  // there, which gives an empty list and not an error.
  EXPECT_EQ(out.answers[6], json({{"ok", json::array()}}));
  EXPECT_EQ(out.answers[7], json({{"ok", json::array()}}));
  EXPECT_EQ(out.answers[8]["ok"].size(), 1u);  // the pruned cache still holds a.jpg

  EXPECT_EQ(read_file(tool.drive_c() / "photos/a.jpg"), "aaaaa");
  EXPECT_EQ(read_file(tool.drive_c() / "Windows/x.sys"), "xxx");
  EXPECT_FALSE(fs::exists(report));
  EXPECT_TRUE(out.desktop_calls().empty());
  // Every item had its event and its row, measured as nothing.
  EXPECT_EQ(out.events("delete-progress").size(), 3u + 2);
  // The searches stop at the text before the NUL, so how the log writes the NUL itself is left
  // open.
  const std::string log = read_file(tool.data_dir() / "deletions.log");
  EXPECT_NE(log.find(",Permanent,failed,0,C:\\photos"), std::string::npos) << log;
  EXPECT_NE(log.find(",RecycleBin,failed,0,C:\\photos"), std::string::npos) << log;
}

TEST(PathSafety, DotComponentsNeverReachTheDesktop) {
  InvokeTool tool;
  write_file(tool.drive_c() / "docs/a.txt", "a");
  std::vector<std::string> lines;
  // The components appear in the middle and at the end, with both separators. "C:/docs/./a.txt"
  // would resolve to the file written above, so the refusal must come from the text of the path
  // and not from a failed lookup.
  for (const char* p : {"C:/../../../etc/passwd", "C:/docs/./a.txt", "C:/docs/..", "C:/docs\\..\\a.txt", "C:/."}) {
    lines.push_back(line("open_file", {{"path", p}}));
    lines.push_back(line("open_in_explorer", {{"path", p}}));
  }
  const auto out = tool.run_lines(lines);
  ASSERT_EQ(out.answers.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(out.answers[i], json({{"err", kDots}})) << lines[i];
  EXPECT_TRUE(out.desktop_calls().empty());
}

TEST(PathSafety, TheFileChosenInTheSaveDialogIsShownByItsAbsolutePath) {
  InvokeTool tool;
  write_file(tool.drive_c() / "docs/a.txt", "a");
  // The report is never written, and the request to show it still succeeds below.
  const std::string report = (tool.root() / "my reports/summary.html").string();
  struct Case {
    std::string path;
    json answer;
  } cases[] = {
      {report, {{"ok", nullptr}}},
      {"/not/there/yet.csv", {{"ok", nullptr}}},  // not tested for existence, as drive paths
      {"C:/docs/a.txt", {{"ok", nullptr}}},       // a drive path keeps its mapping
      {"/home/ann/../../etc/passwd", {{"err", kDots}}},
      {"/home/./ann/r.html", {{"err", kDots}}},
      {"/tmp/..", {{"err", kDots}}},
      {with_nul("/tmp/r.html", ".exe"), {{"err", kNul}}},
      {"relative/r.html", {{"err", commands::kItemGoneText}}},
      {"~/r.html", {{"err", commands::kItemGoneText}}},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(line("open_in_explorer", {{"path", c.path}}));
  // open_file keeps to the drive table.
  lines.push_back(line("open_file", {{"path", report}}));
  const auto out = tool.run_lines(lines);
  ASSERT_EQ(out.answers.size(), lines.size());
  // Answers come in the order of the cases; the extra open_file line is the last one and is
  // checked on its own.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out.answers[i], cases[i].answer) << lines[i];
  EXPECT_EQ(out.answers.back(), json({{"err", commands::kItemGoneText}}));
  const std::vector<json> shown = {
      {{"desktop", "show"}, {"value", report}},
      {{"desktop", "show"}, {"value", "/not/there/yet.csv"}},
      {{"desktop", "show"}, {"value", (tool.drive_c() / "docs/a.txt").string()}},
  };
  EXPECT_EQ(out.desktop_calls(), shown);
}

// Runs in process, calling the commands directly with a recording desktop, so the raw bytes of a
// path can be compared without passing through JSON.
TEST(PathSafety, NamesThatAreNotUtf8OpenByTheirBytesUnlessAmbiguous) {
  test::TempDir drive;
  const std::string fffd = "\xef\xbf\xbd";
  // Both files named pair are shown with the same text, because the byte 0xff and a real U+FFFD
  // look alike there. The dir and solo names below have no such twin.
  write_file(drive / "pair\xff", "1");
  write_file(drive / ("pair" + fffd), "2");
  write_file(drive / "dir\xfe/solo\xff.txt", "3");
  test::ScopedEnv drives("QUILLVANE_DRIVES", "C=" + drive.path().string());
  platform::reset_drive_table_for_testing();
  app::AppHandle app;
  auto desktop = std::make_shared<platform::RecordingDesktop>();
  app.desktop = desktop;

  // Both commands must agree: an ambiguous name is an error that quotes the shown path, and a name
  // with one match succeeds even when a folder and a file in it both need matching.
  for (auto* command : {&commands::open_file, &commands::open_in_explorer}) {
    const auto ambiguous = (*command)(app, "C:/pair" + fffd);
    ASSERT_FALSE(ambiguous.ok());
    EXPECT_EQ(ambiguous.error(), deletion::ambiguous_name_text("C:/pair" + fffd));
    EXPECT_TRUE((*command)(app, "C:/dir" + fffd + "/solo" + fffd + ".txt").ok());
  }
  const auto calls = desktop->calls();
  // One successful request per command. The ambiguous ones left no call, and the recorded value
  // holds the original bytes 0xfe and 0xff.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) EXPECT_EQ(c.value, (drive / "dir\xfe/solo\xff.txt").string());
  // Drops the table made for this temporary drive, so a later test in the process does not keep
  // it.
  platform::reset_drive_table_for_testing();
}
