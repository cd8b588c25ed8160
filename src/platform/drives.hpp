#pragma once
// The drive table: one-letter keys mapped to mount points, and the volume
// queries behind the drive list. Read once per process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::platform {

struct DriveMount {
  char letter = 0;
  std::string mount_point;  // real path, no trailing '/' except for "/"
  std::string fs_type;      // from the mount table; empty when unknown
  std::string device;       // mount source; empty when unknown
};

enum class DriveType { Unknown, Removable, Fixed, Network, CdRom, Ram };

struct VolumeSpace {
  uint64_t total = 0;
  uint64_t free = 0;
  uint64_t fragment_size = 0;
};

// QUILLVANE_DRIVES="C=/,D=/mnt/data" replaces the table; otherwise "C" is "/"
// and each further real file system of /proc/self/mounts takes the next letter.
const std::vector<DriveMount>& drive_table();
std::vector<DriveMount> read_drive_table();
// Forget the table so the next drive_table() reads it again (tests only).
void reset_drive_table_for_testing();

const DriveMount* find_drive(char letter);

// A drive path, "X:" or "X:/a/b" with X in the table, parsed once. Anything
// else names nothing. '\' is an ordinary character here.
struct DrivePath {
  char letter = 0;
  std::string mount_point;
  std::string rest;                // what follows "X:/", as given; "" for the drive itself
  std::vector<std::string> names;  // the '/'-separated names of `rest`, empty ones dropped

  // The mount point joined with `rest` as given: what the system is asked.
  std::string native() const;
};
std::optional<DrivePath> parse_drive_path(std::string_view drive_path);

// parse_drive_path(drive_path)->native(), or none.
std::optional<std::string> drive_path_to_native(std::string_view drive_path);

std::optional<VolumeSpace> volume_space(const std::string& path);
DriveType drive_type_of(const DriveMount& m);
// Raw label of the mount's device from /dev/disk/by-label; none when absent.
std::optional<std::string> volume_label(const DriveMount& m);

}  // namespace quillvane::platform
