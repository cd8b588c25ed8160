#pragma once
// The pool that runs the bodies of asynchronous commands. Bodies block
// (scans, registrations, queries that wait for a lock), so every job gets a
// thread of its own at once: an idle worker when there is one, else a new
// thread. There is no limit and no queue; a worker idle for longer than the
// idle time retires. Safe from any thread; run() never waits for a job.
#include <chrono>
#include <cstddef>
#include <functional>

#include "platform/worker_pool.hpp"

namespace quillvane::commands {

class ElasticPool {
 public:
  explicit ElasticPool(std::chrono::milliseconds idle_time);
  // Waits for the running jobs to end and the idle workers to retire.
  ~ElasticPool() = default;
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Throws std::system_error when no idle worker is there and no thread can
  // be made; the job has then not run.
  void run(std::function<void()> job);

  std::size_t idle_count() const { return pool_.idle_count(); }
  std::size_t live_count() const { return pool_.live_count(); }

 private:
  platform::WorkerPool<std::function<void()>> pool_;
};

// The process-wide pool of the command frames; never destroyed, so detached
// workers may outlive main().
ElasticPool& blocking_pool();

}  // namespace quillvane::commands
