#pragma once
// A thread with a stack size of its own, run and joined at once.
#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace quillvane::platform {

// Runs `body` on a new thread named `name` (at most 15 bytes) with a stack of
// `stack_bytes`, and waits for it. An error: the thread could not be made;
// the text is the system's. `body` must not throw.
Status run_thread_with_stack(size_t stack_bytes, const char* name, std::function<void()> body);

}  // namespace quillvane::platform
