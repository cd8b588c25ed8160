#pragma once
// The dispatcher of the page's named commands.
#include <string>
#include <string_view>

#include "app/handle.hpp"
#include "app/invocation.hpp"

namespace quillvane::commands {

// Runs a command of the program's own table. Returns false when the name is
// not one of the table: the caller then answers `command_not_found_text`.
// Called on the window's main thread (or the test tool's); synchronous
// commands answer before it returns, asynchronous ones later, from a worker.
bool invoke_handler(app::Invocation inv, const app::AppHandle& app);

// The one text for an unknown command, shared by the window and the test tool.
using app::command_not_found_text;

}  // namespace quillvane::commands
