#pragma once
// The one pool of blocking worker threads, behind the command layer's
// bodies and the assistant server's requests; each sets its own bound.
// Workers are made when a job finds no idle one and retire after the idle
// time. A bounded pool keeps at most max_threads workers and max_queued jobs
// waiting; an unbounded one (max_threads 0) gives every job a thread at once
// and queues none. Workers hold the pool's state, not the pool, so a stop
// that gives up waiting leaves them to finish on their own. Safe from any
// thread; offer() never waits for a job.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace quillvane::platform {

struct WorkerPoolLimits {
  std::size_t max_threads = 0;  // 0: no limit, and no queue
  std::size_t max_queued = 0;   // jobs waiting for a busy worker (bounded pools only)
  std::chrono::milliseconds idle_time{10000};
};

enum class Offered {
  taken,      // a worker runs it, or will
  full,       // every worker is busy and the queue holds its most
  no_thread,  // no worker could take it and no thread could be made
};

// Job: default-constructible and movable.
template <class Job>
class WorkerPool {
 public:
  // `work` runs each job on a worker; `after` (optional) runs next, once the
  // worker counts as free again. Neither may throw: whatever escapes is
  // dropped so the worker lives on.
  WorkerPool(WorkerPoolLimits limits, std::function<void(Job&)> work, std::function<void(Job&)> after = {})
      : state_(std::make_shared<State>()) {
    state_->limits = limits;
    state_->work = std::move(work);
    state_->after = std::move(after);
  }
  // Runs every job taken and waits for the workers to end, unless a stop
  // came first.
  ~WorkerPool() {
    if (stopped_) return;
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    s.work_ready.notify_all();
    s.finished.wait(lock, [&] { return s.threads == 0; });
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Takes `job` (moved from only when taken).
  Offered offer(Job& job) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    const bool bounded = s.limits.max_threads != 0;
    if (s.stopping) return Offered::full;
    if (bounded && s.jobs.size() + s.running >= s.limits.max_threads + s.limits.max_queued) return Offered::full;
    if (s.idle <= s.jobs.size() && (!bounded || s.threads < s.limits.max_threads)) {
      try {
        std::thread([state = state_] { worker(state); }).detach();
        ++s.threads;
      } catch (...) {
        // A bounded pool's busy workers get to it later; an unbounded pool
        // promises a thread at once.
        if (!bounded || s.threads == 0) return Offered::no_thread;
      }
    }
    s.jobs.push_back(std::move(job));
    s.work_ready.notify_one();
    return Offered::taken;
  }

  // Takes no more jobs and hands back those not yet started; waits for the
  // workers to end, at most `wait` when given.
  std::deque<Job> stop(std::optional<std::chrono::milliseconds> wait) {
    State& s = *state_;
    std::deque<Job> left;
    stopped_ = true;
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    left.swap(s.jobs);
    s.work_ready.notify_all();
    const auto none = [&] { return s.threads == 0; };
    if (wait)
      s.finished.wait_for(lock, *wait, none);
    else
      s.finished.wait(lock, none);
    return left;
  }

  std::size_t idle_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle;
  }
  std::size_t live_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
  }

 private:
  struct State {
    WorkerPoolLimits limits;
    std::function<void(Job&)> work;
    std::function<void(Job&)> after;
    std::mutex mutex;  // guards the fields below
    std::condition_variable work_ready;
    std::condition_variable finished;
    std::deque<Job> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t running = 0;
    bool stopping = false;
  };

  static void worker(std::shared_ptr<State> state) {
    State& s = *state;
    for (;;) {
      Job job{};
      {
        std::unique_lock lock(s.mutex);
        ++s.idle;
        const bool woke =
            s.work_ready.wait_for(lock, s.limits.idle_time, [&] { return !s.jobs.empty() || s.stopping; });
        --s.idle;
        if (s.jobs.empty()) {
          if (s.stopping || !woke) {
            --s.threads;
            s.finished.notify_all();
            return;
          }
          continue;
        }
        job = std::move(s.jobs.front());
        s.jobs.pop_front();
        ++s.running;
      }
      try {
        s.work(job);
      } catch (...) {
      }
      {
        std::lock_guard lock(s.mutex);
        --s.running;
      }
      try {
        if (s.after) s.after(job);
      } catch (...) {
      }
      job = Job{};  // the job's captures go before the worker idles
    }
  }

  std::shared_ptr<State> state_;
  bool stopped_ = false;  // by the owner's thread
};

}  // namespace quillvane::platform
