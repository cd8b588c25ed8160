#include "mcp/jsonrpc.hpp"

namespace quillvane::mcp {

using nlohmann::json;

bool nests_deeper_than(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::optional<json> parse_json_body(std::string_view text) {
  if (nests_deeper_than(text, kMaxJsonDepth)) return std::nullopt;
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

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
