#include "mcp/server/jsonrpc.hpp"

namespace quillvane::mcp {

using nlohmann::json;

std::string compact_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string pretty_json(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

std::string jsonrpc_error_response(const json& id, int64_t code, std::string_view message) {
  json reply = json::object();
  reply["error"] = json{{"code", code}, {"message", std::string(message)}};
  reply["id"] = id;
  reply["jsonrpc"] = "2.0";
  return compact_json(reply);
}

std::string jsonrpc_success_response(const json& id, json result) {
  json reply = json::object();
  reply["id"] = id;
  reply["jsonrpc"] = "2.0";
  reply["result"] = std::move(result);
  return compact_json(reply);
}

}  // namespace quillvane::mcp
