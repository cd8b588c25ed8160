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

Result<mcp::McpStatus> mcp_enable_inner(const app::AppHandle& app, const std::shared_ptr<mcp::McpState>& state) {
  {
    auto config = state->config.lock();
    if (config.poisoned()) return err(std::string(kMcpSettingsUnavailable));
    if (!config->key) {
      // Made before anything changes: a failed key changes nothing.
      auto key = mcp::generate_mcp_key();
      if (!key) return std::move(key).take_error();
      config->key = std::move(*key);
    }
    config->enabled = true;
    if (auto saved = mcp::save_mcp_config(*config); !saved) return std::move(saved).take_error();
  }
  mcp::start_mcp_server(app, state);
  return mcp::mcp_status(*state);
}

Result<mcp::McpStatus> mcp_disable_inner(const std::shared_ptr<mcp::McpState>& state) {
  {
    auto config = state->config.lock();
    if (config.poisoned()) return err(std::string(kMcpSettingsUnavailable));
    config->enabled = false;
    if (auto saved = mcp::save_mcp_config(*config); !saved) return std::move(saved).take_error();
  }
  mcp::stop_mcp_server(*state);
  return mcp::mcp_status(*state);
}

Result<mcp::McpStatus> mcp_regenerate_key_inner(const std::shared_ptr<mcp::McpState>& state) {
  {
    auto config = state->config.lock();
    if (config.poisoned()) return err(std::string(kMcpSettingsUnavailable));
    auto key = mcp::generate_mcp_key();
    if (!key) return std::move(key).take_error();
    config->key = std::move(*key);
    if (auto saved = mcp::save_mcp_config(*config); !saved) return std::move(saved).take_error();
  }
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
  mcp::stop_mcp_server(*state);
  {
    auto config = state->config.lock();
    if (config.poisoned()) return err(std::string(kMcpSettingsUnavailable));
    config->port = *port;
    if (auto saved = mcp::save_mcp_config(*config); !saved) return std::move(saved).take_error();
  }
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
