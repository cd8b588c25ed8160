// Moving to the trash by descriptor: the freedesktop layout, which trash
// serves an item, trash folders that are refused, and a folder swapped for a
// link while items are being moved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "deletion/delete.hpp"
#include "deletion/delete_item.hpp"
#include "deletion/delete_support.hpp"
#include "platform/fs_at.hpp"
#include "platform/trash.hpp"

using namespace quillvane;
using namespace quillvane::test;

namespace {

// Used with regex_match, so the whole file has to fit: header, one Path line, one DeletionDate
// line and nothing after. Group 1 is the path still percent-encoded, as it was written.
const std::regex kInfo(R"(\[Trash Info\]\nPath=([^\n]*)\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)");

// The Path= line of a trash entry, or "" when the entry is not well formed.
std::string info_path(const fs::path& info) {
  std::smatch m;
  const std::string text = read_file(info);
  return std::regex_match(text, m, kInfo) ? m[1].str() : "";
}

// Trashes one path and folds the outcome into text: "ok" when no error is set, otherwise the error
// message. Plain text can be compared directly and can also be joined into the output of a child
// run.
std::string trash_one(const std::string& path) {
  const auto r = deletion::delete_paths(app::AppHandle{}, {path}, false);
  return r.outcomes.at(0).error.value_or("ok");
}

// The home trash is wiped on both sides of each test because the expected names depend on what
// already lies in it: a leftover same.txt would push the first item to same.2.txt.
class TrashTest : public DeletionTest {
 protected:
  void SetUp() override {
    DeletionTest::SetUp();
    fs::remove_all(home_trash());
  }
  void TearDown() override {
    fs::remove_all(home_trash());
    DeletionTest::TearDown();
  }
};

}  // namespace

TEST_F(TrashTest, EntriesAreWrittenFirstAndTakenNamesGetANumber) {
  // The sizes all differ, so a file found later under a numbered name can be told from the one
  // that already held the plain name.
  make_file(d_ / "a b%é.txt", 3);
  make_file(d_ / "one/same.txt", 1);
  make_file(d_ / "two/same.txt", 2);
  make_file(d_ / "three/same.txt", 4);
  make_file(d_ / "stale", 5);
  make_file(d_ / "noext", 6);
  // An entry left without its item, and an item left without its entry:
  // neither is overwritten.
  make_file(home_trash() / "info/stale.trashinfo", 7);
  make_file(home_trash() / "files/noext", 8);

  // The order matters: the three same.txt items take their names in the order they are trashed.
  for (const char* p :
       {"D:/a b%é.txt", "D:/one/same.txt", "D:/two/same.txt", "D:/three/same.txt", "D:/stale", "D:/noext"})
    EXPECT_EQ(trash_one(p), "ok") << p;

  const fs::path files = home_trash() / "files", info = home_trash() / "info";
  // The entry holds the absolute path with its bytes escaped: the space becomes %20, the percent
  // sign %25, and é its two UTF-8 bytes %C3%A9. The entry's own file name stays unescaped.
  EXPECT_EQ(info_path(info / "a b%é.txt.trashinfo"), d_.string() + "/a%20b%25%C3%A9.txt");
  // Numbering starts at 2 and goes before the extension. A name without one, such as stale, gets
  // it at the end: stale.2.
  const std::pair<const char*, std::string> same[] = {
      {"same.txt", "one"}, {"same.2.txt", "two"}, {"same.3.txt", "three"}};
  for (const auto& [name, folder] : same) {
    EXPECT_EQ(info_path(info / (std::string(name) + ".trashinfo")), d_.string() + "/" + folder + "/same.txt");
    EXPECT_TRUE(fs::exists(files / name));
  }
  // The 7-byte entry is the old one, untouched. An entry alone is enough to make the name count as
  // taken, so the 5-byte item goes to stale.2.
  EXPECT_EQ(fs::file_size(info / "stale.trashinfo"), 7u);
  EXPECT_EQ(fs::file_size(files / "stale.2"), 5u);
  EXPECT_EQ(fs::file_size(files / "noext"), 8u);
  EXPECT_EQ(fs::file_size(files / "noext.2"), 6u);
  EXPECT_FALSE(fs::exists(info / "noext.trashinfo"));  // taken back when the name was taken
  EXPECT_EQ(info_path(info / "noext.2.trashinfo"), d_.string() + "/noext");
}

