#include "shell/gtk/main_thread.hpp"

#include <gtk/gtk.h>

#include <mutex>

#include "app/logging.hpp"

namespace quillvane::shell {

// Not g_main_context_invoke: from a thread without a context of its own it
// runs the task right there whenever it catches the default context free
// between two iterations of the main loop, and replies and events then
// touch WebKit and JavaScriptCore off the main thread, which corrupts their
// heap (seen as crashes under big replies and fast scrolling).
uint64_t post_to_main(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    app::guarded([&] { task(); });
    return 0;
  }
  using Task = std::function<void()>;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        app::guarded([&] { (*static_cast<Task*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
  // Numbered as attached: sources of one priority run in the order attached.
  static std::mutex mutex;
  static uint64_t posted = 0;
  uint64_t number = 0;
  {
    std::lock_guard lock(mutex);
    g_source_attach(source, nullptr);
    number = ++posted;
  }
  g_source_unref(source);
  return number;
}

}  // namespace quillvane::shell
