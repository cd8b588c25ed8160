#pragma once
// Where the platform layer's few log lines go. The application log lives
// above this layer, so start-up hands its writer down; until then (and in
// tests that set none) the lines are dropped.
#include <string_view>

namespace quillvane::platform {

using LogSink = void (*)(std::string_view message);

// Not synchronised: set it once, before other threads start.
void set_log_sink(LogSink sink);
void log_line(std::string_view message);

}  // namespace quillvane::platform
