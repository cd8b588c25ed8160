#pragma once
// The write-everything loop behind write_all_fd and the HTTP server's
// replies: `write_some(data, size)` is one write(2) or send(2); after EAGAIN,
// `wait_writable()` may wait and answer whether to try again.
#include <cerrno>
#include <cstddef>
#include <string_view>

#include <sys/types.h>

#include "platform/linux/retry.hpp"

namespace quillvane::platform {

// 0, or the errno that stopped it (EIO for a write of nothing).
template <class WriteSome, class WaitWritable>
int write_all_loop(std::string_view data, size_t* written, WriteSome&& write_some, WaitWritable&& wait_writable) {
  size_t done = 0;
  int e = 0;
  while (done < data.size()) {
    const ssize_t n = retry_on_eintr([&] { return write_some(data.data() + done, data.size() - done); });
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable()) continue;
    e = n < 0 ? errno : EIO;
    break;
  }
  if (written) *written = done;
  return e;
}

}  // namespace quillvane::platform
