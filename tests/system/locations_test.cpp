#include "system/locations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/drives.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using quillvane::test::ScopedEnv;

namespace {

struct Case {
  std::string path;
  bool is_protected;
  std::optional<std::string_view> reason;
};

constexpr auto kSys = system::kReasonSystemFolder;
constexpr auto kAppData = system::kReasonAppData;
constexpr auto kTool = system::kReasonProfileToolFolder;
constexpr auto kDev = system::kReasonDevelopmentTool;
constexpr std::optional<std::string_view> kNone;

// C is the root, D a data disk, E a drive inside a system folder, H a home.
class Locations : public ::testing::Test {
 protected:
  void SetUp() override { platform::reset_drive_table_for_testing(); }
  void TearDown() override { platform::reset_drive_table_for_testing(); }
  ScopedEnv drives_{"QUILLVANE_DRIVES", "C=/,D=/mnt/data,E=/var/lib/vm,H=/home/ann"};

  static void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(system::is_protected_location(c.path), c.is_protected) << c.path;
      EXPECT_EQ(system::classify_system_folder(c.path), c.reason) << c.path;
    }
  }
};

TEST_F(Locations, WindowsRules) {
  check({
      // Drive roots: the whole-drive refusal is deletion's, not these tests'.
      {"C:", false, kNone},
      {"C:/", false, kNone},
      {"C:\\", false, kNone},
      {"C:/Windows", true, kSys},
      {"C:/Windows/System32", true, kSys},
      {"C:\\Windows\\System32", true, kSys},
      {"D:/Windows", true, kSys},
      {"Q:/Windows", true, kSys},  // any drive letter, in the table or not
      {"C:/Backup/Windows/x", true, kNone},
      {"C:/Windows.old", false, kSys},
      {"C:/WindowsApps", false, kNone},
      {"C:/Program Files (x86)/App", true, kSys},
      {"C:/Program Files/App", true, kSys},
      {"\\\\?\\C:\\Windows", true, kNone},
      {"C:/Program Filesx/Program Files", true, kNone},
      {"C:/PROGRAMDATA/x", true, kSys},
      {"C:/W\xC4\xB0NDOWS", false, kNone},  // U+0130 is not folded
      {"C:/Users/ann/AppData/Local/x", false, kAppData},
      {"C:/Users/ann/.cache", false, kTool},
      {"C:/Users/ann/.git", false, kTool},
      {"C:/Users/ann", false, kNone},
      {"C:/Users", false, kNone},
      {"C:/Work/site/node_modules/lib", false, kDev},
      {"C:/Users/ann/Documents/repo/.git", false, kDev},
      {"C:/node_modules", false, kDev},
      {"C:/Windows/node_modules", true, kSys},
      {"windows", false, kNone},
      {"c:/$Recycle.Bin/S-1-5-21", true, kSys},
      {"C:/System Volume Information", true, kSys},
      {"", false, kNone},
      {"//", false, kNone},
  });
}

TEST_F(Locations, LinuxSystemFoldersOnTheRealPath) {
  for (const char* name : {"bin", "boot", "dev", "etc", "lib", "lib32", "lib64", "libx32", "lost+found", "opt", "proc",
                           "run", "sbin", "snap", "srv", "sys", "usr", "var"}) {
    const std::string top = std::string("C:/") + name;
    check({{top, true, kSys}, {top + "/x/y", true, kSys}, {"D:/" + std::string(name), false, kNone}});
  }
  check({
      {"C:/usr/lib/node_modules/x", true, kSys},  // the system rule comes before the tool rule
      {"E:", true, kSys},                         // E's real path lies under /var
      {"E:/images/a.qcow2", true, kSys},
      {"C:/ETC", false, kNone},  // Linux names are case-sensitive
      {"C:/etcetera", false, kNone},
      {"C:/tmp/x", false, kNone},
      {"C:/mnt/data/x", false, kNone},
      {"C:/media/usb", false, kNone},
      {"C:/x/../etc", true, kNone},  // what ".." names is unknown to a text test
      // Paths the drive table does not map name nothing real.
      {"Q:/etc", false, kNone},
      {"C:\\etc", false, kNone},
      {"/etc", false, kNone},
      {"etc/passwd", false, kNone},
  });
}

TEST_F(Locations, LinuxProfilesReadLikeWindowsProfiles) {
  check({
      {"C:/home", false, kNone},
      {"C:/home/ann", false, kNone},
      {"C:/home/ann/Documents", false, kNone},
      {"C:/home/ann/.cache", false, kTool},
      {"C:/home/ann/.config/app", false, kTool},
      {"C:/home/ann/AppData/x", false, kAppData},
      {"C:/root", false, kNone},
      {"C:/root/.config", false, kTool},
      {"H:", false, kNone},
      {"H:/.cache", false, kTool},  // H's real path is /home/ann
      {"H:/Documents/repo/.git", false, kDev},
      {"C:/home/ann/src/venv/lib", false, kDev},
  });
}

TEST_F(Locations, TrashFoldersAreLikeTheRecycleBin) {
  check({
      {"C:/.Trash-0", true, kSys},
      {"D:/.Trash-1000/files/x", true, kSys},
      {"D:/.Trash", true, kSys},
      {"D:/.Trash/1000", true, kSys},
      {"D:/sub/.Trash-1000", true, kNone},  // protected at any depth, classified under a drive root
      {"D:/.Trash-abc", false, kNone},
      {"D:/.Trash-", false, kNone},
      {"C:/home/ann/.local/share/Trash/files/x", true, kTool},
      {"C:/home/ann/.local/share/Trashcan", false, kTool},
      {"H:/.local/share/Trash", true, kTool},
  });
}

}  // namespace
