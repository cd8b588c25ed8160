#pragma once
// The drives offered for a scan, with their sizes, labels and types.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.hpp"
#include "records/records.hpp"

namespace quillvane::scanner {

// Volume queries behind the drive list; tests feed their own.
struct VolumeProbe {
  std::function<std::optional<platform::VolumeSpace>(const platform::DriveMount&)> space;
  std::function<std::optional<std::string>(const platform::DriveMount&)> label;  // raw label bytes
  std::function<platform::DriveType(const platform::DriveMount&)> type;
};

VolumeProbe system_volume_probe();

std::string_view drive_type_name(platform::DriveType t);
std::string_view default_drive_name(platform::DriveType t);

// Trailing NUL characters removed, then Unicode white space trimmed.
std::string clean_volume_text(std::string_view raw);

records::DriveInfo make_drive_info(char letter, platform::DriveType type, uint64_t total, uint64_t free,
                                   std::string_view raw_label, std::string_view raw_fs_name);

std::vector<records::DriveInfo> list_drives_with(const std::vector<platform::DriveMount>& table,
                                                 const VolumeProbe& probe, bool include_network);

// Blocking; never fails. Drives in ascending letter order.
std::vector<records::DriveInfo> list_drives_blocking(bool include_network);

}  // namespace quillvane::scanner
