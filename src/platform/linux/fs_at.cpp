/*
 * Opens, inspects, lists, reads and removes file system entries relative to open directory
 * descriptors, and reports failures as errno values. Lookups below a root take a list of single
 * names and refuse symlinks and other mounts, with one openat2 call where possible and otherwise
 * name by name. open_beneath gives an O_PATH descriptor, which can anchor further calls but not be
 * read; open_folder turns it into one that list_folder accepts. A process-wide hook can make
 * several of these calls fail with a chosen errno before the kernel is asked.
 */
#include "platform/fs_at.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "base/text.hpp"

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif
#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace quillvane::platform {
namespace {

// Lets run_fs_hook skip the mutex while no hook is set.
std::atomic<bool> g_hook_set{false};
std::mutex g_hook_mutex;
FsHook g_hook;
std::atomic<bool> g_use_openat2{true};

// A NUL would cut the name short at the system call.
bool plain_name(const std::string& n) {
  // The view has an explicit length of 2 because a plain literal would end at its NUL and leave
  // only the slash to search for.
  return !n.empty() && n != "." && n != ".." && n.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

EntryInfo info_of(const struct statx& st) {
  EntryInfo info;
  const mode_t mode = st.stx_mode;
  // Whatever is neither a directory nor a symlink counts as File, a FIFO or a device included, so
  // keep_if_regular does its own S_ISREG check.
  info.kind = S_ISDIR(mode) ? FileKind::Directory : S_ISLNK(mode) ? FileKind::Symlink : FileKind::File;
  info.size = st.stx_size;
  // Major 8 and minor 1 give 0x800000001, so different pairs never collide.
  info.dev = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  info.ino = st.stx_ino;
  // Filled in only when the kernel reports it; on_other_mount reads 0 as unknown.
  if (st.stx_mask & STATX_MNT_ID) info.mount_id = st.stx_mnt_id;
  // The mask says whether the attribute is supported at all; without that, a clear bit proves
  // nothing.
  info.mount_root = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  return info;
}

SysResult<EntryInfo> raw_stat(int dir, const std::string& name) {
  struct statx st {};
  // With an empty name the call describes dir itself, which also works on an O_PATH descriptor.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
  if (::statx(dir, name.c_str(), flags, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_MNT_ID, &st) != 0)
    return {{}, errno};
  return {info_of(st), 0};
}

SysResult<UniqueFd> dup_fd(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return {UniqueFd(), errno};
  return {UniqueFd(copy), 0};
}

// Kernels before 5.6, or a filter that hides the call, take the slow path;
// so does a path longer than the kernel takes in one piece.
bool take_slow_path(int e) { return e == ENOSYS || e == EPERM || e == E2BIG || e == ENAMETOOLONG; }

SysResult<UniqueFd> beneath_openat2(int root, const std::vector<std::string>& names) {
  // {"a", "b"} becomes "a/b". Callers have already refused names with a slash and handled the
  // empty list.
  std::string rel;
  for (const std::string& n : names) {
    if (!rel.empty()) rel.push_back('/');
    rel.append(n);
  }
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  // A symlink fails with ELOOP and a mount crossing with EXDEV, the same codes
  // beneath_by_component returns.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
  const long fd = ::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
  if (fd < 0) return {UniqueFd(), errno};
  return {UniqueFd(static_cast<int>(fd)), 0};
}

// One component at a time: open the name itself without following it, then
// look at what was opened, so a swap between two calls cannot slip through.
SysResult<UniqueFd> beneath_by_component(int root, const std::vector<std::string>& names) {
  // The root stays the reference for each step, so every folder is compared with it and not with
  // its parent.
  auto root_info = raw_stat(root, "");
  if (!root_info.ok()) return {UniqueFd(), root_info.error};
  auto cur = dup_fd(root);
  if (!cur.ok()) return cur;
  for (const std::string& n : names) {
    // Together, O_PATH and O_NOFOLLOW open a symlink itself instead of failing, which is why the
    // kind is checked below.
    const int fd = ::openat(cur.value.get(), n.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {UniqueFd(), errno};
    UniqueFd next(fd);
    auto info = raw_stat(next.get(), "");
    if (!info.ok()) return {UniqueFd(), info.error};
    if (info.value.kind == FileKind::Symlink) return {UniqueFd(), ELOOP};
    if (info.value.kind != FileKind::Directory) return {UniqueFd(), ENOTDIR};
    if (on_other_mount(info.value, root_info.value)) return {UniqueFd(), EXDEV};
    cur.value = std::move(next);
  }
  return cur;
}

// O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before keep_if_regular can
// turn it away.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// What was opened must be a regular file; only then is the descriptor made
// blocking again (some network and FUSE file systems honour O_NONBLOCK on
// regular files too).
SysResult<UniqueFd> keep_if_regular(UniqueFd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {UniqueFd(), errno};
  if (!S_ISREG(st.st_mode)) return {UniqueFd(), EINVAL};
  // Of the status flags F_SETFL changes, the open set only O_NONBLOCK.
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) return {UniqueFd(), errno};
  return {std::move(fd), 0};
}

SysResult<UniqueFd> file_openat2(int root, const std::vector<std::string>& names) {
  std::string rel;
  for (const std::string& n : names) {
    if (!rel.empty()) rel.push_back('/');
    rel.append(n);
  }
  struct open_how how {};
  how.flags = kReadFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
  const long fd = ::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
  if (fd < 0) return {UniqueFd(), errno};
  return {UniqueFd(static_cast<int>(fd)), 0};
}

SysResult<UniqueFd> file_by_component(int root, const std::vector<std::string>& names) {
  auto root_info = raw_stat(root, "");
  if (!root_info.ok()) return {UniqueFd(), root_info.error};
  // Needs at least one name. {"a", "b", "c.txt"} leaves {"a", "b"}; a single name leaves an empty
  // list, and the parent is then a duplicate of the root.
  const std::vector<std::string> folders(names.begin(), names.end() - 1);
  auto parent = beneath_by_component(root, folders);
  if (!parent.ok()) return parent;
  const int fd = ::openat(parent.value.get(), names.back().c_str(), kReadFlags);
  if (fd < 0) return {UniqueFd(), errno};
  UniqueFd file(fd);
  // A file can be a mount point too (a bind mount of a single file).
  auto info = raw_stat(file.get(), "");
  if (!info.ok()) return {UniqueFd(), info.error};
  if (on_other_mount(info.value, root_info.value)) return {UniqueFd(), EXDEV};
  return {std::move(file), 0};
}

}  // namespace

// A bind mount of the same file system has the same dev, so mount ids are compared too: 30 against
// 41 is another mount. If either id is 0, only mount_root and dev decide.
bool on_other_mount(const EntryInfo& entry, const EntryInfo& root) {
  if (entry.mount_root || entry.dev != root.dev) return true;
  return entry.mount_id != 0 && root.mount_id != 0 && entry.mount_id != root.mount_id;
}

SysResult<UniqueFd> open_root(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {UniqueFd(), errno};
  return {UniqueFd(fd), 0};
}

// An empty list yields a duplicate of root. Only the errors in take_slow_path lead to the second
// attempt; others, such as ENOENT or ELOOP, are final.
SysResult<UniqueFd> open_beneath(int root, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (!plain_name(n)) return {UniqueFd(), EINVAL};
  if (const int e = run_fs_hook("open_beneath", names.empty() ? std::string_view() : names.back()))
    return {UniqueFd(), e};
  if (names.empty()) return dup_fd(root);
  if (g_use_openat2.load(std::memory_order_relaxed)) {
    auto r = beneath_openat2(root, names);
    if (r.ok() || !take_slow_path(r.error)) return r;
  }
  return beneath_by_component(root, names);
}

SysResult<EntryInfo> stat_entry(int dir, const std::string& name) {
  if (name.find('\0') != std::string::npos) return {{}, EINVAL};
  if (const int e = run_fs_hook("stat", name)) return {{}, e};
  return raw_stat(dir, name);
}

SysResult<UniqueFd> open_folder(int dir, const std::string& name) {
  if (name.find('\0') != std::string::npos) return {UniqueFd(), EINVAL};
  if (const int e = run_fs_hook("open_folder", name)) return {UniqueFd(), e};
  // openat needs a non-empty path; "." reopens dir itself, so an O_PATH descriptor gains a
  // readable counterpart.
  const char* target = name.empty() ? "." : name.c_str();
  const int fd = ::openat(dir, target, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {UniqueFd(), errno};
  return {UniqueFd(fd), 0};
}

SysResult<std::vector<std::string>> list_folder(int folder) {
  if (const int e = run_fs_hook("list", "")) return {{}, e};
  // closedir closes the stream's descriptor, so the stream gets a duplicate and the caller keeps
  // folder. Both share one read position, hence the rewind: a second listing would otherwise start
  // where the first ended.
  auto copy = dup_fd(folder);
  if (!copy.ok()) return {{}, copy.error};
  DIR* d = ::fdopendir(copy.value.get());
  if (!d) return {{}, errno};
  copy.value.release();  // the stream owns it now
  ::rewinddir(d);
  SysResult<std::vector<std::string>> out;
  while (true) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart. After a failure, the names read so far stay in the result beside the error.
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (!e) {
      out.error = errno;
      break;
    }
    const std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    out.value.emplace_back(n);
  }
  ::closedir(d);
  return out;
}

int remove_entry(int dir, const std::string& name, bool folder) {
  if (!plain_name(name)) return EINVAL;
  if (const int e = run_fs_hook("remove", name)) return e;
  // A symlink is removed itself, not its target. The folder flag must match the entry's type, and
  // a folder must be empty.
  return ::unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

SysResult<EntryInfo> stat_descriptor(int fd) { return raw_stat(fd, ""); }

SysResult<UniqueFd> open_regular_file_beneath(int root, const std::vector<std::string>& names) {
  if (names.empty()) return {UniqueFd(), EINVAL};
  for (const std::string& n : names)
    if (!plain_name(n)) return {UniqueFd(), EINVAL};
  if (const int e = run_fs_hook("open_file", names.back())) return {UniqueFd(), e};
  SysResult<UniqueFd> opened;
  if (g_use_openat2.load(std::memory_order_relaxed)) opened = file_openat2(root, names);
  // The flag is tested again because, with openat2 switched off, opened holds no attempt yet.
  if (!g_use_openat2.load(std::memory_order_relaxed) || take_slow_path(opened.error))
    opened = file_by_component(root, names);
  if (!opened.ok()) return opened;
  return keep_if_regular(std::move(opened.value));
}

// Maps names that may have been sanitized back to the bytes on disk. Names without kReplacement
// pass through unchecked, so success does not prove that they exist.
SysResult<std::vector<std::string>> names_on_disk(int root, const std::vector<std::string>& names) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  SysResult<std::vector<std::string>> out{names, 0};
  std::vector<std::string>& real = out.value;
  for (size_t i = 0; i < real.size(); ++i) {
    if (real[i].find(kReplacement) == std::string::npos) continue;
    // Earlier names are already replaced by their real bytes here: for i = 2, the folder is opened
    // through the resolved names 0 and 1.
    auto folder = open_beneath(root, std::vector<std::string>(real.begin(), real.begin() + static_cast<long>(i)));
    if (!folder.ok()) return {{}, folder.error};
    auto listed = open_folder(folder.value.get(), "");
    if (!listed.ok()) return {{}, listed.error};
    auto entries = list_folder(listed.value.get());
    if (!entries.ok()) return {{}, entries.error};
    const std::string* match = nullptr;
    for (const std::string& e : entries.value) {
      // A valid entry must match exactly; an invalid one is compared in sanitized form. Two
      // matches give ENOTUNIQ even if one is exact, since the name cannot tell them apart.
      const bool same = text::is_valid_utf8(e) ? e == real[i] : text::sanitize_utf8(e) == real[i];
      if (!same) continue;
      if (match) return {{}, ENOTUNIQ};
      match = &e;
    }
    if (!match) return {{}, ENOENT};
    real[i] = *match;
  }
  return out;
}

// Makes one successful read at most, so the count can be below size; 0 without an error means end
// of file.
SysResult<size_t> read_some(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

// Repeats until size bytes or end of file: if 60 of 100 bytes arrive, the next call asks for 40 at
// offset + 60. On an error the count still tells how much of the buffer is filled. The
// descriptor's own position does not move.
SysResult<size_t> read_at(int fd, void* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, errno};
    }
    done += static_cast<size_t>(n);
  }
  return {done, 0};
}

int run_fs_hook(std::string_view call, std::string_view name) {
  if (!g_hook_set.load(std::memory_order_acquire)) return 0;
  // The hook is copied under the lock but called outside it, so it may itself call
  // set_fs_hook_for_testing without a deadlock.
  FsHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  return hook ? hook(call, name) : 0;
}

void set_fs_hook_for_testing(FsHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
  // An empty hook clears the flag and so switches the hook off. A call that has already copied the
  // old hook may still run it.
  g_hook_set.store(static_cast<bool>(g_hook), std::memory_order_release);
}

void use_openat2_for_testing(bool enabled) { g_use_openat2.store(enabled, std::memory_order_relaxed); }

}  // namespace quillvane::platform
