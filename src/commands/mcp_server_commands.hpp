#pragma once
// The connector commands that switch, rekey and move the assistant server
// (mcp/server/switches.hpp): the connector's status as JSON, or the error text.
// The bodies are called through the command table (commands/table.cpp): by the page and by quillvane-invoke.
#include <memory>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "commands/frame.hpp"
#include "mcp/settings/state.hpp"

namespace quillvane::commands {

Result<Json> mcp_enable(app::AppHandle app, std::shared_ptr<mcp::McpState> state);
Result<Json> mcp_disable(std::shared_ptr<mcp::McpState> state);
Result<Json> mcp_regenerate_key(std::shared_ptr<mcp::McpState> state);
Result<Json> mcp_change_port(app::AppHandle app, std::shared_ptr<mcp::McpState> state);

}  // namespace quillvane::commands
