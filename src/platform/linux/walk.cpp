#include "platform/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace quillvane::platform {
namespace {

constexpr size_t kBufferSize = 32 * 1024;

// Only what the walk keeps: kind, size, blocks, three times, and the inode
// and link count that tell links of one file. The device and the attribute
// bits come back whatever the mask.
constexpr unsigned kFileMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_ATIME |
                               STATX_BTIME | STATX_INO | STATX_NLINK;
constexpr unsigned kFolderMask = STATX_TYPE;
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// One getdents buffer per thread, lent to the reader that has a folder open:
// a folder is read to its end before its subfolders are walked, so a thread
// needs a second one only if a caller nests readers itself.
thread_local std::unique_ptr<char[]> t_spare_buffer;

uint64_t device_id(const struct statx& s) { return (static_cast<uint64_t>(s.stx_dev_major) << 32) | s.stx_dev_minor; }

int64_t millis(const struct statx_timestamp& t) { return millis_toward_zero(t.tv_sec, t.tv_nsec); }

// Opens a folder whose path may be longer than PATH_MAX: piece by piece,
// each piece a run of whole components relative to the previous one.
int open_long_path(const std::string& path, int flags) {
  int dir = AT_FDCWD;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.size();
    if (end - start >= PATH_MAX) {
      end = path.rfind('/', start + PATH_MAX - 1);
      if (end == std::string::npos || end <= start) {
        if (dir != AT_FDCWD) ::close(dir);
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    const std::string piece = path.substr(start, end - start);
    const bool last = end == path.size();
    const int fd =
        ::openat(dir, piece.empty() ? "/" : piece.c_str(), last ? flags : (O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int saved = errno;
    if (dir != AT_FDCWD) ::close(dir);
    if (fd < 0) {
      errno = saved;
      return -1;
    }
    dir = fd;
    start = end + 1;
  }
  return dir;
}

class SystemDirectoryReader final : public DirectoryReader {
 public:
  ~SystemDirectoryReader() override { close(); }

  int open(const std::string& native_path, std::optional<uint64_t> device) override {
    close();
    // The top folder of a walk may be reached through a link (a drive's
    // mount point); every folder below was seen as a folder by its parent.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (device ? O_NOFOLLOW : 0);
    fd_ = native_path.size() >= PATH_MAX ? open_long_path(native_path, flags) : ::open(native_path.c_str(), flags);
    if (fd_ < 0 && errno == ENAMETOOLONG) fd_ = open_long_path(native_path, flags);
    if (fd_ < 0) {
      const int e = errno;
      fd_ = -1;
      return e ? e : EIO;
    }
    if (device) {
      device_ = *device;
    } else {
      struct statx s {};
      if (::statx(fd_, "", AT_EMPTY_PATH, STATX_TYPE, &s) != 0) {
        const int e = errno;
        close();
        return e ? e : EIO;
      }
      device_ = device_id(s);
    }
    buffer_ = t_spare_buffer ? std::move(t_spare_buffer) : std::make_unique<char[]>(kBufferSize);
    pos_ = len_ = 0;
    end_ = false;
    return 0;
  }

  ReadStatus next(DirEntry& out) override {
    for (;;) {
      if (pos_ >= len_) {
        if (end_ || fd_ < 0) return ReadStatus::End;
        const ssize_t n = ::getdents64(fd_, buffer_.get(), kBufferSize);
        if (n < 0 && errno == EINTR) continue;
        // A folder that fails half-way is taken as ending there.
        if (n <= 0) {
          end_ = true;
          return ReadStatus::End;
        }
        len_ = static_cast<size_t>(n);
        pos_ = 0;
      }
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.get() + pos_);
      pos_ += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      out = DirEntry{};
      out.name = std::string_view(name);
      if (d->d_type == DT_LNK) {
        out.kind = EntryKind::Reparse;
        return ReadStatus::Entry;
      }
      struct statx s;  // filled whole by the kernel
      const unsigned mask = d->d_type == DT_DIR ? kFolderMask : kFileMask;
      if (::statx(fd_, name, kStatFlags, mask, &s) != 0) return ReadStatus::Failed;
      fill(s, out);
      return ReadStatus::Entry;
    }
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (buffer_ && !t_spare_buffer) t_spare_buffer = std::move(buffer_);
    buffer_.reset();
  }

 private:
  void fill(const struct statx& s, DirEntry& out) const {
    out.device = device_id(s);
    const bool mount_point = out.device != device_ || (s.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (mount_point || S_ISLNK(s.stx_mode)) {
      out.kind = EntryKind::Reparse;
      return;
    }
    if (S_ISDIR(s.stx_mode)) {
      out.kind = EntryKind::Folder;
      return;
    }
    out.kind = EntryKind::File;
    out.size = s.stx_size;
    if (s.stx_mask & STATX_BLOCKS) {
      const uint64_t occupied = s.stx_blocks * 512;
      if ((s.stx_attributes & STATX_ATTR_COMPRESSED) || occupied < out.size) out.compressed_size = occupied;
    }
    out.modified_ms = millis(s.stx_mtime);
    out.accessed_ms = (s.stx_mask & STATX_ATIME) ? millis(s.stx_atime) : out.modified_ms;
    out.created_ms =
        created_millis((s.stx_mask & STATX_BTIME) != 0, s.stx_btime.tv_sec, s.stx_btime.tv_nsec, out.modified_ms);
    out.inode = s.stx_ino;
    if (s.stx_mask & STATX_NLINK) out.links = s.stx_nlink;
    out.hidden = out.name[0] == '.';
    out.readonly = (s.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    out.executable = S_ISREG(s.stx_mode) && (s.stx_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  }

  int fd_ = -1;
  uint64_t device_ = 0;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool end_ = false;
};

DirectoryReaderFactory& factory_slot() {
  static DirectoryReaderFactory slot = [] { return make_system_directory_reader(); };
  return slot;
}

}  // namespace

int64_t millis_toward_zero(int64_t seconds, uint32_t nanoseconds) {
  int64_t ms = 0;
  if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms) ||
      __builtin_add_overflow(ms, static_cast<int64_t>(nanoseconds / 1000000), &ms))
    return seconds < 0 ? INT64_MIN : INT64_MAX;
  // Below 1970 the sum above is the floor; a time between two whole
  // milliseconds truncates toward zero instead.
  if (seconds < 0 && nanoseconds % 1000000 != 0) ms += 1;
  return ms;
}

int64_t created_millis(bool birth_reported, int64_t seconds, uint32_t nanoseconds, int64_t modified_ms) {
  if (!birth_reported || (seconds == 0 && nanoseconds == 0)) return modified_ms;
  return millis_toward_zero(seconds, nanoseconds);
}

std::unique_ptr<DirectoryReader> make_system_directory_reader() { return std::make_unique<SystemDirectoryReader>(); }

const DirectoryReaderFactory& directory_reader_factory() { return factory_slot(); }

void set_directory_reader_factory(DirectoryReaderFactory factory) {
  factory_slot() = factory ? std::move(factory) : DirectoryReaderFactory([] { return make_system_directory_reader(); });
}

}  // namespace quillvane::platform
