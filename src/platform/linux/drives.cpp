/*
 * Maps drive letters to Linux mount points and answers questions about the volumes behind them.
 * The table comes from QUILLVANE_DRIVES when that is set, otherwise from the mounts of this
 * process, and is cached under a mutex at first use. Path parsing looks letters up in that cached
 * table and joins the rest of the path to the mount point. Space, type and label are read from the
 * system on each call.
 */
#include "platform/drives.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "base/text.hpp"
#include "platform/log_sink.hpp"

namespace quillvane::platform {
namespace {

struct MountLine {
  std::string source, target, fs_type;
};

// /proc/self/mounts escapes blanks and backslashes as octal (\040).
std::string unescape_octal(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs three octal digits after the backslash; anything else is copied unchanged. For \040
    // the sum is 0 * 64 + 4 * 8 + 0 = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<MountLine> read_mounts() {
  std::vector<MountLine> out;
  std::ifstream in("/proc/self/mounts");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string src, tgt, type;
    if (!(ls >> src >> tgt >> type)) continue;
    // Unescaped only after the line is split, or a blank inside a mount point would end its field
    // early.
    out.push_back({unescape_octal(src), unescape_octal(tgt), type});
  }
  return out;
}

bool is_network_fs(std::string_view t) {
  return t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "smbfs" || t == "sshfs" || t == "fuse.sshfs";
}

// The root stays "/", so a non-empty path never becomes empty.
std::string normalize_mount_point(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The mount holding a path: the longest mount point that is a prefix of it.
const MountLine* containing_mount(const std::vector<MountLine>& mounts, const std::string& path) {
  const MountLine* best = nullptr;
  for (const MountLine& m : mounts) {
    const std::string& t = m.target;
    const bool inside =
        path == t || t == "/" || (path.size() > t.size() && path.compare(0, t.size(), t) == 0 && path[t.size()] == '/');
    // On equal length the later line wins, since a later mount on the same point covers the
    // earlier one. The slash test above keeps /mnt/data2 out of /mnt/data.
    if (inside && (!best || t.size() >= best->target.size())) best = &m;
  }
  return best;
}

// Device and type stay empty when no mount holds the path. The match is on the text of the path,
// so links in it are not followed.
DriveMount describe(char letter, const std::string& mount_point, const std::vector<MountLine>& mounts) {
  DriveMount d;
  d.letter = letter;
  d.mount_point = normalize_mount_point(mount_point);
  if (const MountLine* m = containing_mount(mounts, d.mount_point)) {
    d.fs_type = m->fs_type;
    d.device = m->source;
  }
  return d;
}

std::optional<std::vector<DriveMount>> table_from_env(const std::vector<MountLine>& mounts) {
  const char* given = std::getenv("QUILLVANE_DRIVES");
  // Only an unset variable selects the default table; one that is set but has no usable entry
  // gives an empty table.
  if (!given) return std::nullopt;
  std::vector<DriveMount> out;
  std::set<char> seen;
  std::string_view rest(given);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item.empty()) continue;
    // Dropped entries leave the table as it would be without them; the log
    // says why, since a drive missing from the page says nothing.
    auto drop = [item](std::string_view why) {
      log_line("QUILLVANE_DRIVES: ignored \"" + std::string(item) + "\": " + std::string(why));
    };
    const size_t eq = item.find('=');
    const char letter = item[0];
    // The '=' must be the second character, so "CD=/x", "=/x" and "C" are all dropped here. This
    // also makes the substr(2) below valid.
    if (eq != 1 || letter < 'A' || letter > 'Z') {
      drop("the key is not one letter A to Z");
      continue;
    }
    if (seen.count(letter)) {
      drop(std::string("drive ") + letter + " is already given");
      continue;
    }
    std::string target(item.substr(2));
    if (target.empty() || target[0] != '/') {
      drop("the folder is not an absolute path");
      continue;
    }
    // Claimed only once the entry has passed all checks: after a dropped "D=data", a later
    // "D=/data" still counts. Among valid entries for a letter the first wins.
    seen.insert(letter);
    out.push_back(describe(letter, target, mounts));
  }
  std::sort(out.begin(), out.end(), [](const DriveMount& a, const DriveMount& b) { return a.letter < b.letter; });
  return out;
}

