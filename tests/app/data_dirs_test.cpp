// The local data folder when the user's own folders are not known: this
// user's private folder in the temporary folder, or none at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

#include "app/data_dirs.hpp"
#include "app/logging.hpp"
#include "platform/files.hpp"
#include "support/testing.hpp"

using namespace quillvane;
namespace fs = std::filesystem;

namespace {

// Neither XDG_DATA_HOME nor HOME: a service, `env -i`, some sandboxes.
struct NoHome {
  // Comes before the variables because the members are built in this order and TMPDIR's value is
  // taken from its path.
  test::TempDir tmp;
  test::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  test::ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  test::ScopedEnv home{"HOME", std::nullopt};
  fs::path user_dir() const { return tmp.path() / ("quillvane-" + std::to_string(::geteuid())); }
};

bool private_folder(const fs::path& p) {
  struct stat st {};
  // lstat looks at the name itself, so a link to a private folder does not pass. The mask keeps
  // the setuid, setgid and sticky bits too, so a mode of 01700 fails as 0755 does.
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == 0700;
}

}  // namespace

// The folder has two levels, one named for the user and `Quillvane` inside it, and both have to be
// closed to others, not just the inner one.
TEST(LocalDataDir, WithoutAHomeItIsThisUsersPrivateTemporaryFolder) {
  NoHome env;
  const fs::path dir = app::local_data_dir();
  EXPECT_EQ(dir, env.user_dir() / "Quillvane");
  EXPECT_TRUE(private_folder(env.user_dir()));
  EXPECT_TRUE(private_folder(dir));
  EXPECT_EQ(platform::write_file_atomic((dir / "probe").string(), "x"), std::nullopt);
  // Opened up by the user since: closed again, and still used.
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(app::local_data_dir(), dir);
  EXPECT_TRUE(private_folder(dir));
  // A relative TMPDIR is no temporary folder.
  test::ScopedEnv relative("TMPDIR", "relative/tmp");
  // Expects the answer under /tmp itself, outside this test's own folder: the inner override hides
  // the absolute TMPDIR until the test ends.
  EXPECT_EQ(app::local_data_dir(), fs::path("/tmp/quillvane-" + std::to_string(::geteuid())) / "Quillvane");
}

