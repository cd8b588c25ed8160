#pragma once
// Writing compact JSON text straight into an output buffer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillvane::json_text {

// Appends s as a JSON string literal. s must be valid UTF-8.
void append_string(std::string& out, std::string_view s);
void append_u64(std::string& out, uint64_t v);
void append_i64(std::string& out, int64_t v);
inline void append_bool(std::string& out, bool v) {
  if (v)
    out.append("true", 4);
  else
    out.append("false", 5);
}
void append_opt_i64(std::string& out, std::optional<int64_t> v);
void append_opt_string(std::string& out, std::optional<std::string_view> v);

// The bytes each of the above appends, without writing them.
uint64_t string_size(std::string_view s);
uint64_t u64_size(uint64_t v);
uint64_t i64_size(int64_t v);

}  // namespace quillvane::json_text
