#include "shell/gtk/main_thread.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <thread>

namespace quillvane::shell {
namespace {

// While the main loop sits between two iterations, nothing owns the default
// context: a task posted from a worker then must wait for the main thread
// instead of running on the worker.
TEST(MainThread, TaskFromAWorkerRunsOnTheMainThreadOnly) {
  const std::thread::id main_id = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::atomic<bool> on_main{false};
  std::thread worker([&] {
    post_to_main([&] {
      on_main = std::this_thread::get_id() == main_id;
      ++ran;
    });
  });
  worker.join();
  EXPECT_EQ(ran.load(), 0);
  while (ran.load() == 0) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(on_main.load());
}

TEST(MainThread, TaskFromTheIteratingMainThreadRunsAtOnce) {
  int ran = 0;
  int inner = -1;
  post_to_main([&] {
    // Inside a dispatch the main thread owns the context.
    post_to_main([&] { ++ran; });
    inner = ran;
  });
  while (inner < 0) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(inner, 1);
}

}  // namespace
}  // namespace quillvane::shell
