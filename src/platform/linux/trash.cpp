/*
 * Moves an item into a trash folder on its own file system, because a rename cannot cross from one
 * to another. The item's device decides the place: the home trash when the devices match, else a
 * trash in the top folder of the item's mount. Both are reached through descriptors, and each
 * trash folder is checked for its owner before use. An info entry with the old path and the
 * deletion date is written first, then the item is renamed to the matching name. When a name is
 * taken, the next numbered one is tried.
 */
#include "platform/trash.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <optional>

#include "base/hex.hpp"
#include "platform/files.hpp"
#include "platform/fs_at.hpp"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif
#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace quillvane::platform {
namespace {

std::atomic<bool> g_ram_trash_allowed{false};

// What tells one file or mount from another. `mnt_id` stays 0 when the kernel did not report it,
// so 0 means unknown and must not be compared.
struct Node {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t mnt_id = 0;
  bool mount_root = false;
};

SysResult<Node> node_of(int fd, const char* name = "") {
  struct statx st {};
  // An empty name asks about `fd` itself. With a name, a link is described as the link and not as
  // what it points to.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  if (::statx(fd, name, flags, STATX_INO | STATX_MNT_ID, &st) != 0) return {{}, errno};
  Node n;
  n.dev = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  n.ino = st.stx_ino;
  if (st.stx_mask & STATX_MNT_ID) n.mnt_id = st.stx_mnt_id;
  // The attribute counts only when the mask says that the kernel and file system report it;
  // otherwise the walk in top_folder() has to find the mount's edge by comparison.
  n.mount_root = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  return {n, 0};
}

// The folder `name` inside `dir`, made with 0700 when missing and `create`
// holds. It must be a real folder (a link is refused, ELOOP) owned by us
// (EPERM otherwise).
SysResult<UniqueFd> own_folder(int dir, const char* name, bool create) {
  // The first round may find the folder missing and make it; the second opens it. EEXIST from
  // mkdirat is accepted because a folder made by another process meanwhile goes through the same
  // owner check.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      UniqueFd out(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0) return {UniqueFd(), errno};
      if (st.st_uid != ::geteuid()) return {UniqueFd(), EPERM};
      return {std::move(out), 0};
    }
    const int e = errno;
    // With O_DIRECTORY a link can fail as ENOTDIR, just like a plain file, so a second look is
    // needed to report ELOOP for links.
    struct stat st {};
    if (e == ENOTDIR && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return {UniqueFd(), ELOOP};
    if (e != ENOENT || !create) return {UniqueFd(), e};
    if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return {UniqueFd(), errno};
  }
  return {UniqueFd(), ENOENT};
}

// `top` stays empty for the home trash, whose entries keep absolute paths.
struct TrashDirs {
  UniqueFd files, info;
  std::optional<std::string> top;  // the top folder's path, for relative Path= lines
};

SysResult<TrashDirs> open_trash(int base, const char* name) {
  auto trash = own_folder(base, name, true);
  if (!trash.ok()) return {{}, trash.error};
  auto files = own_folder(trash.value.get(), "files", true);
  if (!files.ok()) return {{}, files.error};
  auto info = own_folder(trash.value.get(), "info", true);
  if (!info.ok()) return {{}, info.error};
  SysResult<TrashDirs> out;
  out.value.files = std::move(files.value);
  out.value.info = std::move(info.value);
  return out;
}

// Where the home trash lives: the same folder as the data folder's.
std::optional<std::string> data_home() {
  if (auto base = xdg_base_dir("XDG_DATA_HOME", ".local/share")) return base->string();
  return std::nullopt;
}

