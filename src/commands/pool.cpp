#include "commands/pool.hpp"

#include <algorithm>
#include <thread>

#include "app/logging.hpp"

namespace quillvane::commands {

ElasticPool::ElasticPool(std::chrono::milliseconds idle_time) : idle_time_(idle_time) {}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (Worker* w : idle_) w->wake.notify_one();
  all_gone_.wait(lock, [&] { return live_ == 0; });
}

void ElasticPool::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      Worker* w = idle_.back();
      idle_.pop_back();
      w->job = std::move(job);
      w->wake.notify_one();
      return;
    }
    ++live_;
  }
  try {
    std::thread([this, job = std::move(job)]() mutable { work(std::move(job)); }).detach();
  } catch (...) {
    std::lock_guard lock(mutex_);
    --live_;
    all_gone_.notify_all();
    throw;
  }
}

void ElasticPool::work(std::function<void()> job) {
  Worker self;
  std::unique_lock lock(mutex_, std::defer_lock);
  for (;;) {
    app::guarded([&] { job(); });
    job = nullptr;  // the job's captures go before the worker idles
    lock.lock();
    if (stopping_) break;
    idle_.push_back(&self);
    self.wake.wait_for(lock, idle_time_, [&] { return self.job != nullptr || stopping_; });
    if (!self.job) {
      idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
      break;
    }
    job = std::move(self.job);
    self.job = nullptr;
    lock.unlock();
  }
  --live_;
  all_gone_.notify_all();
}

std::size_t ElasticPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t ElasticPool::live_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

ElasticPool& blocking_pool() {
  static ElasticPool* pool = new ElasticPool(std::chrono::seconds(10));
  return *pool;
}

}  // namespace quillvane::commands
