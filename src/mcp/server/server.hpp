#pragma once
// Starting and stopping the assistant server on 127.0.0.1 at the configured
// port. Start and stop are called on the main thread (start-up and the
// connector commands); the server's own threads only read the state, except
// that a listener which ends by itself takes its record out of the state.
#include <cstdint>
#include <memory>

#include "app/handle.hpp"
#include "mcp/settings/state.hpp"
#include "platform/http_server.hpp"

namespace quillvane::mcp {

// Starts the server when the settings have it enabled with a key and none
// runs. A failed start writes "mcp: Could not start on port {}: {}" and keeps
// that message as the last error; a successful one clears it and writes
// "mcp: listening on 127.0.0.1:{}". Reports nothing to its caller.
void start_mcp_server(const app::AppHandle& app, const std::shared_ptr<McpState>& state);

// Stops a running server: its listener closes, the accept thread is joined
// (the workers get a bounded time to finish), then "mcp: stopped". Nothing
// happens when none runs.
void stop_mcp_server(McpState& state);

// The accept thread's body: serves until a stop. When the listener ends by
// itself, the record leaves the state (the status no longer says running)
// and the last error says why.
void run_mcp_accept_loop(std::shared_ptr<platform::HttpServer> server, app::AppHandle app,
                         std::shared_ptr<McpState> state, uint16_t port);

// The HTTP server's two handlers for the connector: the guards against the
// started port with a fresh settings copy, then the JSON-RPC answer.
platform::HttpHandlers mcp_http_handlers(const app::AppHandle& app, const std::shared_ptr<McpState>& state,
                                         uint16_t port);

}  // namespace quillvane::mcp