TEST_F(TrashTest, AHomeTrashThatIsALinkOrNotOursIsNeverUsed) {
  make_file(d_ / "a.txt", 3);
  make_file(e_ / "elsewhere/keep", 1);
  fs::create_directory_symlink(e_ / "elsewhere", home_trash());
  EXPECT_EQ(trash_one("D:/a.txt"), "Shell delete failed (code 40)");  // ELOOP
  // Removes the link only. Its target stays, so the check for a files folder in it still means
  // something.
  fs::remove(home_trash());
  // Both subfolders are present, which leaves the owner as the reason for the refusal.
  fs::create_directories(home_trash() / "files");
  fs::create_directories(home_trash() / "info");
  ASSERT_EQ(::chown(home_trash().c_str(), 4242, 4242), 0);
  // For a process running as 4242 the folder would be its own, and no refusal could be expected.
  if (::geteuid() == 4242) GTEST_SKIP() << "runs as the other user";
  EXPECT_EQ(trash_one("D:/a.txt"), "Shell delete failed (code 1)");  // EPERM
  // Checked after both refusals: the item is still in place with its 3 bytes, and nothing was
  // written through the link or into the foreign trash.
  EXPECT_EQ(fs::file_size(d_ / "a.txt"), 3u);
  EXPECT_FALSE(fs::exists(e_ / "elsewhere/files"));
  EXPECT_TRUE(fs::is_empty(home_trash() / "files"));
  EXPECT_TRUE(fs::is_empty(home_trash() / "info"));
}

TEST_F(TrashTest, OtherFileSystemsUseTheirTopFolderTrash) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount and to make folders of another owner";
  const std::string uid = std::to_string(::geteuid());
  // The cases run in a child with its own mounts, and each adds one line to a string. The parent
  // compares that string as a whole, so a failure shows the results of all cases together.
  const ChildRun run = in_mount_namespace([&]() -> std::string {
    platform::allow_trash_on_ram_disks_for_testing(true);
    std::string out;
    struct Case {
      const char* what;
      std::function<void()> prepare;
      fs::path expect;  // where the item lands, under the top folder; empty when refused
    };
    // The test runs only as root, so this is .Trash-0, a folder directly under the mount's top
    // folder.
    const fs::path own = ".Trash-" + uid;
    const std::vector<Case> cases = {
        {"no .Trash", [] {}, own},
        {"a sticky .Trash",
         [&] {
           // The mode is set in a second step because create_directories gives no sticky bit. The
           // case after this one leaves that step out, and the item lands in .Trash-0 instead of
           // .Trash/0.
           fs::create_directories(t_ / ".Trash");
           fs::permissions(t_ / ".Trash", fs::perms(01777));
         },
         fs::path(".Trash") / uid},
        {"a .Trash without the sticky bit", [&] { fs::create_directories(t_ / ".Trash"); }, own},
        {"a .Trash that is a link to a sticky folder",
         [&] {
           // The link's target would pass as a sticky folder, so being a link is what rules .Trash
           // out here. The target is relative and resolves inside the mount.
           fs::create_directories(t_ / "shared");
           fs::permissions(t_ / "shared", fs::perms(01777));
           fs::create_directory_symlink("shared", t_ / ".Trash");
         },
         own},
        {"a .Trash-uid that is a link", [&] { fs::create_directory_symlink("elsewhere", t_ / own); }, {}},
        {"a .Trash-uid of another user",
         [&] {
           // Chown comes last, once the folder has its content. The odd cast only silences the
           // warning about an ignored result.
           fs::create_directories(t_ / own / "files");
           (void)!::chown((t_ / own).c_str(), 4242, 4242);
         },
         {}},
    };
    for (const Case& c : cases) {
      // Each case gets a fresh tmpfs, so folders made for one cannot affect the next. A refused
      // mount ends the run with a marker that the parent turns into a skip.
      if (!tmpfs_mount(t_)) return kMountRefused;
      make_file(t_ / "sub/x y.txt", 4);
      // Has to exist before prepare runs, since one case links to it. It must still be empty after
      // the refusal.
      fs::create_directories(t_ / "elsewhere");
      c.prepare();
      const std::string result = trash_one("T:/sub/x y.txt");
      out += std::string(c.what) + ": " + result;
      if (!c.expect.empty()) {
        out += fs::exists(t_ / c.expect / "files/x y.txt") ? " moved" : " missing";
        // On another file system the path is relative to its top folder, so sub/x%20y.txt is
        // expected, unlike the absolute path in the home trash.
        out += " Path=" + info_path(t_ / c.expect / "info/x y.txt.trashinfo");
        out += " mode " + std::to_string(static_cast<unsigned>(fs::status(t_ / c.expect).permissions()));
      } else {
        out += fs::exists(t_ / "sub/x y.txt") ? " kept" : " gone";
        out += fs::is_empty(t_ / "elsewhere") ? "" : " wrote elsewhere";
      }
      out += "\n";
      unmount(t_);
    }
    platform::allow_trash_on_ram_disks_for_testing(false);
    return out;
  });
  if (run.skipped || run.output == kMountRefused) GTEST_SKIP() << run.output;
  // The mode is compared as a decimal number: owner_all is octal 0700, printed as 448. The same
  // mode is expected of .Trash-0 and of the 0 folder inside a sticky .Trash.
  const std::string owner_only = std::to_string(static_cast<unsigned>(fs::perms::owner_all));
  EXPECT_EQ(run.output, "no .Trash: ok moved Path=sub/x%20y.txt mode " + owner_only +
                            "\n"
                            "a sticky .Trash: ok moved Path=sub/x%20y.txt mode " +
                            owner_only +
                            "\n"
                            "a .Trash without the sticky bit: ok moved Path=sub/x%20y.txt mode " +
                            owner_only +
                            "\n"
                            "a .Trash that is a link to a sticky folder: ok moved Path=sub/x%20y.txt mode " +
                            owner_only +
                            "\n"
                            "a .Trash-uid that is a link: Shell delete failed (code 40) kept\n"
                            "a .Trash-uid of another user: Shell delete failed (code 1) kept\n");
}

