#pragma once
// The managed state objects that the commands reach through the handle.
#include "app/handle.hpp"

namespace quillvane::commands {

// Registers every state object the commands take, as start-up does: the
// empty ScannerState and the assistant connector's McpState from mcp.json.
void manage_command_state(app::ManagedState& state);

}  // namespace quillvane::commands