std::vector<DriveMount> default_table(const std::vector<MountLine>& mounts) {
  std::vector<DriveMount> out;
  out.push_back(describe('C', "/", mounts));
  std::set<std::string> devices;
  if (!out[0].device.empty()) devices.insert(out[0].device);
  char next = 'D';
  for (const MountLine& m : mounts) {
    // D to Z leaves room for 23 mounts besides the root; later ones are left out.
    if (next > 'Z') break;
    if (m.target == "/") continue;
    // Loop devices are left out, and sources outside /dev/ count only with a network file system.
    const bool block = m.source.rfind("/dev/", 0) == 0 && m.source.rfind("/dev/loop", 0) != 0;
    if (!block && !is_network_fs(m.fs_type)) continue;
    struct stat st {};
    if (::stat(m.target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // One letter per source: a device mounted twice, or the root's own device mounted elsewhere,
    // gets no second letter. Checked after stat, so an unreachable mount point does not use up its
    // device.
    if (!devices.insert(m.source).second) continue;
    DriveMount d;
    d.letter = next++;
    d.mount_point = normalize_mount_point(m.target);
    d.fs_type = m.fs_type;
    d.device = m.source;
    out.push_back(std::move(d));
  }
  return out;
}

std::mutex g_table_mutex;
// Guarded by g_table_mutex. Unset means not read yet, which differs from a table that is empty.
std::optional<std::vector<DriveMount>> g_table;

// udev escapes unsafe label bytes as \xHH.
std::string unescape_udev(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      // The digit checks above keep stoi from throwing; \x20 gives 32, a blank.
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<DriveMount> read_drive_table() {
  const auto mounts = read_mounts();
  if (auto env = table_from_env(mounts)) return *env;
  return default_table(mounts);
}

// Mounts made after the first call do not show up. The reference outlives the lock and stays valid
// until the table is reset.
const std::vector<DriveMount>& drive_table() {
  std::lock_guard lock(g_table_mutex);
  if (!g_table) g_table = read_drive_table();
  return *g_table;
}

void reset_drive_table_for_testing() {
  std::lock_guard lock(g_table_mutex);
  // Ends the life of references from drive_table() and pointers from find_drive().
  g_table.reset();
}

// Case matters: table letters are capitals, so 'c' finds nothing.
const DriveMount* find_drive(char letter) {
  for (const DriveMount& d : drive_table())
    if (d.letter == letter) return &d;
  return nullptr;
}

std::optional<DrivePath> parse_drive_path(std::string_view p) {
  if (p.size() < 2 || p[1] != ':') return std::nullopt;
  // "C:" and "C:/" both name the root of the drive, while "C:name" is refused.
  if (p.size() > 2 && p[2] != '/') return std::nullopt;
  const DriveMount* d = find_drive(p[0]);
  if (!d) return std::nullopt;
  DrivePath out;
  out.letter = d->letter;
  out.mount_point = d->mount_point;
  if (p.size() > 3) out.rest = std::string(p.substr(3));
  for (std::string_view name : text::split_path_components(out.rest, '/')) out.names.emplace_back(name);
  return out;
}

std::string DrivePath::native() const {
  std::string out = mount_point;
  if (!rest.empty()) {
    // A mount point of "/" already ends in a slash: "/" with "a/b" gives "/a/b", and "/mnt/d"
    // gives "/mnt/d/a/b".
    if (out.back() != '/') out.push_back('/');
    out.append(rest);
  }
  return out;
}

std::optional<std::string> drive_path_to_native(std::string_view p) {
  auto where = parse_drive_path(p);
  if (!where) return std::nullopt;
  return where->native();
}

std::optional<VolumeSpace> volume_space(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
  VolumeSpace v;
  v.fragment_size = s.f_frsize;
  // Block counts are in units of f_frsize, and are widened first so the product is computed in 64
  // bits.
  v.total = static_cast<uint64_t>(s.f_blocks) * s.f_frsize;
  // f_bfree includes blocks reserved for privileged users, so an ordinary user may be able to
  // write less.
  v.free = static_cast<uint64_t>(s.f_bfree) * s.f_frsize;
  return v;
}

DriveType drive_type_of(const DriveMount& m) {
  const std::string& t = m.fs_type;
  if (is_network_fs(t)) return DriveType::Network;
  if (t == "iso9660" || t == "udf") return DriveType::CdRom;
  if (t == "tmpfs" || t == "ramfs") return DriveType::Ram;
  if (m.device.rfind("/dev/", 0) == 0) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(m.device, ec);
    if (!ec) {
      // A partition's removable flag sits on its parent disk.
      auto sys = std::filesystem::path("/sys/class/block") / real.filename();
      // Resolved first because the entry is a link: its parent must be the real disk folder, not
      // /sys/class/block. For sda1 the first round finds no flag and the second reads the one of
      // sda.
      auto dev = std::filesystem::canonical(sys, ec);
      for (int up = 0; !ec && up < 2; ++up, dev = dev.parent_path()) {
        std::ifstream f(dev / "removable");
        int flag = 0;
        if (f >> flag) return flag == 1 ? DriveType::Removable : DriveType::Fixed;
      }
    }
  }
  // Also the answer when the device cannot be resolved or no flag can be read.
  return DriveType::Fixed;
}

std::optional<std::string> volume_label(const DriveMount& m) {
  if (m.device.rfind("/dev/", 0) != 0) return std::nullopt;
  std::error_code ec;
  const auto dev = std::filesystem::canonical(m.device, ec);
  if (ec) return std::nullopt;
  // The entries are links named after labels, so the one that resolves to the same device node
  // carries the label. If the folder cannot be opened the loop has no rounds and there is no
  // label.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", ec)) {
    std::error_code ec2;
    if (std::filesystem::canonical(entry.path(), ec2) == dev && !ec2)
      return unescape_udev(entry.path().filename().string());
  }
  return std::nullopt;
}

}  // namespace quillvane::platform
