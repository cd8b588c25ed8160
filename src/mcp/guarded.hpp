#pragma once
// A value behind its own mutex, with the mark of a holder that failed: when
// the function run under the lock throws, the value counts as poisoned from
// then on and later callers are told so instead of seeing a half-made change.
// The mark is never cleared. Safe from any thread.
#include <mutex>
#include <utility>

namespace quillvane::mcp {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs f(value) under the lock. Returns false, without running f, when an
  // earlier holder failed. An exception from f poisons the value and goes on.
  template <class F>
  bool with(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      std::forward<F>(f)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  // A copy of the value; `fallback` when an earlier holder failed.
  T copy_or(T fallback) {
    with([&](T& v) { fallback = v; });
    return fallback;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace quillvane::mcp
