#pragma once
// Hexadecimal digits of bytes: access keys, digests, escapes in JSON text and
// log lines (lower case), percent-encoded paths (upper case).
#include <cstddef>
#include <string>

namespace quillvane::base {

inline constexpr char kHexDigits[] = "0123456789abcdef";
inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";

// The two digits of a byte, high nibble first.
inline void append_hex_byte(std::string& out, unsigned char byte, bool upper = false) {
  const char* digits = upper ? kHexDigitsUpper : kHexDigits;
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 15]);
}

// Every byte as two lower-case digits.
inline std::string hex_text(const unsigned char* bytes, size_t count) {
  std::string out;
  out.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) append_hex_byte(out, bytes[i]);
  return out;
}

}  // namespace quillvane::base
