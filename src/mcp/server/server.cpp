#include "mcp/server/server.hpp"

#include <system_error>

#include "app/logging.hpp"
#include "mcp/server/dispatch.hpp"
#include "mcp/server/log.hpp"
#include "mcp/server/request.hpp"
#include "platform/files.hpp"

namespace quillvane::mcp {

namespace {

void set_last_error(McpState& state, std::optional<std::string> message) {
  auto last = state.last_error.lock();
  if (!last.poisoned()) *last = std::move(message);
}

}  // namespace

platform::HttpHandlers mcp_http_handlers(const app::AppHandle& app, const std::shared_ptr<McpState>& state,
                                         uint16_t port) {
  // A weak share: the state holds the server, which holds these handlers.
  std::weak_ptr<McpState> weak = state;
  platform::HttpHandlers handlers;
  handlers.head = [weak, port](const platform::HttpRequestHead& head) -> std::optional<platform::HttpReply> {
    const auto state = weak.lock();
    if (!state) return platform::HttpReply{503, std::nullopt};
    return check_mcp_request_head(head, snapshot_mcp_config(*state).key, port);
  };
  handlers.body = [weak, app](const platform::HttpRequestHead&, const platform::BodyReader& read) {
    const auto state = weak.lock();
    if (!state) return platform::HttpReply{503, std::nullopt};
    return answer_mcp_request_body(read, [&](std::string_view method, const nlohmann::json& params) {
      return dispatch_jsonrpc(app, state, method, params);
    });
  };
  return handlers;
}

void start_mcp_server(const app::AppHandle& app, const std::shared_ptr<McpState>& state) {
  const McpConfig config = snapshot_mcp_config(*state);
  if (!config.enabled || !config.key) return;

  auto slot = state->server.lock();
  if (slot.poisoned() || *slot) return;

  const uint16_t port = config.port;
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto fail = [&](const std::string& why) {
    const std::string message = "Could not start on port " + std::to_string(port) + ": " + why;
    mcp_log(message);
    set_last_error(*state, message);  // `server` stays locked: the one nested pair
  };
  // Port 0 would bind a port chosen by the system, one no assistant knows.
  if (port == 0) return fail("assistants cannot connect to port 0");

  auto server = platform::HttpServer::bind_loopback(port, mcp_http_handlers(app, state, port));
  if (!server) return fail(server.error());

  McpServerHandle handle;
  handle.http_server = *server;
  try {
    handle.thread = std::thread([srv = *server, app, state, port]() mutable {
      app::guarded([&] { run_mcp_accept_loop(std::move(srv), std::move(app), std::move(state), port); });
    });
  } catch (const std::system_error& e) {
    return fail(platform::os_error_text(e.code().value()));
  } catch (...) {
    return fail("the accept thread could not be started");
  }
  *slot = std::move(handle);
  set_last_error(*state, std::nullopt);
  mcp_log("listening on " + address);
}

void stop_mcp_server(McpState& state) {
  std::optional<McpServerHandle> handle;
  {
    auto slot = state.server.lock();
    if (slot.poisoned()) return;
    handle.swap(*slot);
  }
  if (!handle) return;
  // Not under the lock: the accept thread may need it on its way out.
  handle->http_server->stop();
  if (handle->thread.joinable()) handle->thread.join();
  flush_refusal_counts();
  mcp_log("stopped");
}

void run_mcp_accept_loop(std::shared_ptr<platform::HttpServer> server, app::AppHandle app,
                         std::shared_ptr<McpState> state, uint16_t port) {
  (void)app;  // held for the request handlers' lifetime, as they hold it too
  const std::optional<std::string> why = server->serve();
  if (!why) return;

  // The listener ended without a stop: take this server's record out, so
  // the status stops saying running and a later start can bind again.
  std::optional<McpServerHandle> mine;
  std::string message = "Stopped listening on port " + std::to_string(port) + ": " + *why;
  {
    auto slot = state->server.lock();
    if (slot.poisoned() || !*slot || (*slot)->http_server != server) return;  // a stop got there first
    mine.swap(*slot);
    set_last_error(*state, message);
  }
  mine->thread.detach();  // this very thread: nobody joins it now
  flush_refusal_counts();
  mcp_log(message);
}

}  // namespace quillvane::mcp
