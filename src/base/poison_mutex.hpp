#pragma once
// A value behind a mutex that remembers when a holder failed.
//
// A guard released while an exception unwinds through its holder marks the
// mutex poisoned, and the mark is never cleared: later holders still get the
// value, and decide from poisoned() whether to skip an update, use an empty
// value or report "lock poisoned". Any thread may lock.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace quillvane::base {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true, std::memory_order_relaxed);
    }
    bool poisoned() const { return owner_->poisoned_.load(std::memory_order_relaxed); }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  Guard lock() { return Guard(*this); }
  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }
  // Marks the mutex as if a holder had failed (tests, and holders that fail
  // without an exception).
  void poison() { poisoned_.store(true, std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace quillvane::base
