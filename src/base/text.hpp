#pragma once
// Text helpers shared by every module. All text is UTF-8.
// Unicode white space and case mapping come from ICU (root locale);
// pure-ASCII input takes a fast path.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::text {

// Lossy conversion: every invalid UTF-8 sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
bool is_ascii(std::string_view s);

// Unicode white space (White_Space property) trimmed from both ends.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Full Unicode case mapping (one character can become several).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// ASCII-only casing: every other byte stays as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

// The non-empty components of a text split at `separator`, as views into it.
std::vector<std::string_view> split_path_components(std::string_view text, char separator);

// A path as the user reads it and the logs record it: every '/' as '\'.
std::string backslash_form(std::string_view path);

// A name as a report shows it: each bidirectional control (U+061C, U+200E,
// U+200F, U+202A-U+202E, U+2066-U+2069), which could make it read as
// another name, written as a visible mark such as "⟨U+202E⟩".
// Every other byte, an invalid one included, stays as it is.
std::string mark_bidi_controls(std::string_view name);
constexpr bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// UTF-16 code units of the text followed by one 0 unit.
std::vector<uint16_t> to_wide_string(std::string_view s);

// Unicode scalar values decoded from valid UTF-8 (input must be valid).
std::u32string decode_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);

// Each code point `marked` picks, written as the visible mark "⟨U+001B⟩"
// (four or more upper-case hex digits); every other byte stays as it is,
// invalid UTF-8 included.
std::string mark_code_points(std::string_view s, bool (*marked)(char32_t c));
// The C0 and C1 controls and DEL: U+0000-U+001F, U+007F-U+009F.
constexpr bool is_control_code_point(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace quillvane::text
