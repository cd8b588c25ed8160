#pragma once
// The table-driven JSON writers (see records/fields.hpp), for records of
// any layer: compact text with keys in table order, and JSON values with
// keys in byte order. A record of another folder writes itself with these
// once it has a field table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "records/fields.hpp"
#include "records/json.hpp"

namespace quillvane::records {
namespace json_write {

// Writes `"key":` (the first key of an object without a leading comma).
inline void key(std::string& out, std::string_view k, bool first = false) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(k);
  out.append("\":");
}

template <HasFields R>
void write_record_json(const R& r, std::string& out);

// A field's value, by its type.
inline void write_value_json(std::string_view v, std::string& out) { json_text::append_string(out, v); }
inline void write_value_json(const std::string& v, std::string& out) { json_text::append_string(out, v); }
inline void write_value_json(std::optional<std::string_view> v, std::string& out) {
  json_text::append_opt_string(out, v);
}
inline void write_value_json(const std::optional<std::string>& v, std::string& out) {
  json_text::append_opt_string(out, v ? std::optional<std::string_view>(*v) : std::nullopt);
}
inline void write_value_json(uint64_t v, std::string& out) { json_text::append_u64(out, v); }
inline void write_value_json(uint16_t v, std::string& out) { json_text::append_u64(out, v); }
inline void write_value_json(int64_t v, std::string& out) { json_text::append_i64(out, v); }
inline void write_value_json(std::optional<int64_t> v, std::string& out) { json_text::append_opt_i64(out, v); }
inline void write_value_json(bool v, std::string& out) { json_text::append_bool(out, v); }
inline void write_value_json(FileCategory v, std::string& out) { write_file_category_json(v, out); }
inline void write_value_json(const std::vector<TreeNode>& v, std::string& out) {
  write_list_json(v, out, write_tree_node_json);
}
template <HasFields T>
void write_value_json(const std::vector<T>& v, std::string& out) {
  write_list_json(v, out, write_record_json<T>);
}
template <HasFields T>
void write_value_json(const T& v, std::string& out) {
  write_record_json(v, out);
}

// The record as an object of every field, in table order.
template <HasFields R>
void write_record_json(const R& r, std::string& out) {
  out.push_back('{');
  for_each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    key(out, kKey<R, I>, I == 0);
    write_value_json(field_t<R, I>::access::get(r), out);
  });
  out.push_back('}');
}

template <HasFields R>
nlohmann::json json_value_of(const R& r);

// A field's value as a JSON value, by its type.
inline nlohmann::json json_value_of(std::string_view v) { return std::string(v); }
inline nlohmann::json json_value_of(const std::string& v) { return v; }
inline nlohmann::json json_value_of(std::optional<std::string_view> v) {
  return v ? nlohmann::json(std::string(*v)) : nlohmann::json(nullptr);
}
inline nlohmann::json json_value_of(const std::optional<std::string>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
inline nlohmann::json json_value_of(uint64_t v) { return v; }
inline nlohmann::json json_value_of(std::optional<int64_t> v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
inline nlohmann::json json_value_of(bool v) { return v; }
inline nlohmann::json json_value_of(FileCategory v) { return file_category_name(v); }
template <HasFields T>
nlohmann::json json_value_of(const std::vector<T>& v) {
  nlohmann::json items = nlohmann::json::array();
  for (const T& item : v) items.push_back(json_value_of(item));
  return items;
}

// An object with every field's key; nlohmann::json keeps keys in byte order.
template <HasFields R>
nlohmann::json json_value_of(const R& r) {
  nlohmann::json j = nlohmann::json::object();
  for_each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    j[std::string(kKey<R, I>)] = json_value_of(field_t<R, I>::access::get(r));
  });
  return j;
}

}  // namespace json_write

using json_write::json_value_of;
using json_write::write_record_json;

}  // namespace quillvane::records
