#include "platform/descriptor.hpp"

#include <unistd.h>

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

}  // namespace quillvane::platform
