#include "platform/descriptor.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/write_all.hpp"

namespace quillvane::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int write_all_fd(int fd, std::string_view data, size_t* written) {
  return write_all_loop(
      data, written, [fd](const char* p, size_t n) { return ::write(fd, p, n); }, [] { return false; });
}

Result<UniqueFd> sealed_memory_file(const char* name, std::string_view data) {
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return err(std::string("memfd_create: ") + std::strerror(errno));
  const size_t size = data.size() + 1;
  // The pages are made in one go and filled through a mapping: page by page
  // through write() takes about twice as long for tens of megabytes.
  bool copied = false;
  if (::fallocate(fd.get(), 0, 0, static_cast<off_t>(size)) == 0) {
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
    if (at != MAP_FAILED) {
      std::memcpy(at, data.data(), data.size());
      static_cast<char*>(at)[data.size()] = '\0';
      ::munmap(at, size);
      copied = true;
    }
  }
  if (!copied) {
    if (::ftruncate(fd.get(), 0) != 0) return err(std::string("ftruncate: ") + std::strerror(errno));
    if (int e = write_all_fd(fd.get(), data); e != 0) return err(std::string("write: ") + std::strerror(e));
    if (int e = write_all_fd(fd.get(), std::string_view("\0", 1)); e != 0)
      return err(std::string("write: ") + std::strerror(e));
  }
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return err(std::string("sealing: ") + std::strerror(errno));
  return fd;
}

}  // namespace quillvane::platform
