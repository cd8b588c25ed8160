#include "platform/work_pool.hpp"

#include <oneapi/tbb/global_control.h>

#include <exception>

namespace quillvane::platform {

bool configure_work_pool() {
  // Never destroyed: the setting holds until the process ends, and no static
  // destructor can run after the pool's own shutdown.
  static const bool configured = [] {
    try {
      static const auto* control =
          new oneapi::tbb::global_control(oneapi::tbb::global_control::thread_stack_size, kWorkPoolStackBytes);
      return control != nullptr;
    } catch (...) {
      return false;
    }
  }();
  return configured && oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::thread_stack_size) >=
                           kWorkPoolStackBytes;
}

}  // namespace quillvane::platform