// The home trash, when the item lies on the home's device.
std::optional<SysResult<TrashDirs>> home_trash_for(const Node& item) {
  const auto home = data_home();
  if (!home) return std::nullopt;
  make_dirs(*home, 0700);
  const int fd = ::open(home->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const UniqueFd dir(fd);
  auto where = node_of(dir.get());
  // An existing Trash may be a mount of its own, so its device counts rather than that of the
  // folder around it.
  if (auto trash = node_of(dir.get(), "Trash"); trash.ok()) where = trash;
  if (!where.ok() || where.value.dev != item.dev) return std::nullopt;
  // From here on a failure is handed back as an error and not as nullopt, so the caller does not
  // turn to the top folder's trash.
  return open_trash(dir.get(), "Trash");
}

// The top folder of the file system that holds `dir`: walked up by
// descriptor until the mount changes.
SysResult<UniqueFd> top_folder(int dir) {
  // The walk replaces `cur` at each step, so it works on a copy and the caller's descriptor stays
  // open.
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return {UniqueFd(), errno};
  UniqueFd cur(copy);
  for (int depth = 0; depth < 4096; ++depth) {
    auto here = node_of(cur.get());
    if (!here.ok()) return {UniqueFd(), here.error};
    if (here.value.mount_root) return {std::move(cur), 0};
    const int up_fd = ::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (up_fd < 0) return {UniqueFd(), errno};
    UniqueFd up(up_fd);
    auto above = node_of(up.get());
    if (!above.ok()) return {UniqueFd(), above.error};
    // At the root, ".." leads back to the same folder, which ends the walk. A bind mount can keep
    // the device number, so the mount ids are compared too when both are known.
    const bool same_node = above.value.dev == here.value.dev && above.value.ino == here.value.ino;
    const bool other_mount = above.value.dev != here.value.dev ||
                             (above.value.mnt_id && here.value.mnt_id && above.value.mnt_id != here.value.mnt_id);
    if (same_node || other_mount) return {std::move(cur), 0};
    cur = std::move(up);
  }
  return {UniqueFd(), ELOOP};
}

std::optional<std::string> path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string out(4096, '\0');
  const ssize_t n = ::readlink(link, out.data(), out.size());
  // A result that fills the whole buffer may have been cut short, so it counts as no path.
  if (n <= 0 || static_cast<size_t>(n) >= out.size()) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

bool is_ram_disk(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

// $topdir/.Trash/$uid when .Trash is a real folder with the sticky bit, else
// $topdir/.Trash-$uid.
SysResult<TrashDirs> top_trash_for(int parent) {
  auto top = top_folder(parent);
  if (!top.ok()) return {{}, top.error};
  if (is_ram_disk(top.value.get()) && !g_ram_trash_allowed.load()) return {{}, EOPNOTSUPP};
  const std::string uid = std::to_string(::geteuid());
  // Starting from an error makes the fallback below run when .Trash is missing or lacks the sticky
  // bit, as well as when opening the folder in it fails. For user 1000 the order is .Trash/1000,
  // then .Trash-1000.
  SysResult<TrashDirs> out{{}, ENOENT};
  const int shared = ::openat(top.value.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (shared >= 0) {
    const UniqueFd shared_fd(shared);
    struct stat st {};
    if (::fstat(shared, &st) == 0 && (st.st_mode & S_ISVTX)) out = open_trash(shared, uid.c_str());
  }
  if (!out.ok()) out = open_trash(top.value.get(), (".Trash-" + uid).c_str());
  if (out.ok()) out.value.top = path_of(top.value.get());
  return out;
}

// The Path= value: every byte but the unreserved ones and '/' as %XX.
std::string percent_encoded(std::string_view path) {
  std::string out;
  for (const char ch : path) {
    // A plain char may be negative for bytes above 0x7F. Encoding goes byte by byte, so "a é" in
    // UTF-8 becomes "a%20%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      base::append_hex_byte(out, c, /*upper=*/true);
    }
  }
  return out;
}

std::string deletion_date() {
  const time_t now = std::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(buf, n);
}

// The name in the trash: the item's own, then "stem.2.ext", "stem.3.ext", ...;
// short enough that the entry's name with ".trashinfo" still fits.
std::string trash_name(const std::string& name, int n) {
  // Only the last dot splits the name: "photo.tar.gz" with n = 2 gives "photo.tar.2.gz". A dot at
  // the very start does not count, so ".bashrc" gives ".bashrc.2".
  std::string stem = name, ext;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string suffix = n > 1 ? "." + std::to_string(n) : "";
  constexpr size_t kMax = 255 - 10;  // ".trashinfo"
  // A very long extension is treated as part of the stem so that it can be shortened too. With at
  // most 32 bytes of extension and a short number, the subtraction below cannot wrap.
  if (ext.size() > 32) {
    stem += ext;
    ext.clear();
  }
  if (stem.size() + suffix.size() + ext.size() > kMax) {
    // A stem of 250 bytes with ".txt" and n = 2 keeps 245 - 2 - 4 = 239 bytes, or slightly fewer
    // when the cut would fall inside a UTF-8 character.
    size_t keep = kMax - suffix.size() - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;  // a whole character
    stem.resize(keep);
  }
  return stem + suffix + ext;
}

// Gives 0 or an errno value; EEXIST tells the caller to go on to the next name.
int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: the name was checked free just now.
  struct stat st {};
  if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int move_to_trash(int parent, const std::string& name, const std::string& real_path) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return EINVAL;
  if (const int e = run_fs_hook("trash", name)) return e;
  auto item = node_of(parent, name.c_str());
  if (!item.ok()) return item.error;

  std::optional<SysResult<TrashDirs>> home = home_trash_for(item.value);
  SysResult<TrashDirs> trash = home ? std::move(*home) : top_trash_for(parent);
  if (!trash.ok()) return trash.error;
  // Where the item really is, as the kernel names its folder.
  std::string shown = real_path;
  if (auto folder = path_of(parent)) shown = (*folder == "/" ? "" : *folder) + "/" + name;
  // Entries in a top folder's trash are relative to that folder: with top "/mnt/usb",
  // "/mnt/usb/a/b.txt" becomes "a/b.txt". The test for the slash keeps "/mnt/usb2/x" from being
  // cut.
  if (!home && trash.value.top) {
    const std::string& top = *trash.value.top;
    if (top == "/")
      shown.erase(0, 1);
    else if (shown.size() > top.size() && shown.compare(0, top.size(), top) == 0 && shown[top.size()] == '/')
      shown.erase(0, top.size() + 1);
  }
  const std::string entry = "[Trash Info]\nPath=" + percent_encoded(shown) + "\nDeletionDate=" + deletion_date() + "\n";

  const int info = trash.value.info.get(), files = trash.value.files.get();
  for (int n = 1; n <= 10000; ++n) {
    const std::string target = trash_name(name, n);
    const std::string info_name = target + ".trashinfo";
    // Creating the entry with O_EXCL claims the name before the item moves, so two callers cannot
    // both use it. The item is moved only once its entry is fully written and closed.
    const int fd = ::openat(info, info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int e = write_all_fd(fd, entry);
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0) e = rename_no_replace(parent, name, files, target);
    if (e == 0) return 0;
    ::unlinkat(info, info_name.c_str(), 0);
    // Here EEXIST means the files folder already holds that name without an entry. The entry just
    // made has been removed, and the next number is tried.
    if (e != EEXIST) return e;
  }
  return EEXIST;
}

void allow_trash_on_ram_disks_for_testing(bool allowed) { g_ram_trash_allowed.store(allowed); }

}  // namespace quillvane::platform
