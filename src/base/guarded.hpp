#pragma once
// A value behind a mutex that remembers a holder that failed: when a scope
// holding the lock ends by an exception, the lock is marked poisoned for
// good, and every later holder sees the mark (the error texts depend on it).
#include <exception>
#include <mutex>
#include <utility>

namespace quillvane {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : value_(std::move(v)) {}

  class Lock {
   public:
    explicit Lock(Guarded& g) : g_(&g), lock_(g.mutex_), unwinding_(std::uncaught_exceptions()) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (std::uncaught_exceptions() > unwinding_) g_->poisoned_ = true;
    }
    bool poisoned() const { return g_->poisoned_; }
    T& operator*() const { return g_->value_; }
    T* operator->() const { return &g_->value_; }

   private:
    Guarded* g_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  Lock lock() { return Lock(*this); }

  // For tests of the poisoned paths.
  void poison() {
    std::lock_guard l(mutex_);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

}  // namespace quillvane
