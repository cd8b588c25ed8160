// Several processes of the program saving into one data folder: each
// save's clean-up of killed saves' files leaves the others' new files alone.
// The private fallback folder once opened to others: what they planted there
// takes no save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "duplicates/saved.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "snapshots/snapshot.hpp"
#include "support/testing.hpp"

using namespace quillvane;

namespace {

// Gives a root with n one-byte files and a matching file_count, so scans built with different n
// can be told apart by their content.
records::ScanResult small_scan(int n) {
  records::ScanResult r;
  r.root = records::make_folder_entry("C:/", "C:/");
  for (int i = 0; i < n; ++i)
    r.root.children.emplace_back(scanner::make_file_entry("C:/f" + std::to_string(i), "f" + std::to_string(i), 1));
  r.root.file_count = static_cast<uint64_t>(n);
  return r;
}

}  // namespace

TEST(SharedDataFolder, ConcurrentSavesOfOneDriveAllSucceed) {
  test::IsolatedHome home;
  constexpr int kProcesses = 3, kThreads = 2, kSaves = 100;
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The fork comes before this test starts any thread; the threads are made inside each child,
    // because a fork copies only the calling thread.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      std::atomic<int> failed{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          // The two threads of a process save different scans, of one and two files, so their
          // saves compete with unlike content.
          const records::ScanResult scan = small_scan(1 + t);
          for (int i = 0; i < kSaves; ++i) {
            const Status st = snapshots::save_snapshot_file("C", scan);
            if (st.ok()) continue;
            const std::string line = st.error() + "\n";
            // The increment returns the old value, so exactly one thread of a process sees 0 and
            // writes its error; later failures only raise the count that sets the exit status.
            if (failed++ == 0) (void)!::write(report[1], line.data(), line.size());
          }
        });
      // The threads use `failed` by reference and so must end first. Leaving through _exit then
      // skips destructors, so the child does not run the one of its copy of `home` while others
      // still save.
      for (auto& t : threads) t.join();
      ::_exit(failed.load() == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(report[1]);
  std::string first_failure;
  char buf[512];
  // The read gives 0 only once all copies of the write end are closed: the parent's own above, and
  // the children's when they exit.
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) first_failure.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << first_failure;
  }
  EXPECT_EQ(first_failure, "");
  auto loaded = snapshots::load_snapshot_file("C");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  // Nothing is left behind by saves that all ended.
  for (const auto& e : std::filesystem::directory_iterator(home.data_dir() / "snapshots"))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(SharedDataFolder, LinksPlantedInTheOpenedFallbackFolderTakeNoSaveAndGiveNoLoad) {
  const records::ScanResult scan = small_scan(2);
  test::TempDir elsewhere;
  {
    // What was planted: files that load, where the links lead.
    test::IsolatedHome home;
    ASSERT_TRUE(snapshots::save_snapshot_file("C", scan).ok());
    ASSERT_TRUE(duplicates::save_saved_duplicates("C", 1, false, {}).ok());
    for (const char* folder : {"snapshots", "duplicates"})
      for (const auto& e : std::filesystem::directory_iterator(home.data_dir() / folder))
        std::filesystem::copy_file(e.path(), elsewhere.path() / e.path().filename());
  }
  test::TempDir tmp;
  // An empty optional leaves the variable unset, so with neither data folder nor home known the
  // fallback under TMPDIR is what remains.
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string()), data("XDG_DATA_HOME", std::nullopt),
      home("HOME", std::nullopt);
  const auto dir = tmp.path() / ("quillvane-" + std::to_string(::geteuid())) / "Quillvane";
  std::filesystem::create_directories(dir);
  // The modes are set by chmod because those given at creation are cut down by the umask.
  for (const auto& p : {dir.parent_path(), dir}) ::chmod(p.c_str(), 0777);
  for (const char* folder : {"snapshots", "duplicates"})
    std::filesystem::create_directory_symlink(elsewhere.path(), dir / folder);
  // Maps each file's name to its content, so comparing two results shows a file added, removed or
  // changed.
  const auto planted = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(elsewhere.path()))
      files[e.path().filename()] = test::read_file(e.path());
    return files;
  };
  const auto before = planted();
  // Two files come from the snapshot save, its data and its meta, and one from the duplicates
  // save.
  ASSERT_EQ(before.size(), 3u);

  EXPECT_FALSE(snapshots::save_snapshot_file("C", scan).ok());
  EXPECT_FALSE(duplicates::save_saved_duplicates("C", 1, false, {}).ok());
  const auto loaded = snapshots::load_snapshot_file("C");
  // A load may refuse with an error or report that there is no snapshot; only handing out the
  // planted one fails.
  EXPECT_TRUE(!loaded.ok() || !loaded->has_value());
  EXPECT_FALSE(snapshots::read_snapshot_meta("C"));
  EXPECT_FALSE(duplicates::load_saved_duplicates("C"));
  // This returns nothing to check; the comparison below shows whether it deleted through the link.
  duplicates::remove_saved_duplicates("C");
  EXPECT_EQ(planted(), before);
}
