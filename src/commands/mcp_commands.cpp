#include "commands/mcp_commands.hpp"

namespace quillvane::commands {

Json mcp_status(std::shared_ptr<mcp::McpState> state) {
  Json out;
  mcp::write_mcp_status_json(mcp::mcp_status(*state), out.text);
  return out;
}

void mcp_sync_queue(std::shared_ptr<mcp::McpState> state, std::vector<mcp::QueueItem> items) {
  mcp::mcp_sync_queue(*state, std::move(items));
}

}  // namespace quillvane::commands