// Each case plants something where the folder belongs before local_data_dir is asked. The promise
// has two halves: the caller still gets a path, and the writes tried below that path fail without
// leaving a trace in the planted place.
TEST(LocalDataDir, AFolderOrLinkSomeoneElsePutThereTakesNoWrite) {
  struct Case {
    const char* what;
    std::function<void(const NoHome&, const fs::path& elsewhere)> plant;
  };
  const Case cases[] = {
      {"another user's open folder",
       [](const NoHome& env, const fs::path&) {
         fs::create_directory(env.user_dir());
         fs::create_directory(env.user_dir() / "Quillvane");
         for (const fs::path& p : {env.user_dir(), env.user_dir() / "Quillvane"}) {
           ::chmod(p.c_str(), 0777);
           ASSERT_EQ(::chown(p.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0) << "needs root";
         }
       }},
      {"a link to another folder",
       [](const NoHome& env, const fs::path& elsewhere) {
         // Gives the link a real folder to lead to, so a write that followed it would succeed and
         // be seen.
         fs::create_directory(elsewhere / "Quillvane");
         fs::create_directory_symlink(elsewhere, env.user_dir());
       }},
      {"a link inside the private folder",
       [](const NoHome& env, const fs::path& elsewhere) {
         fs::create_directory(env.user_dir());
         ::chmod(env.user_dir().c_str(), 0700);
         // Here the outer folder is in order and only the inner name is a link, so checking the
         // outer one alone would not be enough.
         fs::create_directory_symlink(elsewhere, env.user_dir() / "Quillvane");
       }},
      {"another user's folder inside the private folder",
       [](const NoHome& env, const fs::path&) {
         fs::create_directory(env.user_dir());
         fs::create_directory(env.user_dir() / "Quillvane");
         ::chmod((env.user_dir() / "Quillvane").c_str(), 0777);
         ASSERT_EQ(::chown((env.user_dir() / "Quillvane").c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0)
             << "needs root";
       }},
      {"a file", [](const NoHome& env, const fs::path&) { test::write_file(env.user_dir(), "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a folder away takes root. The cases that do so are picked by their description, so a
    // new or reworded one that uses chown must keep "another user's" in its text.
    if (std::string(c.what).find("another user's") != std::string::npos && ::geteuid() != 0) continue;
    NoHome env;
    test::TempDir elsewhere;
    c.plant(env, elsewhere.path());
    // Still a path, never a failure; nothing written there lands anywhere.
    const fs::path dir = app::local_data_dir();
    EXPECT_FALSE(dir.empty());
    // The answers read differently: make_dirs and append_whole return true for success,
    // write_file_atomic returns an error or nothing.
    EXPECT_FALSE(platform::make_dirs((dir / "snapshots").string()));
    EXPECT_NE(platform::write_file_atomic((dir / "C.snapshot").string(), "drive"), std::nullopt);
    EXPECT_FALSE(platform::append_whole((dir / "quillvane.log").string(), "line\n"));
    for (const fs::path& planted : {env.user_dir() / "Quillvane", elsewhere.path() / "Quillvane"})
      EXPECT_TRUE(!fs::is_directory(planted) || fs::is_empty(planted)) << planted;
    // The case with the link to another folder made `Quillvane` here itself; a different name
    // would have been written through a link.
    for (const auto& e : fs::directory_iterator(elsewhere.path())) EXPECT_EQ(e.path().filename(), "Quillvane");
  }
}

// Opened up once (by the user, or by an umask), the folder may hold what
// others planted meanwhile. Closed again it is used, but below it nothing is
// reached through a link: every call its users make fails on the planted
// links and leaves their targets as they were, and works once they are gone.
TEST(LocalDataDir, LinksPlantedWhileItStoodOpenAreNeverFollowed) {
  NoHome env;
  test::TempDir elsewhere;
  const fs::path dir = env.user_dir() / "Quillvane";
  fs::create_directories(dir);
  for (const fs::path& p : {env.user_dir(), dir}) ::chmod(p.c_str(), 0777);
  const fs::path stale_name = "C.snapshot.tmp-0123456789abcdef";
  // The links lead to files with known text, so a target overwritten, emptied or removed shows up
  // in the comparison below.
  for (const char* name : {"C.snapshot", "C.dupes", "log"}) test::write_file(elsewhere.path() / name, "theirs");
  // Two links stand in the middle of the paths used below and two at their end; both positions
  // have to be refused.
  fs::create_directory_symlink(elsewhere.path(), dir / "snapshots");
  fs::create_directory_symlink(elsewhere.path(), dir / "duplicates");
  fs::create_symlink(elsewhere.path() / "log", dir / "quillvane.log");
  fs::create_symlink(elsewhere.path() / "log", dir / "deletions.log");
  ASSERT_EQ(app::local_data_dir(), dir);
  EXPECT_TRUE(private_folder(env.user_dir()));
  EXPECT_TRUE(private_folder(dir));

  const std::string snapshot = (dir / "snapshots" / "C.snapshot").string();
  const std::string report = (dir / "duplicates" / "C.dupes").string();
  const std::string log = (dir / "quillvane.log").string();
  struct Call {
    const char* what;
    std::function<bool()> run;
  };
  // One table serves both rounds: `run` answers true only when the operation worked, so the first
  // round wants false throughout and the second true. The order matters in the second, where the
  // folder is made before a snapshot is saved, and the snapshot is saved before it is read.
  const Call calls[] = {
      {"make the snapshots folder", [&] { return platform::make_dirs((dir / "snapshots").string()); }},
      {"save a snapshot", [&] { return !platform::write_file_atomic(snapshot, "ours"); }},
      {"read it whole",
       [&] {
         std::string text;
         return !platform::read_file_whole(snapshot, text, nullptr, UINT64_MAX, true) && text == "ours";
       }},
      {"read it a piece at a time", [&] { return !platform::FileReader().open(snapshot); }},
      {"remove a killed save's file",
       [&] {
         const fs::path stale = dir / "snapshots" / stale_name;
         // In the first round this plain write does go through the link and lands in `elsewhere`,
         // which is why the checks below list the stale name among the files there.
         test::write_file(stale, "theirs");
         fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(2));
         platform::remove_stale_temporaries(snapshot);
         return !fs::exists(stale);
       }},
      {"make the reports folder", [&] { return platform::make_dirs((dir / "duplicates").string()); }},
      {"save a report", [&] { return !platform::write_file_atomic(report, "ours"); }},
      {"remove it", [&] { return platform::remove_file(report); }},
      {"append to the log", [&] { return platform::append_whole_rolling(log, "line\n", 1 << 20, log + ".1"); }},
      {"roll the log over", [&] { return platform::append_whole_rolling(log, "line\n", 1, log + ".1"); }},
      {"append a deletion row",
       [&] { return !platform::append_whole_or_nothing((dir / "deletions.log").string(), "row\n"); }},
      {"write both logs as the program does",
       [&] {
         // The resets on both sides let init_logging start afresh in each round and leave no log
         // path set for what follows.
         app::reset_logging_for_testing();
         app::init_logging();
         app::write_log("through the logs");
         app::write_deletion_log("Permanent", true, 1, "C:\\a", "");
         app::reset_logging_for_testing();
         return test::read_file(log).find("through the logs") != std::string::npos &&
                test::read_file(dir / "deletions.log").find("C:\\a") != std::string::npos;
       }},
  };
  for (const Call& c : calls) EXPECT_FALSE(c.run()) << c.what;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(elsewhere.path())) {
    names.insert(e.path().filename());
    if (e.path().filename() != stale_name) {
      EXPECT_EQ(test::read_file(e.path()), "theirs") << e.path();
    }
  }
  // Comparing the whole set catches a file that appeared as well as one that vanished.
  EXPECT_EQ(names, (std::set<std::string>{"C.snapshot", "C.dupes", "log", stale_name}));

  // Removes the links themselves; what they point to stays.
  for (const char* name : {"snapshots", "duplicates", "quillvane.log", "deletions.log"}) fs::remove(dir / name);
  for (const Call& c : calls) EXPECT_TRUE(c.run()) << c.what;
}
