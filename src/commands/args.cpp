#include "commands/args.hpp"

#include <functional>
#include <limits>

#include "base/json_read.hpp"

namespace quillvane::commands {
namespace {

using json = nlohmann::json;

std::string quoted(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// What a reader found, for its message.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      return "string " + quoted(v.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// Values as the arguments' types take them; the error is the reader's message.
Result<std::string> text_of(const json& v) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> bool_of(const json& v) {
  if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<uint64_t> unsigned_of(const json& v, uint64_t max, std::string_view type_name) {
  const std::optional<uint64_t> given = base::json_unsigned(v);
  if (!given && v.is_number_integer())
    return err("invalid value: integer `" + v.dump() + "`, expected " + std::string(type_name));
  if (!given) return err(invalid_type(v, type_name));
  const uint64_t n = *given;
  if (n > max) return err("invalid value: integer `" + v.dump() + "`, expected " + std::string(type_name));
  return n;
}

Result<std::vector<std::string>> text_list_of(const json& v) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const json& e : v) {
    auto s = text_of(e);
    if (!s) return std::move(s).take_error();
    out.push_back(std::move(s).value());
  }
  return out;
}

Result<std::optional<std::string>> opt_text_of(const json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto s = text_of(v);
  if (!s) return std::move(s).take_error();
  return std::optional<std::string>(std::move(s).value());
}

// The key's value; none for an optional key that is absent. Any key of a
// bytes payload fails.
Result<const json*> lookup(const Call& c, std::string_view key, bool required) {
  if (c.inv.raw_payload) return err(raw_payload_text(c.command(), key));
  if (const json* v = base::json_member(c.inv.args, key)) return v;
  if (required) return err(missing_key_text(c.command(), key));
  return static_cast<const json*>(nullptr);
}

template <class T, class F>
Result<T> required(const Call& c, std::string_view key, F convert) {
  auto v = lookup(c, key, true);
  if (!v) return std::move(v).take_error();
  auto out = convert(**v);
  if (!out) return err(app::invalid_args_text(c.command(), key, out.error()));
  return T(std::move(out).value());
}

template <class T, class F>
Result<T> optional(const Call& c, std::string_view key, T fallback, F convert) {
  auto v = lookup(c, key, false);
  if (!v) return std::move(v).take_error();
  if (!*v || (*v)->is_null()) return fallback;
  auto out = convert(**v);
  if (!out) return err(app::invalid_args_text(c.command(), key, out.error()));
  return T(std::move(out).value());
}

}  // namespace

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string raw_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the call carried a bytes payload";
}

std::string state_not_managed_text(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) +
         "`; it must be registered at start-up";
}

Result<std::string> read_text(const Call& c, std::string_view key) {
  return required<std::string>(c, key, text_of);
}

Result<std::optional<std::string>> read_opt_text(const Call& c, std::string_view key) {
  return optional<std::optional<std::string>>(c, key, std::nullopt, opt_text_of);
}

Result<bool> read_opt_bool(const Call& c, std::string_view key, bool fallback) {
  return optional<bool>(c, key, fallback, bool_of);
}

Result<uint64_t> read_u64(const Call& c, std::string_view key) {
  return required<uint64_t>(
      c, key, [](const json& v) { return unsigned_of(v, std::numeric_limits<uint64_t>::max(), "u64"); });
}

Result<uint8_t> read_u8(const Call& c, std::string_view key) {
  auto v = required<uint64_t>(c, key, [](const json& j) { return unsigned_of(j, 255, "u8"); });
  if (!v) return std::move(v).take_error();
  return static_cast<uint8_t>(*v);
}

Result<std::vector<std::string>> read_text_list(const Call& c, std::string_view key) {
  return required<std::vector<std::string>>(c, key, text_list_of);
}

Result<std::vector<std::string>> read_opt_text_list(const Call& c, std::string_view key,
                                                    std::vector<std::string> fallback) {
  return optional<std::vector<std::string>>(c, key, std::move(fallback), text_list_of);
}

Result<mcp::QueueItem> read_queue_item(const json& v) {
  mcp::QueueItem item;
  // Fields in their positional order; the object form tests missing ones in
  // this order too.
  auto set_path = [&](const json& e) -> Status {
    auto s = text_of(e);
    if (!s) return std::move(s).take_error();
    item.path = std::move(s).value();
    return {};
  };
  auto set_name = [&](const json& e) -> Status {
    auto s = text_of(e);
    if (!s) return std::move(s).take_error();
    item.name = std::move(s).value();
    return {};
  };
  auto set_size = [&](const json& e) -> Status {
    auto n = unsigned_of(e, std::numeric_limits<uint64_t>::max(), "u64");
    if (!n) return std::move(n).take_error();
    item.size = *n;
    return {};
  };
  auto set_folder = [&](const json& e) -> Status {
    auto b = bool_of(e);
    if (!b) return std::move(b).take_error();
    item.is_folder = *b;
    return {};
  };
  auto set_source = [&](const json& e) -> Status {
    auto s = opt_text_of(e);
    if (!s) return std::move(s).take_error();
    item.source = std::move(s).value();
    return {};
  };

  if (v.is_array()) {
    const size_t n = v.size();
    const std::function<Status(const json&)> setters[] = {set_path, set_name, set_size, set_folder, set_source};
    // Elements are read in order, so a bad element is told before a short array.
    for (size_t i = 0; i < 5; ++i) {
      if (i >= n) {
        if (i < 4) return err("invalid length " + std::to_string(n) + ", expected struct QueueItem with 5 elements");
        break;
      }
      if (auto st = setters[i](v[i]); !st) return std::move(st).take_error();
    }
    if (n > 5) return err("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return item;
  }

  if (!v.is_object()) return err(invalid_type(v, "struct QueueItem"));
  bool seen[4] = {false, false, false, false};
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    Status st;
    if (k == "path") {
      seen[0] = true;
      st = set_path(*it);
    } else if (k == "name") {
      seen[1] = true;
      st = set_name(*it);
    } else if (k == "size") {
      seen[2] = true;
      st = set_size(*it);
    } else if (k == "isFolder") {
      seen[3] = true;
      st = set_folder(*it);
    } else if (k == "source") {
      st = set_source(*it);
    }  // any other key is skipped with its value
    if (!st) return std::move(st).take_error();
  }
  static constexpr const char* kRequired[] = {"path", "name", "size", "isFolder"};
  for (int i = 0; i < 4; ++i)
    if (!seen[i]) return err(std::string("missing field `") + kRequired[i] + "`");
  return item;
}

Result<std::vector<mcp::QueueItem>> read_queue_items(const Call& c, std::string_view key) {
  return required<std::vector<mcp::QueueItem>>(c, key, [](const json& v) -> Result<std::vector<mcp::QueueItem>> {
    if (!v.is_array()) return err(invalid_type(v, "a sequence"));
    std::vector<mcp::QueueItem> out;
    out.reserve(v.size());
    for (const json& e : v) {
      auto item = read_queue_item(e);
      if (!item) return std::move(item).take_error();
      out.push_back(std::move(item).value());
    }
    return out;
  });
}

}  // namespace quillvane::commands
