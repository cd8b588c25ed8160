#pragma once
// The connector commands that switch, rekey and move the assistant server.
// They run on the main thread, one at a time; each saves mcp.json under the
// settings lock, then acts on the server with the lock released, and
// answers the connector's status.
#include <memory>
#include <string_view>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "commands/frame.hpp"
#include "mcp/state.hpp"

namespace quillvane::commands {

inline constexpr std::string_view kMcpSettingsUnavailable = "MCP settings unavailable";

// Enabled, with a new key when none exists; saved; then the server starts.
// A failed start is no error here: the status carries it.
Result<mcp::McpStatus> mcp_enable_inner(const app::AppHandle& app, const std::shared_ptr<mcp::McpState>& state);
// Disabled and saved; then the server stops. A failed save keeps it running.
Result<mcp::McpStatus> mcp_disable_inner(const std::shared_ptr<mcp::McpState>& state);
// A new key, saved and in force from the next request; a running server
// keeps running. Refreshes the Codex key variable when it exists.
Result<mcp::McpStatus> mcp_regenerate_key_inner(const std::shared_ptr<mcp::McpState>& state);
// A free port from the system; the server stops, the port is saved, and the
// server starts again on it (when enabled with a key).
Result<mcp::McpStatus> mcp_change_port_inner(const app::AppHandle& app, const std::shared_ptr<mcp::McpState>& state);

// The commands: the status as JSON, or the body's error text.
Result<Json> mcp_enable(app::AppHandle app, std::shared_ptr<mcp::McpState> state);
Result<Json> mcp_disable(std::shared_ptr<mcp::McpState> state);
Result<Json> mcp_regenerate_key(std::shared_ptr<mcp::McpState> state);
Result<Json> mcp_change_port(app::AppHandle app, std::shared_ptr<mcp::McpState> state);

}  // namespace quillvane::commands
