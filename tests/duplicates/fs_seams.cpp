/*
 * Counts "open_file" calls by file name through the platform's test hook, under a mutex because
 * the finder hashes files on several threads.
 */
#include "fs_seams.hpp"

#include "platform/fs_at.hpp"

namespace quillvane::test {

OpenCounter::OpenCounter() {
  platform::set_fs_hook_for_testing([this](std::string_view call, std::string_view name) {
    if (call == "open_file") {
      std::lock_guard lock(mutex_);
      ++opens_[std::string(name)];
    }
    return 0;
  });
}

// The hook's lambda holds this, so it is cleared before the members go.
OpenCounter::~OpenCounter() { platform::set_fs_hook_for_testing(nullptr); }

int OpenCounter::opens(const std::string& name) {
  std::lock_guard lock(mutex_);
  return opens_[name];
}

void use_openat2(bool enabled) { platform::use_openat2_for_testing(enabled); }

}  // namespace quillvane::test
