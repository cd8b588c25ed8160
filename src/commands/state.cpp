#include "commands/state.hpp"

#include "mcp/state.hpp"

namespace quillvane::commands {

void manage_command_state(app::ManagedState& state) { state.manage<mcp::McpState>(mcp::load_mcp_state()); }

}  // namespace quillvane::commands
