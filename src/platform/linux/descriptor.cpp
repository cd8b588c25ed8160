/*
 * Owns raw descriptors and turns strings into sealed in-memory files. The pieces are laid end to
 * end, a NUL is added, and the seals go on last, after which the contents can no longer change.
 * Failures come back as text built from errno.
 */
#include "platform/descriptor.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/write_all.hpp"

namespace quillvane::platform {

void UniqueFd::reset(int fd) {
  // The old descriptor is closed before the new one is taken, so `fd` must not be the one already
  // held.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int write_all_fd(int fd, std::string_view data, size_t* written) {
  return write_all_loop(
      data, written, [fd](const char* p, size_t n) { return ::write(fd, p, n); }, [] { return false; });
}

Result<UniqueFd> sealed_memory_file(const char* name, std::string_view data) {
  return sealed_memory_file(name, std::span<const std::string_view>(&data, 1));
}

Result<UniqueFd> sealed_memory_file(const char* name, std::span<const std::string_view> pieces) {
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return err(std::string("memfd_create: ") + std::strerror(errno));
  // Starts at 1 for the closing NUL: pieces of 2 and 3 bytes make a file of 6. It also keeps the
  // size above zero, which fallocate and mmap require.
  size_t size = 1;
  for (std::string_view piece : pieces) size += piece.size();
  // The pages are made in one go and filled through a mapping: page by page
  // through write() takes about twice as long for tens of megabytes.
  bool copied = false;
  if (::fallocate(fd.get(), 0, 0, static_cast<off_t>(size)) == 0) {
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
    if (at != MAP_FAILED) {
      char* to = static_cast<char*>(at);
      for (std::string_view piece : pieces) {
        if (!piece.empty()) std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
      }
      *to = '\0';
      ::munmap(at, size);
      copied = true;
    }
  }
  if (!copied) {
    // fallocate may already have set the full length, so the file is emptied before the writes,
    // which start at offset 0.
    if (::ftruncate(fd.get(), 0) != 0) return err(std::string("ftruncate: ") + std::strerror(errno));
    for (std::string_view piece : pieces)
      if (int e = write_all_fd(fd.get(), piece); e != 0) return err(std::string("write: ") + std::strerror(e));
    if (int e = write_all_fd(fd.get(), std::string_view("\0", 1)); e != 0)
      return err(std::string("write: ") + std::strerror(e));
  }
  // The mapping has to be gone by now: F_SEAL_WRITE fails with EBUSY while a writable shared
  // mapping exists.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return err(std::string("sealing: ") + std::strerror(errno));
  return fd;
}

bool is_sealed_memory_file(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) == (F_SEAL_SHRINK | F_SEAL_WRITE);
}

}  // namespace quillvane::platform
