/*
 * Command arguments are read from the JSON of a call into typed values, and a failure comes back
 * as an Err with the message. The readers by key go through required or optional, which fetch the
 * value with lookup, run a converter such as text_of on it, and wrap the converter's message with
 * the command and key. Records are filled by read_record from a compile-time field table, through
 * the read_value overload for the field's type. Queue items can also arrive already read in the
 * call's prepared data, which read_queue_items tries first.
 */
#include "commands/args.hpp"

#include <limits>

#include "base/json_read.hpp"
#include "commands/page_message.hpp"
#include "mcp/settings/record_fields.hpp"

namespace quillvane::commands {
namespace {

using json = nlohmann::json;

// Written as a JSON literal, so quotes and line breaks are escaped. The replace handler puts
// U+FFFD for invalid UTF-8, where the default one would throw.
std::string quoted(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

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

// A wrong range and a wrong kind get different messages. With max 255 and type_name u8, 300 and -1
// are each an invalid value, while 1.5 is an invalid type.
Result<uint64_t> unsigned_of(const json& v, uint64_t max, std::string_view type_name) {
  const std::optional<uint64_t> given = base::json_unsigned(v);
  // No unsigned value was found, yet this is an integer, so it is negative.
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
    // The first bad element ends the read, and its message does not say which position it had.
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
  // A null value counts as found here: required hands it on to its converter, optional turns it
  // into the fallback.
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
  // Absent and null give the fallback; a value of the wrong type is still an error and does not
  // fall back.
  if (!*v || (*v)->is_null()) return fallback;
  auto out = convert(**v);
  if (!out) return err(app::invalid_args_text(c.command(), key, out.error()));
  return T(std::move(out).value());
}

// A field's value, by its type; the error is the reader's message.
Status read_value(const json& v, std::string& out) {
  auto s = text_of(v);
  if (!s) return std::move(s).take_error();
  // out is written only on success, so a failed read leaves the field as it was.
  out = std::move(s).value();
  return {};
}
Status read_value(const json& v, std::optional<std::string>& out) {
  auto s = opt_text_of(v);
  if (!s) return std::move(s).take_error();
  out = std::move(s).value();
  return {};
}
Status read_value(const json& v, uint64_t& out) {
  auto n = unsigned_of(v, std::numeric_limits<uint64_t>::max(), "u64");
  if (!n) return std::move(n).take_error();
  out = *n;
  return {};
}
Status read_value(const json& v, bool& out) {
  auto b = bool_of(v);
  if (!b) return std::move(b).take_error();
  out = *b;
  return {};
}

template <class R, size_t I>
Status read_field(const json& v, R& r) {
  // The type of the field that slot gives picks the read_value overload at compile time, so a
  // field of a new type needs an overload that takes it.
  return read_value(v, records::field_t<R, I>::access::slot(r));
}

// A record of the page by its field table, in its object or positional
// form. An array's elements are read in order, so a bad element is told
// before a short array; an object's keys in its (byte) order, unknown ones
// skipped, then the first missing field in table order.
template <records::HasFields R>
Result<R> read_record(const json& v) {
  constexpr size_t kCount = records::kFieldCount<R>;
  constexpr size_t kRequired = records::required_in_array<R>();
  const std::string name(records::Fields<R>::name);
  // Optional fields that the input leaves out keep what this initialisation gives them.
  R r{};
  Status st;
  if (v.is_array()) {
    const size_t n = v.size();
    records::each_field<R>([&](auto i) {
      constexpr size_t I = decltype(i)::value;
      // The table goes on past the array, which is an error only for a field below kRequired. With
      // 5 fields, 3 of them required, 2 elements fail at I = 2, while 4 elements are accepted and
      // the fifth field keeps its default.
      if (I >= n) {
        if (I < kRequired)
          st = err("invalid length " + std::to_string(n) + ", expected struct " + name + " with " +
                   std::to_string(kCount) + " elements");
        return false;
      }
      st = read_field<R, I>(v[I], r);
      return st.ok();
    });
    if (!st) return std::move(st).take_error();
    // Tested after the walk, so a bad element among the first kCount is reported before the
    // surplus.
    if (n > kCount) return err("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return r;
  }
  if (!v.is_object()) return err(invalid_type(v, "struct " + name));
  // Presence is tracked apart from the values, since a field given a value equal to its default
  // must not count as missing.
  bool seen[kCount] = {};
  // A failed field stops the loop through st.ok(), before missing fields are looked for.
  for (auto it = v.begin(); it != v.end() && st.ok(); ++it) {
    records::each_field<R>([&](auto i) {
      constexpr size_t I = decltype(i)::value;
      if (it.key() != records::kKey<R, I>) return true;
      seen[I] = true;
      st = read_field<R, I>(*it, r);
      return false;
    });  // any other key is skipped with its value
  }
  if (!st) return std::move(st).take_error();
  std::string missing;
  records::each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    if (!records::required_in_map<R, I>() || seen[I]) return true;
    missing = records::kKey<R, I>;
    return false;
  });
  if (!missing.empty()) return err("missing field `" + missing + "`");
  return r;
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

Result<std::string> read_text(const Call& c, std::string_view key) { return required<std::string>(c, key, text_of); }

Result<std::optional<std::string>> read_opt_text(const Call& c, std::string_view key) {
  return optional<std::optional<std::string>>(c, key, std::nullopt, opt_text_of);
}

Result<bool> read_opt_bool(const Call& c, std::string_view key, bool fallback) {
  return optional<bool>(c, key, fallback, bool_of);
}

Result<uint64_t> read_u64(const Call& c, std::string_view key) {
  return required<uint64_t>(c, key,
                            [](const json& v) { return unsigned_of(v, std::numeric_limits<uint64_t>::max(), "u64"); });
}

Result<uint8_t> read_u8(const Call& c, std::string_view key) {
  // The bound of 255 is what makes the narrowing below lossless.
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

// The error is the bare message, without command or key; read_queue_items adds those through
// required.
Result<mcp::QueueItem> read_queue_item(const json& v) { return read_record<mcp::QueueItem>(v); }

Result<std::vector<mcp::QueueItem>> read_queue_items(const Call& c, std::string_view key) {
  // dynamic_cast yields null when nothing, or something of another type, was prepared. On a
  // matching key the list is moved out of the call without a look at args, so it can be taken
  // once.
  if (auto* ahead = dynamic_cast<PreparedQueueItems*>(c.inv.prepared.get()); ahead && ahead->key == key)
    return std::move(ahead->items);
  // Repeats have to come from this side record, because the parsed object no longer holds them. A
  // record for another key is ignored.
  const auto* repeated = dynamic_cast<const RepeatedItemKeys*>(c.inv.prepared.get());
  if (repeated && repeated->key != key) repeated = nullptr;
  return required<std::vector<mcp::QueueItem>>(c, key, [&](const json& v) -> Result<std::vector<mcp::QueueItem>> {
    if (!v.is_array()) return err(invalid_type(v, "a sequence"));
    std::vector<mcp::QueueItem> out;
    out.reserve(v.size());
    size_t next = 0;  // the next item that repeats a key
    for (size_t i = 0; i < v.size(); ++i) {
      const json& e = v[i];
      // Compared by position before the item is read. With a first entry of index 2 and key id,
      // items 0 and 1 are read first, so their errors win, and item 2 fails as a duplicate
      // whatever else is wrong in it.
      if (repeated && next < repeated->items.size() && repeated->items[next].first == i)
        return err("duplicate field `" + repeated->items[next].second + "`");
      auto item = read_queue_item(e);
      if (!item) return std::move(item).take_error();
      out.push_back(std::move(item).value());
    }
    return out;
  });
}

}  // namespace quillvane::commands
