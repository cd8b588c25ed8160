#pragma once
// Bodies of the assistant connector's commands: each calls the connector
// and shapes its reply.
// The bodies are called through the command table (commands/table.cpp): by the page and by quillvane-invoke.
#include <memory>
#include <vector>

#include "commands/frame.hpp"
#include "mcp/settings/state.hpp"

namespace quillvane::commands {

Json mcp_status(std::shared_ptr<mcp::McpState> state);
void mcp_sync_queue(std::shared_ptr<mcp::McpState> state, std::vector<mcp::QueueItem> items);

}  // namespace quillvane::commands
