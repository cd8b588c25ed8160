#pragma once
// The road of one assistant request: the guards in their fixed order (path,
// Host, Origin, key, method, declared size), then the body read through a
// capped reader, parsed as one JSON-RPC message and answered. The HTTP
// server runs the guards as soon as the head is read and the rest with the
// body's reader; handle_mcp_request does both in one call. Builds with
// clang 14 (the request fuzz target links it). Any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "mcp/server/jsonrpc.hpp"
#include "mcp/settings/state.hpp"
#include "platform/http_server.hpp"

namespace quillvane::mcp {

inline constexpr size_t kMaxRequestBody = 1048576;

inline constexpr std::string_view kHostRefused = "Host not allowed";
inline constexpr std::string_view kOriginRefused = "Requests from web pages are not allowed";
inline constexpr std::string_view kKeyRefused = "Missing or invalid Quillvane MCP key";

// The value of the first header named `name` (ASCII case-insensitive).
std::optional<std::string_view> find_header(const platform::HttpRequestHead& head, std::string_view name);

// The guards: the reply when the request ends here, none when its body
// may be read. `expected_key` is the key of a settings copy taken for this
// request (none counts as empty). A refusal writes "mcp: refused request: {}"
// at most once a second for each refusal text; the next one written after
// that first writes "mcp: refused {n} more requests: {}" for those left out.
std::optional<platform::HttpReply> check_mcp_request_head(const platform::HttpRequestHead& head,
                                                          const std::optional<std::string>& expected_key,
                                                          uint16_t port);

// Writes the counts of refusals left out of the log so far (the server's
// stop calls it), so that a flood's total is never lost.
void flush_refusal_counts();
// Forgets the counts and when each text was last written (tests only).
void reset_refusal_counts_for_testing();

// Answers one method with its params (null when absent).
using RpcDispatcher = std::function<RpcResult(std::string_view method, const nlohmann::json& params)>;

// The rest: reads at most kMaxRequestBody + 1 bytes, parses, dispatches.
platform::HttpReply answer_mcp_request_body(const platform::BodyReader& read_body, const RpcDispatcher& dispatch);

// The whole road: the settings copy from `state`, the guards against the
// port the server was started with, then dispatch_jsonrpc.
platform::HttpReply handle_mcp_request(const platform::HttpRequestHead& head, const platform::BodyReader& read_body,
                                       const app::AppHandle& app, const std::shared_ptr<McpState>& state,
                                       uint16_t port);

// The reply of a refusal: {"error": text}.
platform::HttpReply refusal_reply(uint16_t status, std::string_view text);

}  // namespace quillvane::mcp
