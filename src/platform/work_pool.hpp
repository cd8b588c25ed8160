#pragma once
// The data-parallel work pool (oneTBB). Its threads get 16 MiB stacks, since
// the folder walk recurses on them and nested waits run other folders' tasks
// on the same stack.

namespace quillvane::platform {

inline constexpr unsigned long kWorkPoolStackBytes = 16ul * 1024 * 1024;

// Sets the pool's thread stack size for the rest of the process. Call it at
// start-up, before the pool's first use (threads made earlier keep their
// stacks); tests and benchmarks call it too. Returns whether the pool now
// runs with at least that stack. Idempotent; any thread may call.
bool configure_work_pool();

}  // namespace quillvane::platform
