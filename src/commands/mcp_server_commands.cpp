/*
 * Forwards the connector's switching commands to mcp and answers each with the resulting status as
 * JSON, through one shared helper.
 */
#include "commands/mcp_server_commands.hpp"

#include "mcp/server/switches.hpp"

namespace quillvane::commands {
namespace {

// A failure keeps its own error and no status is written; on success the record writer fills the
// reply's text, which is sent as it stands.
Result<Json> status_json(Result<mcp::McpStatus> status) {
  if (!status) return std::move(status).take_error();
  Json out;
  mcp::write_mcp_status_json(*status, out.text);
  return out;
}

}  // namespace

Result<Json> mcp_enable(app::AppHandle app, std::shared_ptr<mcp::McpState> state) {
  return status_json(mcp::mcp_enable(app, state));
}
Result<Json> mcp_disable(std::shared_ptr<mcp::McpState> state) { return status_json(mcp::mcp_disable(state)); }
Result<Json> mcp_regenerate_key(std::shared_ptr<mcp::McpState> state) {
  return status_json(mcp::mcp_regenerate_key(state));
}
Result<Json> mcp_change_port(app::AppHandle app, std::shared_ptr<mcp::McpState> state) {
  return status_json(mcp::mcp_change_port(app, state));
}

}  // namespace quillvane::commands
