#include "mcp/server/switches.hpp"

#include "mcp/server/log.hpp"
#include "mcp/server/server.hpp"
#include "mcp/settings/config.hpp"
#include "mcp/settings/security.hpp"
#include "platform/http_server.hpp"

namespace quillvane::mcp {

// A change is saved first and put in force only once saved: a failed save
// leaves the settings in memory, and the server, as they were.
namespace {
template <class Change>
Status change_settings(McpState& state, Change change) {
  auto config = state.config.lock();
  if (config.poisoned()) return err(std::string(kMcpSettingsUnavailable));
  McpConfig changed = *config;
  if (auto st = change(changed); !st) return st;
  if (auto saved = save_mcp_config(changed); !saved) return saved;
  *config = std::move(changed);
  return {};
}
}  // namespace

Result<McpStatus> mcp_enable(const app::AppHandle& app, const std::shared_ptr<McpState>& state) {
  auto changed = change_settings(*state, [](McpConfig& c) -> Status {
    if (!c.key) {
      auto key = generate_mcp_key();
      if (!key) return std::move(key).take_error();
      c.key = std::move(*key);
    }
    c.enabled = true;
    return {};
  });
  if (!changed) return std::move(changed).take_error();
  start_mcp_server(app, state);
  return mcp_status(*state);
}

Result<McpStatus> mcp_disable(const std::shared_ptr<McpState>& state) {
  auto changed = change_settings(*state, [](McpConfig& c) -> Status {
    c.enabled = false;
    return {};
  });
  if (!changed) return std::move(changed).take_error();
  stop_mcp_server(*state);
  return mcp_status(*state);
}

Result<McpStatus> mcp_regenerate_key(const std::shared_ptr<McpState>& state) {
  auto changed = change_settings(*state, [](McpConfig& c) -> Status {
    auto key = generate_mcp_key();
    if (!key) return std::move(key).take_error();
    c.key = std::move(*key);
    return {};
  });
  if (!changed) return std::move(changed).take_error();
  mcp_log("key regenerated");
  McpStatus status = mcp_status(*state);
  update_codex_key_variable(status.key);
  return status;
}

Result<McpStatus> mcp_change_port(const app::AppHandle& app, const std::shared_ptr<McpState>& state) {
  // Released before the new server binds it: another program may take it in
  // between, and then the start records its failure.
  auto port = platform::pick_free_loopback_port();
  if (!port) return std::move(port).take_error();
  // Saved before the running server stops, so that a failed save keeps it;
  // settings that cannot be read stop it as before.
  if (state->config.lock().poisoned()) {
    stop_mcp_server(*state);
    return err(std::string(kMcpSettingsUnavailable));
  }
  auto changed = change_settings(*state, [&](McpConfig& c) -> Status {
    c.port = *port;
    return {};
  });
  if (!changed) return std::move(changed).take_error();
  stop_mcp_server(*state);
  start_mcp_server(app, state);
  return mcp_status(*state);
}

}  // namespace quillvane::mcp
