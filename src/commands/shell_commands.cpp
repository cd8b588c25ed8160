/*
 * Answers three small commands at once: one writes a log line, the others give fixed replies.
 */
#include "commands/shell_commands.hpp"

#include "app/logging.hpp"

namespace quillvane::commands {

Status log_frontend(const std::string& message) {
  app::write_log("FRONTEND: " + message);
  return {};
}

bool is_portable() { return false; }

Status portable_unload_step(app::AppHandle, std::string, uint8_t) {
  return err("Only the portable edition has a close-down screen.");
}

}  // namespace quillvane::commands
