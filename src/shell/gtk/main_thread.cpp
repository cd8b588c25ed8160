#include "shell/gtk/main_thread.hpp"

#include <gtk/gtk.h>

#include <mutex>

#include "app/logging.hpp"

namespace quillvane::shell {
namespace {

std::mutex g_post_mutex;
uint64_t g_posted = 0;                // under g_post_mutex
std::function<void()> g_before_task;  // main thread only

void run_task(const std::function<void()>& task) {
  if (g_before_task) app::guarded([] { g_before_task(); });
  app::guarded([&] { task(); });
}

}  // namespace

// Not g_main_context_invoke: from a thread without a context of its own it
// runs the task right there whenever it catches the default context free
// between two iterations of the main loop, and replies and events then
// touch WebKit and JavaScriptCore off the main thread, which corrupts their
// heap (seen as crashes under big replies and fast scrolling).
uint64_t post_to_main(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    run_task(task);
    return 0;
  }
  using Task = std::function<void()>;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        run_task(*static_cast<Task*>(data));
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
  // Numbered as attached: sources of one priority run in the order attached.
  uint64_t number = 0;
  {
    std::lock_guard lock(g_post_mutex);
    g_source_attach(source, nullptr);
    number = ++g_posted;
  }
  g_source_unref(source);
  return number;
}

uint64_t last_post_to_main() {
  std::lock_guard lock(g_post_mutex);
  return g_posted;
}

void set_before_main_task(std::function<void()> hook) { g_before_task = std::move(hook); }

MainLoopPort main_loop_port() {
  MainLoopPort port;
  port.on_main = [] { return g_main_context_is_owner(g_main_context_default()) != FALSE; };
  port.post = post_to_main;
  port.last_post = last_post_to_main;
  port.before_task = set_before_main_task;
  port.now_us = [] { return static_cast<int64_t>(g_get_monotonic_time()); };
  port.after = [](uint32_t ms, std::function<void()> fire) {
    using Fire = std::function<void()>;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
          app::guarded([&] { (*static_cast<Fire*>(data))(); });
          return G_SOURCE_REMOVE;
        },
        new Fire(std::move(fire)), [](gpointer data) { delete static_cast<Fire*>(data); });
  };
  return port;
}

}  // namespace quillvane::shell
