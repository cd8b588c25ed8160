#include "base/json_read.hpp"

namespace quillvane::base {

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

std::optional<nlohmann::json> parse_outside_json(std::string_view text, JsonRefusal* why) {
  if (nests_deeper_than(text, kMaxJsonNesting)) {
    if (why) *why = JsonRefusal::TooDeep;
    return std::nullopt;
  }
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    if (why) *why = JsonRefusal::NotJson;
    return std::nullopt;
  }
  return value;
}

const nlohmann::json* json_member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

const nlohmann::json* json_member_not_null(const nlohmann::json& args, std::string_view key) {
  const nlohmann::json* v = json_member(args, key);
  return v && !v->is_null() ? v : nullptr;
}

std::optional<std::string> json_string_member(const nlohmann::json& args, std::string_view key) {
  const nlohmann::json* v = json_member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<uint64_t> json_unsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

}  // namespace quillvane::base
