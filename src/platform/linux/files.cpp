#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/fs_at.hpp"
#include "platform/linux/private_place.hpp"

namespace quillvane::platform {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<std::filesystem::path> xdg_base_dir(const char* variable, const char* home_fallback) {
  if (auto v = env(variable); v && (*v)[0] == '/') return std::filesystem::path(*v);
  if (auto home = env("HOME")) return std::filesystem::path(*home) / home_fallback;
  return std::nullopt;
}

bool make_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (const PathPlace place = place_path(path, true, true); place.private_folder) return place.error == 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = path.substr(0, slash);
    if (::stat(parent.c_str(), &st) != 0 && !make_dirs(parent, 0755)) return false;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  return true;
}

namespace {

// Opens the file at `place` without waiting for anything (a fifo or a
// device would block the open, or every read and write after it) and keeps
// it only when it is a regular file, inside the private folder one of this
// user and never through a link; the descriptor is then made blocking
// again. -1 with `error` set otherwise.
int open_regular_at(const PathPlace& place, int flags, unsigned mode, int& error, struct stat* st = nullptr) {
  if (place.error) {
    error = place.error;
    return -1;
  }
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (place.private_folder ? O_NOFOLLOW : 0);
  UniqueFd fd(::openat(place.at(), place.name.c_str(), flags, static_cast<mode_t>(mode)));
  if (!fd.valid()) {
    error = errno;
    return -1;
  }
  struct stat own {};
  struct stat& info = st ? *st : own;
  if (::fstat(fd.get(), &info) != 0) {
    error = errno;
    return -1;
  }
  if (!S_ISREG(info.st_mode) || (place.private_folder && info.st_uid != ::geteuid())) {
    error = S_ISDIR(info.st_mode) ? EISDIR : S_ISREG(info.st_mode) ? EACCES : EINVAL;
    return -1;
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    error = errno;
    return -1;
  }
  return fd.release();
}

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT;

}  // namespace

bool append_whole(const std::string& path, std::string_view data) {
  int error = 0;
  const int fd = open_regular_at(place_path(path, false), kAppendFlags, 0644, error);
  if (fd < 0) return false;
  // One write() puts the whole line at the end; more only after a short write.
  const bool ok = write_all_fd(fd, data) == 0;
  ::close(fd);
  return ok;
}

bool append_whole_rolling(const std::string& path, std::string_view data, uint64_t max_bytes,
                          const std::string& old_path) {
  const PathPlace place = place_path(path, false);
  int error = 0;
  struct stat st {};
  int fd = open_regular_at(place, kAppendFlags, 0644, error, &st);
  if (fd < 0) return false;
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) + data.size() > max_bytes) {
    const PathPlace old = place_path(old_path, false);
    if (old.error == 0 && ::renameat(place.at(), place.name.c_str(), old.at(), old.name.c_str()) == 0) {
      ::close(fd);
      fd = open_regular_at(place, kAppendFlags, 0644, error);
      if (fd < 0) return false;
    }
  }
  const bool ok = write_all_fd(fd, data) == 0;
  ::close(fd);
  return ok;
}

std::optional<std::string> append_whole_or_nothing(const std::string& path, std::string_view data) {
  const PathPlace place = place_path(path, false);
  int error = 0;
  const int fd = open_regular_at(place, kAppendFlags, 0644, error);
  if (fd < 0) return os_error_text(error);
  size_t done = 0;
  int e = write_all_fd(fd, data, &done);
  if (e != 0) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    const off_t start = end >= static_cast<off_t>(done) ? end - static_cast<off_t>(done) : -1;
    if (start >= 0 && ::ftruncate(fd, start) == 0 && start == 0) ::unlinkat(place.at(), place.name.c_str(), 0);
  }
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return os_error_text(e);
  return std::nullopt;
}

bool exists(const std::string& path) {
  const PathPlace place = place_path(path, false);
  struct stat st {};
  return place.error == 0 &&
         ::fstatat(place.at(), place.name.c_str(), &st, place.private_folder ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

bool remove_file(const std::string& path) {
  const PathPlace place = place_path(path, false);
  return place.error == 0 && ::unlinkat(place.at(), place.name.c_str(), 0) == 0;
}

std::optional<std::string> set_folder_mode(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error_text(errno);
  struct stat st {};
  int rc = ::fstat(fd, &st);
  if (rc == 0 && (st.st_mode & 07777) != mode) rc = ::fchmod(fd, static_cast<mode_t>(mode));
  const int e = errno;
  ::close(fd);
  if (rc != 0) return os_error_text(e);
  return std::nullopt;
}

std::string local_timestamp() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  const time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &tm);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char ms[24];
  std::snprintf(ms, sizeof ms, ".%03ld", static_cast<long>(ts.tv_nsec / 1000000));
  return std::string(buf, n) + ms;
}

int64_t unix_millis_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string os_error_text(int code) {
  char buf[256];
  const char* msg = ::strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

}  // namespace quillvane::platform

