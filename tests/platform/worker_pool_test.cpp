/*
 * Checks a pool that runs jobs on worker threads: how many it accepts, what a stop returns and
 * when a worker counts as free. Latches, promises and shared futures hold jobs at known points, so
 * most checks do not depend on timing. A job is offered by reference, and the result says whether
 * the pool took it or was full. State that the jobs share is mostly declared before the pool, so
 * it outlives the workers.
 */
#include "platform/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace quillvane::platform {
namespace {

using Job = std::function<void()>;
void run_job(Job& job) { job(); }

TEST(WorkerPool, ABoundedPoolQueuesUpToItsBoundAndRefusesPastIt) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::latch started(2);
  std::atomic<int> ran{0};
  WorkerPool<Job> pool({.max_threads = 2, .max_queued = 1, .idle_time = std::chrono::hours(1)}, run_job);
  for (int i = 0; i < 2; ++i) {
    Job job = [&] {
      started.count_down();
      gate.wait();
      ++ran;
    };
    ASSERT_EQ(pool.offer(job), Offered::taken);
  }
  // Both workers must be busy before the next offer. Only then does that job surely fill the
  // single queue place, and the one after it surely find none.
  started.wait();
  Job queued = [&] { ++ran; };
  EXPECT_EQ(pool.offer(queued), Offered::taken);
  Job refused = [&] { ran += 100; };
  EXPECT_EQ(pool.offer(refused), Offered::full);
  EXPECT_TRUE(refused) << "a refused job stays with its caller";
  EXPECT_EQ(pool.live_count(), 2u);
  release.set_value();
  pool.stop(std::nullopt);
  // Once the gate opens, a freed worker may start the queued job before the stop takes it back, so
  // 2 and 3 are both right. The refused job would have added 100.
  EXPECT_LE(ran.load(), 3);
  EXPECT_GE(ran.load(), 2);
}

TEST(WorkerPool, AStopHandsBackWhatNoWorkerStarted) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::latch started(1);
  WorkerPool<Job> pool({.max_threads = 1, .max_queued = 4, .idle_time = std::chrono::hours(1)}, run_job);
  Job busy = [&] {
    started.count_down();
    gate.wait();
  };
  ASSERT_EQ(pool.offer(busy), Offered::taken);
  started.wait();
  for (int i = 0; i < 3; ++i) {
    Job waiting = [] {};
    ASSERT_EQ(pool.offer(waiting), Offered::taken);
  }
  // The stop waits for the busy job, so another thread has to open the gate. The delay lets the
  // stop collect the three waiting jobs first; otherwise the freed worker could start some of
  // them.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  EXPECT_EQ(pool.stop(std::nullopt).size(), 3u);
  opener.join();
  Job late = [] {};
  EXPECT_EQ(pool.offer(late), Offered::full);
}

TEST(WorkerPool, AnUnboundedPoolGivesEveryJobAThreadAtOnce) {
  constexpr int kJobs = 24;
  std::latch all_running(kJobs);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  {
    WorkerPool<Job> pool({.max_threads = 0, .max_queued = 0, .idle_time = std::chrono::hours(1)}, run_job);
    for (int i = 0; i < kJobs; ++i) {
      Job job = [&] {
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        // Every job waits for all the others: only a thread each ends this.
        all_running.arrive_and_wait();
      };
      ASSERT_EQ(pool.offer(job), Offered::taken);
    }
  }  // the pool's end waits for its workers
  EXPECT_EQ(threads.size(), static_cast<size_t>(kJobs));
}

TEST(WorkerPool, TheAfterStepRunsOnceTheWorkerCountsAsFree) {
  std::promise<size_t> idle_seen;
  std::atomic<bool> first{true};
  WorkerPool<Job>* self = nullptr;
  WorkerPool<Job> pool({.max_threads = 1, .max_queued = 0, .idle_time = std::chrono::hours(1)}, run_job, [&](Job&) {
    // The job offered below triggers this step again. Without the flag the promise would be set
    // twice, which throws.
    if (!first.exchange(false)) return;
    // Another job fits now: the one worker is no longer running.
    Job next = [] {};
    idle_seen.set_value(self->offer(next) == Offered::taken ? 1 : 0);
  });
  // Set before the first offer, so the after step never sees a null pointer.
  self = &pool;
  Job job = [] {};
  ASSERT_EQ(pool.offer(job), Offered::taken);
  EXPECT_EQ(idle_seen.get_future().get(), 1u);
}

TEST(WorkerPool, AThrowingJobLeavesItsWorkerAlive) {
  WorkerPool<Job> pool({.max_threads = 1, .max_queued = 1, .idle_time = std::chrono::hours(1)}, run_job);
  Job bad = [] { throw std::runtime_error("broke"); };
  ASSERT_EQ(pool.offer(bad), Offered::taken);
  std::promise<void> ran;
  Job good = [&] { ran.set_value(); };
  // The one queue place lets this job wait if the throwing one is still running.
  ASSERT_EQ(pool.offer(good), Offered::taken);
  ran.get_future().get();
  EXPECT_EQ(pool.live_count(), 1u);
}

}  // namespace
}  // namespace quillvane::platform
