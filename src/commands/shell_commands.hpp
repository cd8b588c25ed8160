#pragma once
// Bodies of the small synchronous commands that live in the command layer.
// The bodies are called through the command table (commands/table.cpp): by the page and by quillvane-invoke.
#include <cstdint>
#include <string>

#include "app/handle.hpp"
#include "base/result.hpp"

namespace quillvane::commands {

// Writes "FRONTEND: {message}" to the application log, as it came.
Status log_frontend(const std::string& message);

// This build is never the portable edition.
bool is_portable();

// Only the portable edition has a close-down screen; the values are not used.
Status portable_unload_step(app::AppHandle app, std::string window, uint8_t step);

}  // namespace quillvane::commands
