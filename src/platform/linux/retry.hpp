#pragma once
// The one loop around a system call that a signal may interrupt.
#include <cerrno>

namespace quillvane::platform {

// Calls `call` again for as long as it fails with EINTR; its last answer.
template <class Call>
auto retry_on_eintr(Call&& call) {
  for (;;) {
    const auto r = call();
    if (!(r < 0 && errno == EINTR)) return r;
  }
}

}  // namespace quillvane::platform
