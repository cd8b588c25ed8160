/*
 * Drives the two logs through their public calls and reads the files back: `quillvane.log`, which
 * takes lines only after init_logging, and `deletions.log`, which needs no such call. The tests
 * pin down the text of lines and rows, what happens when many threads write at once or the file
 * rolls over, and how a deletion row that cannot be written falls back to the application log and
 * then to standard error. The log paths are state of the whole process, so each fixture test
 * starts and ends with a reset.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <thread>

#include "app/data_dirs.hpp"
#include "app/logging.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using quillvane::test::IsolatedHome;
using quillvane::test::read_file;

namespace {
// Only ended lines count: text after the last "\n" is dropped, so "a\nb" gives just "a". That is
// why whole_rows looks at the last character itself.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(s.substr(start, nl - start));
  return out;
}
// The logs' paths are set once per process: every test begins as a new
// process would, whether CTest runs it alone or the binary runs whole.
class Logging : public ::testing::Test {
 protected:
  void SetUp() override { app::reset_logging_for_testing(); }
  void TearDown() override { app::reset_logging_for_testing(); }
};
}  // namespace

TEST_F(Logging, BeforeInitNothingIsWritten) {
  IsolatedHome home;
  app::write_log("lost");
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "quillvane.log"));
}

TEST_F(Logging, BannerLineFormatAndConcurrentLines) {
  IsolatedHome home;
  app::init_logging();
  // One call, one stamp: the text after the line break lands on a line of its own without a stamp,
  // as `lines[2]` and `lines[3]` show below.
  app::write_log("multi\nline");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) app::write_log("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& t : threads) t.join();

  const auto path = home.data_dir() / "quillvane.log";
  const auto lines = lines_of(read_file(path));
  // Four lines come first, the banner, the path and the two halves of the split message; then 4
  // threads with 200 lines each. It must be an ASSERT because the code below indexes the first
  // four.
  ASSERT_GE(lines.size(), 4u + 800u);
  const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] (.*)$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, stamp));
  EXPECT_EQ(m[1], "=== Quillvane backend started ===");
  ASSERT_TRUE(std::regex_match(lines[1], m, stamp));
  EXPECT_EQ(m[1], "Log file: " + path.string());
  EXPECT_TRUE(std::regex_match(lines[2], m, stamp));
  EXPECT_EQ(m[1], "multi");
  EXPECT_EQ(lines[3], "line");
  for (size_t i = 4; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(^\[[^\]]+\] thread \d line \d+$)"))) << lines[i];
  EXPECT_EQ((std::filesystem::status(home.data_dir()).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_all);
}

TEST_F(Logging, SixteenThreadsAcrossTheLimitLeaveOneOldFileAndEveryLineOnce) {
  IsolatedHome home;
  app::init_logging();
  // Makes the log roll over exactly once. The 16 threads write 9600 lines of 83 to 86 bytes (a
  // stamp of 26, the text, the line break), so 796,800 to 825,600 bytes in all: more than the
  // limit of 614,400 but less than twice that. A second rollover would push lines out of the one
  // old file, and the count below would fail.
  constexpr uint64_t kLimit = 600 * 1024;
  app::set_app_log_limit_for_testing(kLimit);
  constexpr int kThreads = 16, kLines = 600;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        app::write_log("writer " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(40, '.'));
    });
  for (auto& t : threads) t.join();

  const auto log = home.data_dir() / "quillvane.log";
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "quillvane.log.2"));
  ASSERT_TRUE(std::filesystem::exists(home.data_dir() / "quillvane.log.1"));
  EXPECT_LE(std::filesystem::file_size(log), kLimit);
  EXPECT_LE(std::filesystem::file_size(home.data_dir() / "quillvane.log.1"), kLimit);
  std::map<std::string, int> seen;
  for (const auto& path : {home.data_dir() / "quillvane.log.1", log})
    for (const std::string& line : lines_of(read_file(path))) {
      const size_t at = line.find("] writer ");
      if (at != std::string::npos) ++seen[line.substr(at + 2)];
    }
  // 16 times 600 different lines show that none was lost in the change of files; the counts then
  // show that none was written twice.
  ASSERT_EQ(seen.size(), size_t{kThreads * kLines});
  for (const auto& [line, count] : seen) EXPECT_EQ(count, 1) << line;
}

TEST_F(Logging, PanicLines) {
  IsolatedHome home;
  app::init_logging();
  app::log_panic("src/x.cpp:12", std::string_view("boom"));
  app::log_panic("src/y.cpp:3", std::nullopt);
  // An int is no std::exception, so there is no message to log. The call names no place, yet the
  // line is expected to name this source file, so renaming the file breaks the pattern below.
  try {
    throw 42;
  } catch (...) {
    app::log_caught_exception(std::current_exception());
  }
  const std::string log = read_file(home.data_dir() / "quillvane.log");
  EXPECT_NE(log.find("] PANIC at src/x.cpp:12: boom\n"), std::string::npos);
  EXPECT_NE(log.find("] PANIC at src/y.cpp:3: unknown panic payload\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(PANIC at .*logging_test\.cpp:\d+: unknown panic payload)")));
}

// The statement runs in a child process, since an exception that leaves a thread ends the whole
// process. Exit code 101 in place of an abort means that a terminate handler was in place before
// the throw, so init_logging comes first.
TEST_F(Logging, TerminateLogsAndExitsWith101) {
  EXPECT_EXIT(
      {
        IsolatedHome home;
        app::init_logging();
        std::thread([] { throw std::runtime_error("escaped"); }).join();
      },
      ::testing::ExitedWithCode(101), "");
}

TEST_F(Logging, DeletionLogHeaderOnlyForNewFile) {
  IsolatedHome home;
  app::write_deletion_log("Permanent", true, 12, "C:\\a,b", "");
  app::write_deletion_log("RecycleBin", false, 0, "C:\\x", "Shell delete failed (code 5)");
  const auto lines = lines_of(read_file(home.data_dir() / "deletions.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "timestamp,mode,result,sizeBytes,path,error");
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},Permanent,success,12,"C:\\a,b",$)")))
      << lines[1];
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(R"(^[^,]+,RecycleBin,failed,0,C:\\x,Shell delete failed \(code 5\)$)")))
      << lines[2];
}

// A line break inside a field would split the row and let the text after it pass as a row of its
// own. CR and LF therefore come out as U+000D and U+000A in angle brackets and the file keeps its
// two lines; the quotes are there for the commas.
TEST_F(Logging, ControlCharactersInDeletionRowsBecomeMarksAndQuotingStays) {
  IsolatedHome home;
  app::write_deletion_log("Permanent", false, 3, "C:\\x\x1b]0;owned\x07,y", "Gone\r\nfake,row");
  const auto lines = lines_of(read_file(home.data_dir() / "deletions.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      lines[1].ends_with(",Permanent,failed,3,\"C:\\x\u27e8U+001B\u27e9]0;owned\u27e8U+0007\u27e9,y\","
                         "\"Gone\u27e8U+000D\u27e9\u27e8U+000A\u27e9fake,row\""))
      << lines[1];
}

// The header depends on whether the file exists, not on whether it has content, so the row is the
// first line here.
TEST_F(Logging, ExistingEmptyDeletionLogGetsNoHeader) {
  IsolatedHome home;
  quillvane::test::write_file(home.data_dir() / "deletions.log", "");
  app::write_deletion_log("Permanent", true, 1, "p", "");
  const auto lines = lines_of(read_file(home.data_dir() / "deletions.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(",Permanent,success,1,p,"), std::string::npos);
}

TEST_F(Logging, ConfirmationRows) {
  IsolatedHome home;
  app::log_delete_confirmation("RecycleBin", std::nullopt);
  app::log_delete_confirmation("Permanent", std::string(400, 'a'));
  // The first 300 characters would be 299 letters and a tab; the field is to end at the letters,
  // without the tab or a mark for it.
  app::log_delete_confirmation("Permanent", std::string(299, 'b') + std::string(10, '\t'));
  std::string wide;
  // 310 characters in 620 bytes. The limit counts characters, so 300 of them, 600 bytes, are kept
  // and none is cut in half.
  for (int i = 0; i < 310; ++i) wide += "\xC3\xA9";  // é, two bytes each
  app::log_delete_confirmation("Permanent", wide);
  app::log_delete_confirmation("Permanent", std::string_view(""));
  const auto lines = lines_of(read_file(home.data_dir() / "deletions.log"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[1].find(",RecycleBinConfirmed,success,0,Confirmed in the delete dialog,"), std::string::npos);
  EXPECT_NE(lines[2].find(",PermanentConfirmed,success,0," + std::string(300, 'a') + ","), std::string::npos);
  EXPECT_EQ(lines[2].find(std::string(301, 'a')), std::string::npos);
  EXPECT_NE(lines[3].find("," + std::string(299, 'b') + ","), std::string::npos);
  EXPECT_EQ(lines[3].find('\t'), std::string::npos);
  std::string kept;
  for (int i = 0; i < 300; ++i) kept += "\xC3\xA9";
  EXPECT_NE(lines[4].find("," + kept + ","), std::string::npos);
  EXPECT_EQ(lines[4].find(kept + "\xC3\xA9"), std::string::npos);
  EXPECT_TRUE(lines[5].ends_with(",PermanentConfirmed,success,0,,"));
}

namespace {

// Writes 100 rows into a deletion log that lies on a full file system (a
// small tmpfs bound over the log's file); the child's standard error goes to
// `stderr_file`. Answers what the log then holds, or a skip reason.
quillvane::test::ChildRun rows_into_a_full_log(const IsolatedHome& home, const std::filesystem::path& stderr_file) {
  namespace fs = std::filesystem;
  const fs::path log = home.data_dir() / "deletions.log", disk = home.root() / "disk";
  // Creates the log before the mount, as the bind needs a file to cover, and gives it the header
  // and the row that whole_rows later adds to its count.
  app::write_deletion_log("Permanent", true, 1, "before", "");
  fs::create_directories(disk);
  return quillvane::test::in_mount_namespace([&]() -> std::string {
    if (!quillvane::test::tmpfs_mount(disk, "16k")) return quillvane::test::kMountRefused;
    quillvane::test::write_file(disk / "deletions.log", read_file(log));
    if (!quillvane::test::bind_mount(disk / "deletions.log", log)) return quillvane::test::kMountRefused;
    quillvane::test::fill_file_system(disk);
    const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(err, 2);
    for (int i = 0; i < 100; ++i)
      app::write_deletion_log("Permanent", true, 100 + i, "D:\\item " + std::to_string(i), "");
    // Has to be read before the unmount, which uncovers the original file without the new rows.
    const std::string text = read_file(log);
    quillvane::test::unmount(log);
    quillvane::test::unmount(disk);
    return text;
  });
}

// Rows 100 and up, whole: each line ends, each row has its six fields.
size_t whole_rows(const std::string& log) {
  EXPECT_EQ(log.back(), '\n');
  size_t n = 0;
  for (const auto& l : lines_of(log))
    if (std::regex_match(l, std::regex(R"(^[^,]+,Permanent,success,1\d\d,D:\\item \d+,$)"))) ++n;
  // A row cut short would be a line that does not fit the pattern, and the total would then exceed
  // n + 2.
  EXPECT_EQ(lines_of(log).size(), n + 2) << log;  // the header and the row before
  return n;
}

}  // namespace

TEST_F(Logging, ARowWrittenShortIsTakenBackAndReportedInTheApplicationLog) {
  IsolatedHome home;
  app::init_logging();
  quillvane::test::TempDir err;
  const auto run = rows_into_a_full_log(home, err.path() / "stderr");
  if (run.skipped || run.output == quillvane::test::kMountRefused) GTEST_SKIP() << run.output;
  const size_t written = whole_rows(run.output);
  EXPECT_LT(written, 100u);
  const std::string app_log = read_file(home.data_dir() / "quillvane.log");
  // Each row is either in the deletion log or reported here: with 40 rows written, 60 reports are
  // expected.
  EXPECT_EQ(quillvane::test::count_of(
                app_log, "] Could not write to the deletion log (No space left on device (os error 28)): "),
            100 - written);
  EXPECT_NE(app_log.find(",Permanent,success,199,D:\\item 99,\n"), std::string::npos);
  EXPECT_EQ(read_file(err.path() / "stderr"), "");
}

TEST_F(Logging, WhenTheApplicationLogFailsTooTheRowGoesToStandardError) {
  IsolatedHome home;  // no application log: init_logging has not run
  quillvane::test::TempDir err;
  const auto run = rows_into_a_full_log(home, err.path() / "stderr");
  if (run.skipped || run.output == quillvane::test::kMountRefused) GTEST_SKIP() << run.output;
  const size_t written = whole_rows(run.output);
  EXPECT_EQ(
      quillvane::test::count_of(read_file(err.path() / "stderr"), "quillvane: Could not write to the deletion log ("),
      100 - written);
}

// A fifo in place of a log: opened for appending, it waited for a reader,
// and so did start-up. Its lines are dropped as for a log that cannot be
// opened, and a deletion row goes where it goes then.
TEST_F(Logging, AFifoInPlaceOfALogTakesNoLineAndNeverWaits) {
  IsolatedHome home;
  const auto log = home.data_dir() / "quillvane.log", deletions = home.data_dir() / "deletions.log";
  auto log_and_delete = [] {
    app::init_logging();
    app::write_log("after the banner");
    app::write_deletion_log("Permanent", true, 1, "C:\\a", "");
  };
  quillvane::test::make_fifo(deletions);
  // Only the deletion log is a fifo in this round, so its row is expected in the ordinary
  // application log; in the second round both are.
  EXPECT_TRUE(quillvane::test::returns_without_a_peer({deletions}, log_and_delete));
  EXPECT_NE(read_file(log).find("] Could not write to the deletion log ("), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_fifo(deletions));

  // Lets init_logging run again as at a process start; the old log has to go because its name is
  // needed for the fifo.
  app::reset_logging_for_testing();
  std::filesystem::remove(log);
  quillvane::test::make_fifo(log);
  EXPECT_TRUE(quillvane::test::returns_without_a_peer({log, deletions}, log_and_delete));
  EXPECT_TRUE(std::filesystem::is_fifo(log));
  EXPECT_FALSE(std::filesystem::exists(log.string() + ".1"));
}

TEST(DataDirs, FallbacksFollowTheEnvironment) {
  quillvane::test::TempDir tmp;
  {
    quillvane::test::ScopedEnv a("XDG_DATA_HOME", std::nullopt), b("HOME", std::nullopt),
        c("TMPDIR", tmp.path().string()), d("XDG_CONFIG_HOME", std::nullopt);
    const auto private_dir = tmp.path() / ("quillvane-" + std::to_string(::geteuid())) / "Quillvane";
    EXPECT_EQ(app::local_data_dir(), private_dir);
    // Only the local folder falls back to the temporary folder; with neither HOME nor
    // XDG_CONFIG_HOME the roaming one has no place at all.
    EXPECT_FALSE(app::roaming_data_dir().has_value());
    EXPECT_TRUE(std::filesystem::is_directory(private_dir));
  }
  {
    quillvane::test::ScopedEnv a("XDG_DATA_HOME", std::nullopt), b("HOME", tmp.path().string()),
        d("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(app::local_data_dir(), tmp.path() / ".local/share/Quillvane");
    EXPECT_EQ(app::roaming_data_dir(), tmp.path() / ".config/Quillvane");
  }
}
