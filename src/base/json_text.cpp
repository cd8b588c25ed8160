/*
 * JSON scalars are appended at the end of the caller's buffer, and the size functions compute the
 * same byte counts without a buffer. The two sides have to stay in step: a changed escape in
 * append_string needs the same change in string_size.
 */
#include "base/json_text.hpp"

#include <charconv>

#include "base/hex.hpp"

namespace quillvane::json_text {

void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  // Start of the bytes not yet copied, so plain stretches go out in one append. For a"b the quote
  // at i = 1 flushes a and sets run to 2; b follows after the loop.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', base::kHexDigits[c >> 4], base::kHexDigits[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

uint64_t string_size(std::string_view s) {
  uint64_t n = 2 + s.size();
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    n += (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f') ? 1 : 5;
  }
  return n;
}

uint64_t u64_size(uint64_t v) {
  uint64_t n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}

uint64_t i64_size(int64_t v) {
  // Negated as unsigned, since -v overflows for INT64_MIN; that value gives 2^63, 19 digits plus
  // the sign, 20 bytes.
  return v < 0 ? 1 + u64_size(~static_cast<uint64_t>(v) + 1) : u64_size(static_cast<uint64_t>(v));
}

void append_u64(std::string& out, uint64_t v) {
  // A uint64_t has 20 digits at most. to_chars writes no terminator, so r.ptr marks the end.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_opt_i64(std::string& out, std::optional<int64_t> v) {
  if (v)
    append_i64(out, *v);
  else
    out.append("null");
}

void append_opt_string(std::string& out, std::optional<std::string_view> v) {
  if (v)
    append_string(out, *v);
  else
    out.append("null");
}

}  // namespace quillvane::json_text
