#pragma once
// Descriptor-relative file-system calls for measuring and deleting items.
// Every lookup is made one name below an open folder and never follows a
// symbolic link; failures are errno values. Any thread may call.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/descriptor.hpp"

namespace quillvane::platform {

// Fifos, sockets and devices count as files.
enum class FileKind { File, Directory, Symlink };

struct EntryInfo {
  FileKind kind = FileKind::File;
  uint64_t size = 0;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t mount_id = 0;  // 0 when the kernel does not report it
  bool mount_root = false;
};

// True when `entry` lies on another mount than `root`: another file system,
// or a bind mount (which keeps the device, so the mount id tells).
bool on_other_mount(const EntryInfo& entry, const EntryInfo& root);

template <class T>
struct SysResult {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

// The folder every lookup of a drive starts from (its mount point).
SysResult<UniqueFd> open_root(const std::string& path);

// Walks `names` below `root` one component at a time, refusing a symbolic
// link (ELOOP) and a mount point (EXDEV) on the way; answers the last folder
// as a path-only descriptor. Names must be plain names: "", ".", ".." and
// names holding '/' are refused (EINVAL). No names: a copy of `root`.
SysResult<UniqueFd> open_beneath(int root, const std::vector<std::string>& names);

// The entry `name` inside `dir`, not following a link; "" is `dir` itself.
SysResult<EntryInfo> stat_entry(int dir, const std::string& name);

// What an open descriptor stands for: its device and inode tell two links
// of one file apart from two files.
SysResult<EntryInfo> stat_descriptor(int fd);

// Opens the folder `name` inside `dir` for listing; a link is refused
// (ELOOP). "" reopens `dir` itself.
SysResult<UniqueFd> open_folder(int dir, const std::string& name);

// The names in an opened folder, without "." and "..".
SysResult<std::vector<std::string>> list_folder(int folder);

// unlinkat; `folder` removes an empty folder (AT_REMOVEDIR). Returns errno or 0.
int remove_entry(int dir, const std::string& name, bool folder);

// Opens the file at `names` below `root` for reading. No link is followed and
// no mount crossed anywhere on the way, and the open itself never waits (a
// fifo or a device opens without blocking); whatever was opened is then
// refused unless it is a regular file (EINVAL), before a byte is read.
SysResult<UniqueFd> open_regular_file_beneath(int root, const std::vector<std::string>& names);

// The names below `root` as they are on disk, for names as the scan shows
// them (each invalid UTF-8 sequence as U+FFFD). A name holding U+FFFD is
// looked up by listing its folder (reached as open_beneath does) and
// converting every entry as the scan does: exactly one match gives that
// entry's bytes, none ENOENT, more than one ENOTUNIQ. Other names stay.
SysResult<std::vector<std::string>> names_on_disk(int root, const std::vector<std::string>& names);

// One read(2), retried when interrupted; 0 bytes at the end of the file.
SysResult<size_t> read_some(int fd, void* buffer, size_t size);
// Fills `buffer` from `offset` on by pread(2), so threads may share the
// descriptor; fewer bytes only at the end of the file.
SysResult<size_t> read_at(int fd, void* buffer, size_t size, uint64_t offset);

// Test seams. The hook runs before each call above with the call's name
// ("open_beneath", "stat", "open_folder", "list", "remove", "open_file") and the entry
// name; a non-zero return fails the call with that errno.
// The trash mover runs it as "trash" before it moves anything.
using FsHook = std::function<int(std::string_view call, std::string_view name)>;
void set_fs_hook_for_testing(FsHook hook);
int run_fs_hook(std::string_view call, std::string_view name);
// Off: open_beneath takes the per-component path that kernels without
// openat2 take.
void use_openat2_for_testing(bool enabled);

}  // namespace quillvane::platform
