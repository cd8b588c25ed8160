#pragma once
// Small file-system calls used above the platform layer. Each opens what it
// reads or appends to without waiting (a fifo there never blocks it) and
// uses it only when it is a regular file. Inside this user's private
// temporary folder (user_temp.hpp) no call follows a link anywhere below
// that folder, and a folder or file there of another user is refused.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.hpp"

namespace quillvane::platform {

// A file as the system knows it: the links of one file share it.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
struct FileIdHash {
  size_t operator()(const FileId& id) const noexcept {
    return std::hash<uint64_t>{}(id.ino) ^ (std::hash<uint64_t>{}(id.dev) * 0x9e3779b97f4a7c15ull);
  }
};

// A variable of the environment; none when unset or empty.
std::optional<std::string> env(const char* name);

// A freedesktop base folder: the variable ("XDG_DATA_HOME") when it holds an
// absolute path, else $HOME joined with `home_fallback` (".local/share");
// none when neither is known. A relative value is ignored, as the base
// directory rules say.
std::optional<std::filesystem::path> xdg_base_dir(const char* variable, const char* home_fallback);

// Creates the folder and its missing parents; the last one gets `mode`.
// Returns false on failure (errno kept).
bool make_dirs(const std::string& path, unsigned mode = 0700);

// Opens with O_APPEND|O_CREAT, writes `data` in one write(), closes.
bool append_whole(const std::string& path, std::string_view data);
// Like append_whole, but a file that `data` would take past `max_bytes` is
// first renamed to `old_path` (replacing it) and a new one begun. Callers
// serialise their calls: the size check and the rename are one step only
// under their lock.
bool append_whole_rolling(const std::string& path, std::string_view data, uint64_t max_bytes,
                          const std::string& old_path);

// Like append_whole, but what a failed write put at the end is taken back
// (the file is cut to its length before), and a file left empty is removed.
// Returns the system's error text on failure.
std::optional<std::string> append_whole_or_nothing(const std::string& path, std::string_view data);

bool exists(const std::string& path);
// Removes the file (a link itself, never what it points to); false when
// that fails.
bool remove_file(const std::string& path);

// Sets the permission bits of an existing folder (a link to it is followed).
// Returns the system's error text on failure.
std::optional<std::string> set_folder_mode(const std::string& path, unsigned mode);

// Local time as "%Y-%m-%d %H:%M:%S.mmm" (milliseconds truncated).
std::string local_timestamp();
int64_t unix_millis_now();

// The system's text for an errno value, as "Permission denied (os error 13)".
std::string os_error_text(int code);

}  // namespace quillvane::platform

namespace quillvane::platform {

// Writes a whole file by creating a new file beside it ("{path}.tmp-{16 hex
// digits}", O_EXCL|O_NOFOLLOW, `mode`, locked while it is written), syncing
// it and renaming it over the old one, so a crash or a full disk never
// leaves a torn file; a link at `path` is replaced, never written through.
// Returns the system's error text on failure. Unsynced, a killed writer or a
// full disk still leaves the old file whole, but a power loss may leave an
// empty or torn one: only for files that can be made again.
enum class Sync { Durable, Unsynced };
std::optional<std::string> write_file_atomic(const std::string& path, std::string_view data, unsigned mode = 0644,
                                             Sync sync = Sync::Durable);

// The same, written piece by piece: nothing replaces `path` until commit();
// a writer dropped (or killed) before it leaves the old file whole. Every
// call returns the system's error text on failure, after which the new file
// is gone.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter() { discard(); }

  std::optional<std::string> open(const std::string& path, unsigned mode = 0644);
  std::optional<std::string> write(std::string_view data);
  // Sets the disk writing what is written so far, without waiting for it:
  // the sync in commit() then has only the rest to wait for.
  void start_writeback();
  // Gives the new file these permission bits before it is committed.
  std::optional<std::string> set_mode(unsigned mode);
  // Syncs (unless told not to), closes and renames the new file over `path`.
  std::optional<std::string> commit(Sync sync = Sync::Durable);
  void discard();

 private:
  UniqueFd folder_;  // the folder of `path_` and `tmp_`; none: they are whole paths
  std::string path_, tmp_;
  int fd_ = -1;
};

// Replaces the regular file at `path` (not a link) whole with `data`,
// keeping its permission bits within 0755: the new file is written beside it, synced,
// renamed over it and the folder synced. On any failure the old file stays
// as it was and the new one is removed. Returns the system's error text.
std::optional<std::string> replace_file_atomic(const std::string& path, std::string_view data);

// Removes the new files that write_file_atomic left beside `path` when its
// writer was killed: those no live writer holds locked, last written more
// than kTemporaryGraceSeconds ago (a file just made may not be locked yet).
// Failures are ignored.
inline constexpr int kTemporaryGraceSeconds = 60;
void remove_stale_temporaries(const std::string& path);

// The permission bits (within 0777) of the regular file at `path`; none
// when nothing, a link or anything else stands there.
std::optional<unsigned> regular_file_mode(const std::string& path);

// Whether something other than a regular file or a link stands at the path
// (a folder, a fifo, a device, a socket). Never opens it, so never waits.
bool is_special_file(const std::string& path);

// Creates or truncates the file and writes all of `data`. With
// `follow_links` false a final symbolic link is refused (ELOOP).
std::optional<std::string> write_file_whole(const std::string& path, std::string_view data, bool follow_links,
                                            unsigned mode = 0644);

// Reads a whole regular file (not following a final link, unless told to).
// ENOENT is reported through `missing`. A file of more than `max_bytes` is
// refused (EFBIG) before a byte of it is read, and so is one that grows past
// it while it is read.
std::optional<std::string> read_file_whole(const std::string& path, std::string& out, bool* missing = nullptr,
                                           uint64_t max_bytes = UINT64_MAX, bool follow_links = false);

// A regular file read a piece at a time (a final link is not followed).
class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // ENOENT is reported through `missing`.
  std::optional<std::string> open(const std::string& path, bool* missing = nullptr);
  // Its size when it was opened.
  uint64_t size() const { return size_; }
  // Fills up to `room` bytes; `got` 0 at the end.
  std::optional<std::string> read(char* into, size_t room, size_t& got);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Asks that the aligned 2 MiB stretches of a buffer be backed by huge pages:
// a large buffer written once then takes a few page faults instead of one
// per 4 KiB page (a 30 MiB reply spent most of its time faulting in fresh
// pages). A hint only; ignored where the system does not take it.
void advise_huge_pages(void* data, size_t size);

// Readies the calling thread's heap to grow by `bytes` without a system call
// per step: the C library otherwise widens a thread's heap a few pages at a
// time, each under the process's memory-map lock that every other thread's
// page faults and growth then wait on. Costs no resident memory.
void reserve_thread_heap(size_t bytes);

uint64_t physical_memory_bytes();
// The physical memory, or the process's address-space limit when lower.
uint64_t usable_memory_bytes();
// The cores this process may run on (its affinity mask), at least 1.
unsigned usable_cores();

}  // namespace quillvane::platform
