#pragma once
// The pool that runs the bodies of asynchronous commands. Bodies block
// (scans, registrations, queries that wait for a lock), so every job gets a
// thread of its own at once: an idle worker when there is one, else a new
// thread. There is no limit and no queue; a worker idle for longer than the
// idle time retires. Safe from any thread; run() never waits for a job.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace quillvane::commands {

class ElasticPool {
 public:
  explicit ElasticPool(std::chrono::milliseconds idle_time);
  // Waits for the running jobs to end and the idle workers to retire.
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Throws std::system_error when no idle worker is there and no thread can
  // be made; the job has then not run.
  void run(std::function<void()> job);

  std::size_t idle_count() const;
  std::size_t live_count() const;

 private:
  struct Worker {
    std::condition_variable wake;
    std::function<void()> job;
  };
  void work(std::function<void()> job);

  const std::chrono::milliseconds idle_time_;
  mutable std::mutex mutex_;
  std::condition_variable all_gone_;
  std::vector<Worker*> idle_;
  std::size_t live_ = 0;
  bool stopping_ = false;
};

// The process-wide pool of the command frames; never destroyed, so detached
// workers may outlive main().
ElasticPool& blocking_pool();

}  // namespace quillvane::commands
