/*
 * Checks how a drive's duplicate report is kept on disk and how deleted paths are taken out of it.
 * Saves go through the real file under an isolated home, and loading gives either the whole report
 * or nothing, so damage shows up as an absent value. A save that is killed or runs out of space
 * must leave the earlier report readable. Pruning is tried first on reports in memory, where
 * groups and totals can be compared exactly, then once through the saved file. The small fixture
 * report is rebuilt for each use, since pruning changes it in place.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <chrono>
#include <csignal>

#include "duplicates/saved.hpp"
#include "records/msgpack.hpp"
#include "scanner/filters.hpp"
#include "support/random.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;

namespace {
// The name is what follows the last '/', so a backslash stays part of it: "C:/q\one" is named
// "q\one".
FileEntry f(const std::string& path, uint64_t size) {
  return make_file_entry(path, path.substr(path.rfind('/') + 1), size);
}

// The totals agree with the groups: 8192 + 100 = 8292 wasted, and 2 + 1 = 3 redundant files. The
// truncated flag is set so that a load or a prune that dropped it would show.
DuplicateReport report() {
  DuplicateReport r;
  r.groups.push_back({4096, 8192, {f("C:/data/a", 4096), f("C:/data/b", 4096), f("C:/data2/c", 4096)}});
  r.groups.push_back({100, 100, {f("C:/x/a", 100), f("C:/y/a", 100)}});
  r.total_wasted = 8292;
  r.redundant_files = 3;
  r.truncated = true;
  return r;
}
// A report whose file is several pages even compressed: names that do not repeat.
DuplicateReport large_report() {
  DuplicateReport r;
  test::Random random(1);
  for (int g = 0; g < 1000; ++g) {
    // Two files of 100 bytes waste 100, one copy being the one to keep. The report's totals stay
    // zero, as only its encoded size matters here.
    DuplicateGroup group{100, 100, {}};
    for (int k = 0; k < 2; ++k) group.files.push_back(f("C:/d/" + std::to_string(random.next()), 100));
    r.groups.push_back(std::move(group));
  }
  return r;
}
}  // namespace

TEST(SavedDuplicates, AKilledSaveOrAFullDiskLeavesThePreviousReport) {
  test::IsolatedHome home;
  const auto folder = home.data_dir() / "duplicates";
  ASSERT_TRUE(duplicates::save_saved_duplicates("C", 1, false, report()).ok());
  // The save runs in a forked child because the signal ends the whole process. If the child
  // survives, _exit leaves without running destructors or the remaining tests.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action kills the process in the
    // middle of the save, with no chance to clean up.
    rlimit limit{4096, 4096};  // killed once the file passes 4 KiB
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)duplicates::save_saved_duplicates("C", 2, false, large_report());
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This also proves that the large report really passes the limit: had it fitted into 4096 bytes,
  // the child would have exited normally and nothing would have been tested.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  auto loaded = duplicates::load_saved_duplicates("C");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->report, report());
  // The next save clears what the killed one left, once that is older than
  // another save's new file can be before it is locked.
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename() != "C.dupes")
      std::filesystem::last_write_time(e.path(),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  ASSERT_TRUE(duplicates::save_saved_duplicates("C", 1, false, report()).ok());
  // Only C.dupes may remain; a leftover of the killed save would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  // The small tmpfs hides the folder's earlier content, so a first report is saved again inside
  // it. The disk is filled only after that save, leaving no room for the second. Outcome,
  // surviving report and file count are joined into one string, which is compared at the end.
  const test::ChildRun run = test::in_mount_namespace([&]() -> std::string {
    if (!test::tmpfs_mount(folder, "64k")) return test::kMountRefused;
    if (!duplicates::save_saved_duplicates("C", 1, false, report()).ok()) return "first save failed";
    test::fill_file_system(folder);
    const Status st = duplicates::save_saved_duplicates("C", 2, false, large_report());
    auto kept = duplicates::load_saved_duplicates("C");
    std::string out = st.ok() ? "saved" : st.error();
    out += kept && kept->report == report() ? " kept" : " lost";
    out += " " + std::to_string(std::distance(std::filesystem::directory_iterator(folder), {}));
    test::unmount(folder);
    return out;
  });
  // Without the right to mount, the disk-full half can't run, so the test is skipped rather than
  // failed.
  if (run.skipped || run.output == test::kMountRefused) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.output, "No space left on device (os error 28) kept 2");  // the report and the filler
}

TEST(SavedDuplicates, SaveLoadAndKeys) {
  test::IsolatedHome home;
  EXPECT_FALSE(duplicates::load_saved_duplicates("C"));
  // Saving and loading bring the drive to the same key: spaces and the colon are dropped and the
  // letter is put in upper case, so " c: " is stored as C.dupes.
  ASSERT_TRUE(duplicates::save_saved_duplicates(" c: ", 10, true, report()).ok());
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "duplicates" / "C.dupes"));
  for (const char* drive : {"c", "c:", " C "}) {
    auto loaded = duplicates::load_saved_duplicates(drive);
    ASSERT_TRUE(loaded) << drive;
    EXPECT_EQ(loaded->report, report());
    EXPECT_EQ(loaded->min_size, 10u);
    EXPECT_TRUE(loaded->include_system);
  }
  EXPECT_EQ(duplicates::save_saved_duplicates("1", 0, false, {}).error(), "Invalid drive letter: 1");
  EXPECT_FALSE(duplicates::duplicates_file_path("cd"));
  // Damaged content reads as no report and stays in place.
  test::write_file(home.data_dir() / "duplicates" / "D.dupes", "");
  EXPECT_FALSE(duplicates::load_saved_duplicates("D"));
  test::write_file(home.data_dir() / "duplicates" / "D.dupes", "garbage");
  EXPECT_FALSE(duplicates::load_saved_duplicates("D"));
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "duplicates" / "D.dupes"));
}

// A report's frame ends with its content's checksum: a changed byte is no
// report, and a file written before, without one, still loads.
TEST(SavedDuplicates, AChangedByteIsNoReportAndReportsWithoutAChecksumLoad) {
  test::IsolatedHome home;
  const auto path = home.data_dir() / "duplicates" / "C.dupes";
  ASSERT_TRUE(duplicates::save_saved_duplicates("C", 10, true, report()).ok());
  const std::string saved = test::read_file(path);
  ASSERT_GT(saved.size(), 8u);
  // A zstd frame starts with a four-byte magic number, so index 4 is the frame header descriptor.
  ASSERT_NE(saved[4] & 0x04, 0);  // the descriptor's checksum bit
  // One change falls in the middle of the frame, the other in its last byte, which belongs to the
  // checksum itself.
  for (const size_t at : {saved.size() / 2, saved.size() - 1}) {
    std::string changed = saved;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    test::write_file(path, changed);
    EXPECT_FALSE(duplicates::load_saved_duplicates("C")) << at;
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  std::string encoded;
  records::MsgpackEncoder encoder(encoded);
  ASSERT_TRUE(records::write_saved_duplicates_msgpack({10, report(), true}, encoder).ok());
  // ZSTD_compressBound gives room for the worst case, and the buffer is then cut to the length
  // actually written. The one-shot ZSTD_compress adds no checksum, which the check of the
  // descriptor bit confirms.
  std::string old(ZSTD_compressBound(encoded.size()), '\0');
  old.resize(ZSTD_compress(old.data(), old.size(), encoded.data(), encoded.size(), 3));
  ASSERT_EQ(old[4] & 0x04, 0);
  test::write_file(path, old);
  auto loaded = duplicates::load_saved_duplicates("C");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->report, report());
}

TEST(SavedDuplicates, PruneRules) {
  DuplicateReport r = report();
  // A path with backslashes finds the record written with '/'. Two files of 4096 bytes remain, so
  // the group wastes 4096 and one redundant file fewer is counted: 3 - 1 = 2.
  duplicates::prune_duplicate_report(r, {"C:\\data\\a"});
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].files.size(), 2u);
  EXPECT_EQ(r.groups[0].wasted, 4096u);
  EXPECT_EQ(r.total_wasted, 8292u - 4096u);
  EXPECT_EQ(r.redundant_files, 2u);
  EXPECT_TRUE(r.truncated);

  r = report();
  // Both a and b go, and c alone is no group, so the group leaves with all its 8192 wasted bytes
  // and two redundant files: 8292 - 8192 = 100 and 3 - 2 = 1.
  duplicates::prune_duplicate_report(r, {"C:/data/"});  // a folder; data2 is a sibling
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].size, 100u);
  EXPECT_EQ(r.total_wasted, 100u);
  EXPECT_EQ(r.redundant_files, 1u);

  r = report();
  // Totals smaller than what is removed must stop at zero: taking 100 from 10, or 1 from 0, would
  // wrap round in unsigned arithmetic.
  r.total_wasted = 10;
  r.redundant_files = 0;
  duplicates::prune_duplicate_report(r, {"C:/x/a"});
  EXPECT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.total_wasted, 0u);
  EXPECT_EQ(r.redundant_files, 0u);
}

TEST(SavedDuplicates, PruneKeepsTheLiveGroupsOfTwinsByCaseAndByBackslash) {
  // Twins on a file system where case counts and a name may hold a backslash.
  const auto twins = [] {
    // Each group has two files, so losing either one drops it, and its size serves as its label in
    // the cases below.
    DuplicateReport r;
    r.groups.push_back({10, 10, {f("C:/q/one", 10), f("C:/q/two", 10)}});
    r.groups.push_back({20, 20, {f("C:/q\\one", 20), f("C:/z/q1", 20)}});
    r.groups.push_back({30, 30, {f("C:/b/p.txt", 30), f("C:/z/p1", 30)}});
    r.groups.push_back({40, 40, {f("C:/b/P.txt", 40), f("C:/z/p2", 40)}});
    r.total_wasted = 100;
    r.redundant_files = 4;
    return r;
  };
  struct Case {
    std::vector<std::string> deleted;
    // When false, a path the report doesn't hold as given is also tried with '/' for each
    // backslash, so "C:\q\one" removes group 10. When true, it is matched only as given and
    // removes nothing. "C:/q\one" is in the report as it stands, so group 20 goes and group 10
    // stays either way.
    bool forms_final;
    std::vector<uint64_t> kept;  // sizes of the groups left
  };
  const Case cases[] = {
      {{"C:/q\\one", "C:/b/P.txt"}, false, {10, 30}},
      {{"C:/q\\one", "C:/b/P.txt"}, true, {10, 30}},
      {{"C:\\q\\one"}, false, {20, 30, 40}},     // named in the report only with '/'
      {{"C:\\q\\one"}, true, {10, 20, 30, 40}},  // the tree said it names something as given
      {{"C:/q"}, false, {20, 30, 40}},           // a folder: C:/q\one is not inside it
      {{"C:/B"}, false, {10, 20, 30, 40}},
      {{}, false, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    DuplicateReport r = twins();
    duplicates::prune_duplicate_report(r, c.deleted, c.forms_final);
    std::vector<uint64_t> kept;
    for (const auto& g : r.groups) kept.push_back(g.size);
    EXPECT_EQ(kept, c.kept) << (c.deleted.empty() ? "" : c.deleted[0]) << c.forms_final;
  }
}

TEST(SavedDuplicates, PruneSavedFile) {
  test::IsolatedHome home;
  // With nothing saved, pruning must not create a file.
  duplicates::prune_saved_duplicates("C", {"C:/x"});
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "duplicates" / "C.dupes"));
  ASSERT_TRUE(duplicates::save_saved_duplicates("C", 1, false, report()).ok());
  // Group 100 loses one of its two files and disappears, while the rewritten file keeps the
  // settings of the original search.
  duplicates::prune_saved_duplicates("c:", {"C:/y/a"});
  auto loaded = duplicates::load_saved_duplicates("C");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->report.groups.size(), 1u);
  EXPECT_EQ(loaded->min_size, 1u);
  duplicates::remove_saved_duplicates("C");
  EXPECT_FALSE(duplicates::load_saved_duplicates("C"));
}
