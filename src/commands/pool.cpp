/*
 * Hands each job to a worker of platform::WorkerPool, which calls it inside app::guarded, and
 * turns an offer that is not taken into an exception.
 */
#include "commands/pool.hpp"

#include <system_error>

#include "app/logging.hpp"

namespace quillvane::commands {

ElasticPool::ElasticPool(std::chrono::milliseconds idle_time)
    : pool_(platform::WorkerPoolLimits{.max_threads = 0, .max_queued = 0, .idle_time = idle_time},
            [](std::function<void()>& job) { app::guarded([&] { job(); }); }) {}

void ElasticPool::run(std::function<void()> job) {
  // Stopping only happens in the destructor, so `full` cannot come here.
  if (pool_.offer(job) != platform::Offered::taken)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread for the job");
}

ElasticPool& blocking_pool() {
  // Held by pointer, so no destructor runs at exit; the static is initialised once even when
  // threads race here.
  static ElasticPool* pool = new ElasticPool(std::chrono::seconds(10));
  return *pool;
}

}  // namespace quillvane::commands
