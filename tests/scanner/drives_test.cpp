/*
 * The tests feed the drive code made-up mounts and check what comes out. Two of them put a list of
 * letter=folder entries in QUILLVANE_DRIVES, reset the drive table so that it is read under that
 * value, and then look at the listing, the path mapping or the log. The label test goes round the
 * system altogether: it hands list_drives_with a fixed table and a probe of three lambdas. The
 * last test reads a table directly with no value set.
 */
#include <gtest/gtest.h>

#include "platform/log_sink.hpp"
#include "scanner/drives.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;
using platform::DriveType;

TEST(Drives, TwoFixtureFoldersListInLetterOrder) {
  test::TempDir c, d;
  // D comes before C here, so the order C, D expected below must come from the code and not from
  // the input. The keys cc and 9 are dropped, which leaves two drives of four entries.
  test::ScopedEnv drives("QUILLVANE_DRIVES", "D=" + d.path().string() + ",C=" + c.path().string() + ",cc=/,9=/");
  platform::reset_drive_table_for_testing();
  const auto list = list_drives_blocking(true);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].letter, "C");
  EXPECT_EQ(list[1].letter, "D");
  for (const auto& drive : list) {
    EXPECT_GT(drive.total_bytes, 0u);
    EXPECT_LE(drive.free_bytes, drive.total_bytes);
    // The plain subtraction cannot wrap, because the line above has checked that free is at most
    // total.
    EXPECT_EQ(drive.used_bytes, drive.total_bytes - drive.free_bytes);
    EXPECT_FALSE(drive.name.empty());
  }
  // Just the "C:" in front is swapped for the mount point. The backslash stays as it is, since it
  // is an ordinary character in a Linux name.
  EXPECT_EQ(platform::drive_path_to_native("C:/a\\b/c"), c.path().string() + "/a\\b/c");
  EXPECT_EQ(platform::drive_path_to_native("D:"), d.path().string());
  EXPECT_EQ(platform::drive_path_to_native("D:/"), d.path().string());
  // In order: no drive letter, a relative path, no slash after the colon, a letter not in the
  // table, a lower-case letter, and nothing at all.
  for (const char* bad : {"/etc", "etc/x", "C:x", "E:/x", "c:/x", ""})
    EXPECT_FALSE(platform::drive_path_to_native(bad)) << bad;
}

// The sink lambda captures nothing, so the lines it receives need a home outside the test body.
std::vector<std::string> g_platform_lines;

TEST(Drives, DroppedEntriesSayWhyInTheLog) {
  test::TempDir c;
  const std::string root = c.path().string();
  // Of the eight entries the first is kept and the empty one between the two commas is passed over
  // without a line. The other six each give one line, in the order they stand here.
  test::ScopedEnv drives("QUILLVANE_DRIVES", "C=" + root + ",,cc=/,9=/,d=/,C=/,E=relative,F=");
  g_platform_lines.clear();
  // The sink has to be in place before the table is read, as the lines are written during that
  // read.
  platform::set_log_sink([](std::string_view line) { g_platform_lines.emplace_back(line); });
  platform::reset_drive_table_for_testing();
  const auto& table = platform::drive_table();
  platform::set_log_sink(nullptr);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].mount_point, root);
  EXPECT_EQ(g_platform_lines, (std::vector<std::string>{
                                  "QUILLVANE_DRIVES: ignored \"cc=/\": the key is not one letter A to Z",
                                  "QUILLVANE_DRIVES: ignored \"9=/\": the key is not one letter A to Z",
                                  "QUILLVANE_DRIVES: ignored \"d=/\": the key is not one letter A to Z",
                                  "QUILLVANE_DRIVES: ignored \"C=/\": drive C is already given",
                                  "QUILLVANE_DRIVES: ignored \"E=relative\": the folder is not an absolute path",
                                  "QUILLVANE_DRIVES: ignored \"F=\": the folder is not an absolute path",
                              }));
  // The table above is held by reference, so the reset waits until the last check has used it.
  platform::reset_drive_table_for_testing();
}

TEST(Drives, LabelsTypesAndSkippedDrives) {
  const std::vector<platform::DriveMount> table = {
      {'C', "/c", "ext4", "/dev/sda1"}, {'D', "/d", "nfs", "srv:/x"},     {'E', "/e", "tmpfs", "tmpfs"},
      {'F', "/f", "ext4", "/dev/sdb1"}, {'G', "/g", "ext4", "/dev/sdc1"}, {'H', "/h", "iso9660", "/dev/sr0"},
  };
  VolumeProbe probe;
  probe.type = [](const platform::DriveMount& m) {
    if (m.letter == 'D') return DriveType::Network;
    if (m.letter == 'E') return DriveType::Ram;
    if (m.letter == 'H') return DriveType::CdRom;
    return DriveType::Fixed;
  };
  probe.space = [](const platform::DriveMount& m) -> std::optional<platform::VolumeSpace> {
    // A failed query drops the drive from the list, whatever the network flag says.
    if (m.letter == 'F') return std::nullopt;                       // query failed
    if (m.letter == 'G') return platform::VolumeSpace{0, 0, 4096};  // total 0
    // More free than total: 10 - 20 would wrap in unsigned arithmetic, and the expected used size
    // is 0.
    if (m.letter == 'E') return platform::VolumeSpace{10, 20, 4096};
    return platform::VolumeSpace{100, 40, 4096};
  };
  probe.label = [](const platform::DriveMount& m) -> std::optional<std::string> {
    // A label of blanks counts as none, so C gets the name for its type, "Local Disk".
    if (m.letter == 'C') return std::string("   \t ");
    // The length 9 is given because a plain literal would end at the first zero byte. Blanks and
    // zero bytes are both trimmed, leaving "Data".
    if (m.letter == 'H') return std::string("  Data \0\0", 9);
    return std::nullopt;
  };
  // With false the network drive D is left out. F and G are missing as well, for their failed
  // query and zero total, so three of six remain.
  auto list = list_drives_with(table, probe, false);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (DriveInfo{"C", "Local Disk", "ext4", 100, 40, 60, "fixed"}));
  EXPECT_EQ(list[1], (DriveInfo{"E", "Disk", "tmpfs", 10, 20, 0, "ram"}));
  EXPECT_EQ(list[2], (DriveInfo{"H", "Data", "iso9660", 100, 40, 60, "cdRom"}));
  // With true D returns at its place in the table, between C and E, not at the end.
  list = list_drives_with(table, probe, true);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1], (DriveInfo{"D", "Network Drive", "nfs", 100, 40, 60, "network"}));
}

TEST(Drives, DefaultTableStartsWithRoot) {
  test::ScopedEnv drives("QUILLVANE_DRIVES", std::nullopt);
  const auto table = platform::read_drive_table();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[0].letter, 'C');
  EXPECT_EQ(table[0].mount_point, "/");
  // Letters follow the index without gaps: entry 1 is D, entry 2 is E.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_EQ(table[i].letter, 'C' + static_cast<int>(i));
}