#include <random>
#include <utility>

namespace quillvane::platform {

std::optional<std::string> AtomicFileWriter::open(const std::string& path, unsigned mode) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  discard();
  PathPlace place = place_path(path, false);
  if (place.error) return os_error_text(place.error);
  folder_ = std::move(place.folder);
  path_ = std::move(place.name);
  const int at = folder_.valid() ? folder_.get() : AT_FDCWD;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(rng()));
    tmp_ = path_ + suffix;
    fd_ = ::openat(at, tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) return os_error_text(errno);
  // Held until the file is renamed or gone: remove_stale_temporaries leaves
  // a locked file alone. Waited for: the only other holder is a clean-up
  // that looks at the new file for a moment and spares it as fresh.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  return std::nullopt;
}

std::optional<std::string> AtomicFileWriter::write(std::string_view data) {
  if (fd_ < 0) return os_error_text(EBADF);
  if (const int e = write_all_fd(fd_, data)) {
    discard();
    return os_error_text(e);
  }
  return std::nullopt;
}

void AtomicFileWriter::start_writeback() {
  // A hint: a failure shows again, and is reported, at the sync.
  if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::optional<std::string> AtomicFileWriter::commit(Sync sync) {
  if (fd_ < 0) return os_error_text(EBADF);
  const int fd = std::exchange(fd_, -1);
  // The lock lives as long as any descriptor of the open file: this one
  // keeps it until the rename, so no clean-up takes the file in between,
  // while closing `fd` still reports a failed write-back.
  UniqueFd lock(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  const int at = folder_.valid() ? folder_.get() : AT_FDCWD;
  if ((sync == Sync::Durable && ::fsync(fd) != 0) || ::close(fd) != 0) {
    const int e = errno;
    ::unlinkat(at, tmp_.c_str(), 0);
    return os_error_text(e);
  }
  if (::renameat(at, tmp_.c_str(), at, path_.c_str()) != 0) {
    const int e = errno;
    ::unlinkat(at, tmp_.c_str(), 0);
    return os_error_text(e);
  }
  return std::nullopt;
}

void AtomicFileWriter::discard() {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlinkat(folder_.valid() ? folder_.get() : AT_FDCWD, tmp_.c_str(), 0);
}

std::optional<std::string> write_file_atomic(const std::string& path, std::string_view data, unsigned mode, Sync sync) {
  AtomicFileWriter w;
  if (auto e = w.open(path, mode)) return e;
  if (auto e = w.write(data)) return e;
  return w.commit(sync);
}

std::optional<std::string> AtomicFileWriter::set_mode(unsigned mode) {
  if (fd_ < 0) return os_error_text(EBADF);
  if (::fchmod(fd_, mode) != 0) {
    const int e = errno;
    discard();
    return os_error_text(e);
  }
  return std::nullopt;
}

namespace {

std::string parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> replace_file_atomic(const std::string& path, std::string_view data) {
  struct stat old {};
  if (::lstat(path.c_str(), &old) != 0) return os_error_text(errno);
  if (!S_ISREG(old.st_mode)) return os_error_text(EINVAL);
  // Created private and given the old bits only once whole, so nobody runs
  // or reads a half-written file under the umask's bits.
  AtomicFileWriter w;
  if (auto e = w.open(path, 0600)) return e;
  if (auto e = w.write(data)) return e;
  // Never setuid, setgid or sticky, and never writable by others: the file
  // is a program, and a replaced one must not gain rights the package's
  // signature does not vouch for.
  if (auto e = w.set_mode(old.st_mode & 0755)) return e;
  if (auto e = w.commit()) return e;
  // The rename itself survives a crash only once the folder is synced; a
  // failure there leaves the new file in place, which is what was asked.
  if (const int dfd = ::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

void remove_stale_temporaries(const std::string& path) {
  const PathPlace place = place_path(path, false);
  if (place.error) return;
  std::string prefix = place.name;
  int dfd = -1;
  if (place.private_folder) {
    dfd = ::fcntl(place.folder.get(), F_DUPFD_CLOEXEC, 0);
  } else {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) prefix = path.substr(slash + 1);
    dfd = ::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  prefix += ".tmp-";
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const time_t fresh_from = ::time(nullptr) - kTemporaryGraceSeconds;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), is_hex)) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A fresh file may be one another writer has made and not yet locked.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec < fresh_from &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

std::optional<unsigned> regular_file_mode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 0777);
}

bool is_special_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

std::optional<std::string> write_file_whole(const std::string& path, std::string_view data, bool follow_links,
                                            unsigned mode) {
  int error = 0;
  const int fd = open_regular_at(place_path(path, false),
                                 O_WRONLY | O_CREAT | O_TRUNC | (follow_links ? 0 : O_NOFOLLOW), mode, error);
  if (fd < 0) return os_error_text(error);
  if (const int e = write_all_fd(fd, data)) {
    ::close(fd);
    return os_error_text(e);
  }
  if (::close(fd) != 0) return os_error_text(errno);
  return std::nullopt;
}

namespace {
// Opens a regular file for reading; its size through `size`.
int open_regular(const std::string& path, bool follow_links, bool* missing, uint64_t& size, int& error) {
  struct stat st {};
  const int fd = open_regular_at(place_path(path, false), O_RDONLY | (follow_links ? 0 : O_NOFOLLOW), 0, error, &st);
  if (missing) *missing = fd < 0 && error == ENOENT;
  if (fd >= 0) size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// read(2) retried on EINTR; -1 with errno on failure.
ssize_t read_some(int fd, char* into, size_t room) {
  for (;;) {
    const ssize_t n = ::read(fd, into, room);
    if (n >= 0 || errno != EINTR) return n;
  }
}
}  // namespace

std::optional<std::string> read_file_whole(const std::string& path, std::string& out, bool* missing, uint64_t max_bytes,
                                           bool follow_links) {
  uint64_t size = 0;
  int error = 0;
  const int fd = open_regular(path, follow_links, missing, size, error);
  if (fd < 0) return os_error_text(error);
  if (size > max_bytes) {
    ::close(fd);
    return os_error_text(EFBIG);
  }
  out.clear();
  out.reserve(static_cast<size_t>(size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read_some(fd, buf, sizeof buf);
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return os_error_text(e);
    }
    if (n == 0) break;
    if (static_cast<uint64_t>(n) > max_bytes - out.size()) {
      ::close(fd);
      out.clear();
      return os_error_text(EFBIG);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileReader::open(const std::string& path, bool* missing) {
  if (fd_ >= 0) ::close(fd_);
  int error = 0;
  fd_ = open_regular(path, false, missing, size_, error);
  if (fd_ < 0) return os_error_text(error);
  return std::nullopt;
}

std::optional<std::string> FileReader::read(char* into, size_t room, size_t& got) {
  got = 0;
  if (fd_ < 0) return os_error_text(EBADF);
  const ssize_t n = read_some(fd_, into, room);
  if (n < 0) return os_error_text(errno);
  got = static_cast<size_t>(n);
  return std::nullopt;
}

uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return uint64_t{1} << 32;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

uint64_t usable_memory_bytes() {
  uint64_t bytes = physical_memory_bytes();
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) bytes = std::min<uint64_t>(bytes, as.rlim_cur);
  return bytes;
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace quillvane::platform

namespace quillvane::platform {

void advise_huge_pages(void* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void reserve_thread_heap(size_t bytes) {
  // glibc keeps the protection of heap memory given back, so room taken and
  // freed once is grown into later with no mprotect. Pieces below the size
  // that malloc maps on its own come from the heap itself.
  constexpr size_t kPiece = size_t{96} << 10;
  std::vector<void*> pieces;
  pieces.reserve(bytes / kPiece);
  for (size_t got = 0; got + kPiece <= bytes; got += kPiece) {
    void* p = std::malloc(kPiece);
    if (!p) break;
    pieces.push_back(p);
  }
  if (pieces.empty()) return;
  // The highest piece, kept until the thread ends, keeps the room from being
  // handed back to the system as the heap's top when the others are freed
  // (the main heap gave it back at once, and then grew a few pages at a time).
  std::sort(pieces.begin(), pieces.end());
  void* const lo = pieces.front();
  void* const kept = pieces.back();
  thread_local struct Kept {
    void* piece = nullptr;
    ~Kept() { std::free(piece); }
  } t_kept;
  std::free(t_kept.piece);
  t_kept.piece = kept;
  // Only where the pieces lie end to end as glibc's own chunks do (a 16-byte
  // head each) is the room between them one free chunk once they are freed;
  // with another allocator, or another thread's block among them, its pages
  // are not ours to drop.
  constexpr uintptr_t kChunk = kPiece + 16;
  bool end_to_end = true;
  for (size_t i = 1; i < pieces.size() && end_to_end; ++i)
    end_to_end = reinterpret_cast<uintptr_t>(pieces[i]) - reinterpret_cast<uintptr_t>(pieces[i - 1]) == kChunk;
  for (void* p : pieces)
    if (p != kept) std::free(p);
  if (!end_to_end || pieces.size() < 2) {
    advise_huge_pages(lo, static_cast<size_t>(static_cast<char*>(kept) - static_cast<char*>(lo)));
    return;
  }
  // The room comes in one stretch: huge pages then back it, so the records
  // written there later take one page fault per 2 MiB, not per 4 KiB. The
  // pages the pieces' heads touched are dropped first, or each 2 MiB stretch
  // would stay in small pages. The free chunk's own head and list pointers,
  // at its start, and the kept piece's head, at its end, are left alone.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(lo) + 64 + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(kept) - 64) & ~(kHuge - 1);
  if (end > begin) {
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

}  // namespace quillvane::platform
