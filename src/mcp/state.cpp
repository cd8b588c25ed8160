#include "mcp/state.hpp"

namespace quillvane::mcp {

std::shared_ptr<McpState> load_mcp_state() { return std::make_shared<McpState>(load_mcp_config()); }

McpConfig snapshot_mcp_config(McpState& state) { return state.config.copy_or(McpConfig{}); }

}  // namespace quillvane::mcp
