/*
 * Lists the mounted drives with their names, types and sizes. Each row of the mount table is put
 * to the three functions of a VolumeProbe, and the rows that pass are turned into records. The
 * table and the probe are parameters of list_drives_with, so its filtering does not depend on the
 * running system; list_drives_blocking supplies the real ones.
 */
#include "scanner/drives.hpp"

#include "base/text.hpp"

namespace quillvane::scanner {

using records::DriveInfo;

using platform::DriveType;

VolumeProbe system_volume_probe() {
  VolumeProbe p;
  p.space = [](const platform::DriveMount& m) { return platform::volume_space(m.mount_point); };
  p.label = [](const platform::DriveMount& m) { return platform::volume_label(m); };
  p.type = [](const platform::DriveMount& m) { return platform::drive_type_of(m); };
  return p;
}

std::string_view drive_type_name(DriveType t) {
  switch (t) {
    case DriveType::Removable:
      return "removable";
    case DriveType::Fixed:
      return "fixed";
    case DriveType::Network:
      return "network";
    case DriveType::CdRom:
      return "cdRom";
    case DriveType::Ram:
      return "ram";
    default:
      return "unknown";
  }
}

std::string_view default_drive_name(DriveType t) {
  switch (t) {
    case DriveType::Removable:
      return "Removable Disk";
    case DriveType::Fixed:
      return "Local Disk";
    case DriveType::Network:
      return "Network Drive";
    case DriveType::CdRom:
      return "CD Drive";
    default:
      return "Disk";
  }
}

// The order matters: for "DATA " followed by NUL bytes, the NULs must go before the trim can reach
// the blank.
std::string clean_volume_text(std::string_view raw) {
  const std::string valid = text::sanitize_utf8(raw);
  std::string_view s = valid;
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return std::string(text::trim(s));
}

DriveInfo make_drive_info(char letter, DriveType type, uint64_t total, uint64_t free, std::string_view raw_label,
                          std::string_view raw_fs_name) {
  DriveInfo d;
  d.letter = std::string(1, letter);
  d.name = clean_volume_text(raw_label);
  // Tested after cleaning, so a label of blanks alone also gets the default name.
  if (d.name.empty()) d.name = std::string(default_drive_name(type));
  d.file_system = clean_volume_text(raw_fs_name);
  d.total_bytes = total;
  d.free_bytes = free;
  // 100 total and 30 free give 70 used; free above total gives 0 instead of wrapping.
  d.used_bytes = total > free ? total - free : 0;
  d.drive_type = std::string(drive_type_name(type));
  return d;
}

std::vector<DriveInfo> list_drives_with(const std::vector<platform::DriveMount>& table, const VolumeProbe& probe,
                                        bool include_network) {
  std::vector<DriveInfo> out;
  for (const platform::DriveMount& m : table) {
    if (m.letter < 'A' || m.letter > 'Z') continue;
    const DriveType type = probe.type(m);
    // Decided before space and label are asked for, so an excluded network drive costs neither
    // call.
    if (type == DriveType::Network && !include_network) continue;
    const auto space = probe.space(m);
    // A volume that reports no space or a size of zero is left out of the list.
    if (!space || space->total == 0) continue;
    const auto label = probe.label(m);
    // A missing label is passed as empty text, which make_drive_info replaces with the type's
    // default name.
    out.push_back(make_drive_info(m.letter, type, space->total, space->free, label.value_or(""), m.fs_type));
  }
  return out;
}

std::vector<DriveInfo> list_drives_blocking(bool include_network) {
  return list_drives_with(platform::drive_table(), system_volume_probe(), include_network);
}

}  // namespace quillvane::scanner
