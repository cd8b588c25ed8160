#include "commands/mcp_server_commands.hpp"

#include "mcp/config.hpp"
#include "mcp/log.hpp"
#include "mcp/security.hpp"
#include "mcp/server.hpp"
#include "platform/http_server.hpp"

namespace quillvane::commands {
namespace {

Result<Json> status_json(Result<mcp::McpStatus> status) {
  if (!status) return std::move(status).take_error();
  Json out;
  mcp::write_mcp_status_json(*status, out.text);
  return out;
}

}  // namespace

// A change is saved first and put in force only once saved: a failed save
// leaves the settings in memory, and the server, as they were.
template <class Change>
Status change_settings(mcp::McpState& state, Change change) {
  auto config = state.config.lock();
  if (config.poisoned()) return err(std::string(kMcpSettingsUnavailable));
  mcp::McpConfig changed = *config;
  if (auto st = change(changed); !st) return st;
  if (auto saved = mcp::save_mcp_config(changed); !saved) return saved;
  *config = std::move(changed);
  return {};
}

Result<mcp::McpStatus> mcp_enable_inner(const app::AppHandle& app, const std::shared_ptr<mcp::McpState>& state) {
  auto changed = change_settings(*state, [](mcp::McpConfig& c) -> Status {
    if (!c.key) {
      auto key = mcp::generate_mcp_key();
      if (!key) return std::move(key).take_error();
      c.key = std::move(*key);
    }
    c.enabled = true;
    return {};
  });
  if (!changed) return std::move(changed).take_error();
  mcp::start_mcp_server(app, state);
  return mcp::mcp_status(*state);
}

Result<mcp::McpStatus> mcp_disable_inner(const std::shared_ptr<mcp::McpState>& state) {
  auto changed = change_settings(*state, [](mcp::McpConfig& c) -> Status {
    c.enabled = false;
    return {};
  });
  if (!changed) return std::move(changed).take_error();
  mcp::stop_mcp_server(*state);
  return mcp::mcp_status(*state);
}

Result<mcp::McpStatus> mcp_regenerate_key_inner(const std::shared_ptr<mcp::McpState>& state) {
  auto changed = change_settings(*state, [](mcp::McpConfig& c) -> Status {
    auto key = mcp::generate_mcp_key();
    if (!key) return std::move(key).take_error();
    c.key = std::move(*key);
    return {};
  });
  if (!changed) return std::move(changed).take_error();
  mcp::mcp_log("key regenerated");
  mcp::McpStatus status = mcp::mcp_status(*state);
  mcp::update_codex_key_variable(status.key);
  return status;
}

Result<mcp::McpStatus> mcp_change_port_inner(const app::AppHandle& app, const std::shared_ptr<mcp::McpState>& state) {
  // Released before the new server binds it: another program may take it in
  // between, and then the start records its failure.
  auto port = platform::pick_free_loopback_port();
  if (!port) return std::move(port).take_error();
  // Saved before the running server stops, so that a failed save keeps it;
  // settings that cannot be read stop it as before.
  if (state->config.lock().poisoned()) {
    mcp::stop_mcp_server(*state);
    return err(std::string(kMcpSettingsUnavailable));
  }
  auto changed = change_settings(*state, [&](mcp::McpConfig& c) -> Status {
    c.port = *port;
    return {};
  });
  if (!changed) return std::move(changed).take_error();
  mcp::stop_mcp_server(*state);
  mcp::start_mcp_server(app, state);
  return mcp::mcp_status(*state);
}

Result<Json> mcp_enable(app::AppHandle app, std::shared_ptr<mcp::McpState> state) {
  return status_json(mcp_enable_inner(app, state));
}
Result<Json> mcp_disable(std::shared_ptr<mcp::McpState> state) { return status_json(mcp_disable_inner(state)); }
Result<Json> mcp_regenerate_key(std::shared_ptr<mcp::McpState> state) {
  return status_json(mcp_regenerate_key_inner(state));
}
Result<Json> mcp_change_port(app::AppHandle app, std::shared_ptr<mcp::McpState> state) {
  return status_json(mcp_change_port_inner(app, state));
}

}  // namespace quillvane::commands
