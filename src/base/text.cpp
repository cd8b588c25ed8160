/*
 * UTF-8 is walked one scalar value at a time through next_scalar, whose result says both what was
 * read and how far to step, so the decoding loops get past damaged bytes as well. The functions
 * differ in what they do with those: sanitize_utf8 and decode_utf8 put in U+FFFD, mark_code_points
 * copies them through, and the trims stop there. Case mapping goes to ICU only for text with
 * non-ASCII bytes.
 */
#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quillvane::text {
namespace {

// One scalar value at s[i] by ICU's U8_NEXT: its value and length, or, for
// an ill-formed sequence, a negative value and the length of its maximal
// subpart (what one U+FFFD replaces). Only the next four bytes are shown to
// the macro, whose index is 32 bits wide, so texts of any length work.
int32_t next_scalar(std::string_view s, size_t i, size_t& length) {
  // i must be below s.size(): the macro reads its first byte without a check.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + i);
  const int32_t n = static_cast<int32_t>(std::min<size_t>(s.size() - i, 4));
  int32_t at = 0;
  UChar32 c;
  U8_NEXT(p, at, n, c);
  length = static_cast<size_t>(at);
  return c;
}

bool is_white(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

}  // namespace

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Eight ASCII bytes at a time: nearly every name is ASCII throughout.
    if (i + 8 <= s.size()) {
      uint64_t word;
      // memcpy reads eight bytes at any alignment. A set top bit in one of them means non-ASCII,
      // whatever the byte order, and leaves the bytes to the steps below.
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    if (next_scalar(s, i, n) < 0) return false;
    i += n;
  }
  return true;
}

std::string sanitize_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    size_t n = 0;
    if (next_scalar(s, i, n) >= 0)
      out.append(s.substr(i, n));
    else
      out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  // There are no more scalar values than bytes, so the string never has to grow.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = 0;
    const int32_t c = next_scalar(s, i, n);
    out.push_back(c >= 0 ? static_cast<char32_t>(c) : U'\uFFFD');
    i += n;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t bytes[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool failed = false;
  U8_APPEND(bytes, n, U8_MAX_LENGTH, static_cast<UChar32>(c), failed);
  // Surrogates and values above U+10FFFF set failed, and nothing is appended.
  if (!failed) out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

std::string mark_code_points(std::string_view s, bool (*marked)(char32_t c)) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    const auto b = static_cast<unsigned char>(s[i]);
    const int32_t c = b < 0x80 ? b : next_scalar(s, i, n);
    // An ill-formed sequence has a negative c, so marked is not asked about it and its bytes are
    // copied. For U+001B, %04X pads 1B to 001B.
    if (c >= 0 && marked(static_cast<char32_t>(c))) {
      char hex[16];
      const int len = std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
      out.append("\xE2\x9F\xA8U+");
      out.append(hex, static_cast<size_t>(len));
      out.append("\xE2\x9F\xA9");
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    // Find the start of the last scalar value.
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    size_t n = 0;
    const int32_t c = next_scalar(s, start, n);
    // The sequence has to finish exactly at the end of s; a stray continuation byte or a cut-off
    // character stops the trim. For the letter a followed by U+3000 (E3 80 80), start moves from 3
    // back to 1, n is 3, and the a remains.
    if (c < 0 || n != s.size() - start || !is_white(static_cast<char32_t>(c))) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty()) {
    size_t n = 0;
    const int32_t c = next_scalar(s, 0, n);
    if (c < 0 || !is_white(static_cast<char32_t>(c))) break;
    s.remove_prefix(n);
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

std::vector<std::string_view> split_path_components(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    // Steps past the separator, and past text.size() after the last piece, which ends the loop.
    // a//b/ gives a and b; its empty pieces fail the test above.
    start = end + 1;
  }
  return out;
}

std::string backslash_form(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string mark_bidi_controls(std::string_view name) {
  // Every such control starts with one of these two bytes.
  if (name.find_first_of("\xD8\xE2") == std::string_view::npos) return std::string(name);
  return mark_code_points(name, is_bidi_control);
}

namespace {
// The root locale keeps the result independent of the user's language, such as the Turkish dotted
// and dotless i. fromUTF8 turns ill-formed bytes into U+FFFD, so damaged text changes beyond its
// case.
std::string icu_case(std::string_view s, bool upper) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  if (upper)
    u.toUpper(icu::Locale::getRoot());
  else
    u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}
}  // namespace

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) return ascii_lower(s);
  return icu_case(s, false);
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
  }
  return icu_case(s, true);
}

std::vector<uint16_t> to_wide_string(std::string_view s) {
  std::vector<uint16_t> out;
  // UTF-16 needs no more units than UTF-8 needs bytes, as four bytes become two units; the extra
  // place holds the final 0.
  out.reserve(s.size() + 1);
  for (char32_t c : decode_utf8(s)) {
    // U+1F600, for example, becomes the pair D83D DE00.
    if (U16_LENGTH(c) == 2) {
      out.push_back(U16_LEAD(c));
      out.push_back(U16_TRAIL(c));
    } else {
      out.push_back(static_cast<uint16_t>(c));
    }
  }
  out.push_back(0);
  return out;
}

}  // namespace quillvane::text
