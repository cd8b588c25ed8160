#pragma once
// The connector's switches: on and off, a new key, a new port. They run on
// the main thread, one at a time (the page's commands call them); each saves
// mcp.json under the settings lock, then acts on the server with the lock
// released, and answers the connector's status.
#include <memory>
#include <string_view>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "mcp/settings/state.hpp"

namespace quillvane::mcp {

inline constexpr std::string_view kMcpSettingsUnavailable = "MCP settings unavailable";

// Enabled, with a new key when none exists; saved; then the server starts.
// A failed start is no error here: the status carries it.
Result<McpStatus> mcp_enable(const app::AppHandle& app, const std::shared_ptr<McpState>& state);
// Disabled and saved; then the server stops. A failed save keeps it running.
Result<McpStatus> mcp_disable(const std::shared_ptr<McpState>& state);
// A new key, saved and in force from the next request; a running server
// keeps running. Refreshes the Codex key variable when it exists.
Result<McpStatus> mcp_regenerate_key(const std::shared_ptr<McpState>& state);
// A free port from the system; the server stops, the port is saved, and the
// server starts again on it (when enabled with a key).
Result<McpStatus> mcp_change_port(const app::AppHandle& app, const std::shared_ptr<McpState>& state);

}  // namespace quillvane::mcp
