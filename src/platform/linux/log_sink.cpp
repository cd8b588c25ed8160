/*
 * Hands each line to the installed sink; while none is set, lines are dropped.
 */
#include "platform/log_sink.hpp"

namespace quillvane::platform {
namespace {
LogSink g_sink = nullptr;
}  // namespace

void set_log_sink(LogSink sink) { g_sink = sink; }

void log_line(std::string_view message) {
  if (g_sink) g_sink(message);
}

}  // namespace quillvane::platform
