/*
 * Fills the managed state with one ScannerState and one McpState, each registered under its own
 * type.
 */
#include "commands/state.hpp"

#include "mcp/settings/state.hpp"
#include "scanner/cache.hpp"

namespace quillvane::commands {

void manage_command_state(app::ManagedState& state) {
  state.manage<scanner::ScannerState>(std::make_shared<scanner::ScannerState>());
  state.manage<mcp::McpState>(mcp::load_mcp_state());
}

}  // namespace quillvane::commands
