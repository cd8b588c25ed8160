#pragma once
// The four JSON-RPC methods of the assistant server: initialize, ping,
// tools/list and tools/call. Keeps no state; every method may come without
// an initialize first. Builds with clang 14. Any thread.
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "mcp/server/jsonrpc.hpp"
#include "mcp/settings/state.hpp"

namespace quillvane::mcp {

inline constexpr std::string_view kDefaultProtocolVersion = "2025-06-18";
inline constexpr std::string_view kServerName = "quillvane";
inline constexpr std::string_view kServerInstructions =
    "Quillvane analyses disk space on this Windows PC. Start with get_status. Only scanned drives can be browsed; "
    "use start_scan for others. You cannot delete files: stage_for_deletion adds items to a queue that the user "
    "reviews and approves in the app.";

// The result of `method` with `params` (null when the message had none), or
// -32601 "Method not found: {}". A tools/call always answers a result: a
// tool's failure is marked "isError". Each tools/call writes one log line.
RpcResult dispatch_jsonrpc(const app::AppHandle& app, const std::shared_ptr<McpState>& state, std::string_view method,
                           const nlohmann::json& params);

}  // namespace quillvane::mcp
