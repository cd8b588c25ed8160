/*
 * Runs a function on a new thread with a chosen stack size and returns once it has finished.
 */
#include "platform/thread_stack.hpp"

#include <pthread.h>

#include "platform/files.hpp"

namespace quillvane::platform {

Status run_thread_with_stack(size_t stack_bytes, const char* name, std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return err(os_error_text(rc));
  if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
    pthread_attr_destroy(&attr);
    return err(os_error_text(rc));
  }
  struct Start {
    std::function<void()> body;
    const char* name;
  } start{std::move(body), name};
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* s = static_cast<Start*>(data);
        pthread_setname_np(pthread_self(), s->name);
        s->body();
        return nullptr;
      },
      &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return err(os_error_text(rc));
  // The join keeps `start` valid: it lives on this stack, and the new thread reads the body and
  // name from it until the body returns.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace quillvane::platform
