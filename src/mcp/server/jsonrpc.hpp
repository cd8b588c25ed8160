#pragma once
// JSON-RPC 2.0 texts of the assistant server: its replies (compact, object keys in byte
// order). Builds with clang 14: the request fuzz target links it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quillvane::mcp {

// A JSON-RPC failure: code and message.
struct RpcError {
  int64_t code = 0;
  std::string message;

  bool operator==(const RpcError&) const = default;
};

// The "result" of a reply, or its error.
using RpcResult = std::variant<nlohmann::json, RpcError>;

inline constexpr int64_t kParseError = -32700;
inline constexpr int64_t kInvalidRequest = -32600;
inline constexpr int64_t kMethodNotFound = -32601;

// {"error":{"code":..,"message":..},"id":..,"jsonrpc":"2.0"}
std::string jsonrpc_error_response(const nlohmann::json& id, int64_t code, std::string_view message);
// {"id":..,"jsonrpc":"2.0","result":..}
std::string jsonrpc_success_response(const nlohmann::json& id, nlohmann::json result);

// Compact text; never throws (invalid UTF-8 would be replaced).
std::string compact_json(const nlohmann::json& value);
// Two spaces per level, ": " between key and value, no final line break.
std::string pretty_json(const nlohmann::json& value);

}  // namespace quillvane::mcp
