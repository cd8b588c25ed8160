#pragma once
// Reading one folder for the directory walk: its entries with their metadata,
// in the order the file system gives them, "." and ".." left out.
//
// A reader is used by one thread at a time and holds at most one open folder.
// The scanner reaches readers only through directory_reader_factory(), which
// a test may replace before a walk starts (not while one runs).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillvane::platform {

enum class EntryKind : uint8_t {
  File,     // anything that is neither a folder nor skipped: fifos, sockets and devices too
  Folder,   // a folder on the same mount as its parent
  Reparse,  // a symbolic link or a mount point: neither followed nor counted
};

struct DirEntry {
  std::string_view name;  // raw bytes of the name; valid until the next call on the reader
  EntryKind kind = EntryKind::File;
  uint64_t size = 0;
  // Bytes the file occupies, when the file is compressed or sparse and the
  // file system reported its blocks; absent otherwise.
  std::optional<uint64_t> compressed_size;
  int64_t modified_ms = 0;  // milliseconds since 1970, truncated toward zero
  int64_t accessed_ms = 0;
  int64_t created_ms = 0;   // birth time where reported, else the modification time
  bool hidden = false;      // the name starts with '.'
  bool system = false;      // never on Linux
  bool readonly = false;    // no write bit for anyone
  bool executable = false;  // a regular file with an execute bit for anyone
  bool cloud_only = false;  // no online-only placeholders on Linux
  // Identity of the file system the entry lives on; a folder's entries are
  // compared against it to find mount points.
  uint64_t device = 0;
  // A file's inode and its number of links; with more than one link, other
  // names of the same blocks may lie elsewhere in the walk.
  uint64_t inode = 0;
  uint32_t links = 1;
};

enum class ReadStatus : uint8_t { Entry, Failed, End };

class DirectoryReader {
 public:
  virtual ~DirectoryReader() = default;
  // Opens a folder by its native path. `device` is the file system its
  // parent listed it on; absent for the top folder of a walk, which may be
  // reached through a link and whose own file system is taken. Returns 0 or
  // the errno of the failure.
  virtual int open(const std::string& native_path, std::optional<uint64_t> device) = 0;
  // The next entry. Failed: this entry could not be read, go on; End: no more.
  virtual ReadStatus next(DirEntry& out) = 0;
  // Closes the folder; open() may be called again afterwards.
  virtual void close() = 0;
};

using DirectoryReaderFactory = std::function<std::unique_ptr<DirectoryReader>()>;

// The system's reader (openat + getdents64 + statx on Linux).
std::unique_ptr<DirectoryReader> make_system_directory_reader();

// The factory the walk uses; the system reader unless replaced.
const DirectoryReaderFactory& directory_reader_factory();
// Replaces the factory (an empty one restores the system reader).
void set_directory_reader_factory(DirectoryReaderFactory factory);

// Milliseconds since 1970 truncated toward zero, from whole seconds and a
// nanosecond part in [0, 1e9) as the system keeps them.
int64_t millis_toward_zero(int64_t seconds, uint32_t nanoseconds);

// The created time: the birth time where the file system reports one, else
// the modification time. Some file systems answer a birth time of 0 for
// "unknown", which would read as 1970.
int64_t created_millis(bool birth_reported, int64_t seconds, uint32_t nanoseconds, int64_t modified_ms);

}  // namespace quillvane::platform