TEST_F(TrashTest, AnItemOnAnotherMountOfTheHomeDeviceFailsAndStays) {
  // T is a bind mount of a folder on the home's device: its trash is the home
  // trash, which a rename cannot reach across mounts.
  make_file(e_ / "src/f.txt", 5);
  const ChildRun run = in_mount_namespace([&]() -> std::string {
    // A bind mount reports the same device number as its source, so comparing devices cannot tell
    // the two apart. The rename still fails, because the kernel refuses to rename between mounts
    // even within one file system.
    if (!bind_mount(e_ / "src", t_)) return kMountRefused;
    std::string out = trash_one("T:/f.txt");
    out += fs::exists(t_ / "f.txt") ? " kept" : " gone";
    unmount(t_);
    return out;
  });
  if (run.skipped || run.output == kMountRefused) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.output, "Shell delete failed (code 18) kept");  // EXDEV
}

TEST_F(TrashTest, AFolderSwappedForALinkCannotRedirectTheMove) {
  // D:/dir/sub turns into a link to E:/outside, whose files bear the same
  // names: first at the moment of the move, then by a thread that swaps it
  // back and forth while items are trashed one by one, for at most two
  // seconds. No outside file may move.
  const int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    // Both folders hold the same names, so the content is what shows where a trashed file came
    // from.
    write_file(d_ / "dir/sub" / ("f" + std::to_string(i)), "in");
    write_file(e_ / "outside" / ("f" + std::to_string(i)), "out");
  }
  auto outside_intact = [&] {
    for (int i = 0; i < kFiles; ++i)
      if (!fs::exists(e_ / "outside" / ("f" + std::to_string(i)))) return false;
    return true;
  };
  // Counts trashed files with the outside content; each comparison adds 0 or 1. It complements
  // outside_intact, which only looks for missing names.
  auto trashed_outside = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(home_trash() / "files")) n += read_file(e.path()) == "out";
    return n;
  };
  // Swaps the folder at the moment of the move, when a lookup of the path would lead outside. The
  // symlink test makes the swap happen once, and returning 0 lets the call go on.
  platform::set_fs_hook_for_testing([&](std::string_view call, std::string_view) {
    if (call == "trash" && !fs::is_symlink(d_ / "dir/sub")) {
      fs::rename(d_ / "dir/sub", d_ / "dir/stash");
      fs::create_directory_symlink(e_ / "outside", d_ / "dir/sub");
    }
    return 0;
  });
  EXPECT_EQ(trash_one("D:/dir/sub/f0"), "ok");
  // Cleared before the second part, where the thread does the swapping and the hook would
  // interfere with it.
  platform::set_fs_hook_for_testing(nullptr);
  EXPECT_TRUE(outside_intact());
  EXPECT_FALSE(fs::exists(d_ / "dir/stash/f0"));  // the folder that was checked gave its file
  EXPECT_EQ(trashed_outside(), 0);

  // Drops the link and puts the real folder back, which is the state the thread's loop starts
  // from.
  fs::remove(d_ / "dir/sub");
  fs::rename(d_ / "dir/stash", d_ / "dir/sub");
  std::atomic<bool> done{false};
  // Each round shows the link for about 200 microseconds, then the real folder for as long. The
  // error_code overloads matter: an exception leaving a thread ends the process. The flag is read
  // only between rounds, so the loop does not stop halfway through a swap.
  std::thread swapper([&] {
    while (!done) {
      std::error_code ec;
      fs::rename(d_ / "dir/sub", d_ / "dir/stash", ec);
      fs::create_directory_symlink(e_ / "outside", d_ / "dir/sub", ec);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      fs::remove(d_ / "dir/sub", ec);
      fs::rename(d_ / "dir/stash", d_ / "dir/sub", ec);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int moved = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Starts at 1 because f0 was already trashed in the first part.
  for (int i = 1; i < kFiles && std::chrono::steady_clock::now() < until; ++i) {
    const auto r = deletion::delete_paths(app_, {"D:/dir/sub/f" + std::to_string(i)}, false);
    if (r.outcomes[0].success) {
      ++moved;
    } else {
      // Losing the race is allowed, but only with the usual failure message; rfind from position 0
      // tests for the prefix.
      EXPECT_EQ(r.outcomes[0].error->rfind("Shell delete failed (code ", 0), 0u) << *r.outcomes[0].error;
    }
  }
  done = true;
  // Joined before the checks, so the folders no longer change under them and the captured locals
  // outlive the thread.
  swapper.join();
  // Without one successful move, the checks below would pass with nothing tested.
  EXPECT_GT(moved, 0);
  EXPECT_TRUE(outside_intact());
  EXPECT_EQ(trashed_outside(), 0);
}
