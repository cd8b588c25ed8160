/*
 * Pins down the text helpers by exact result: UTF-8 repair and validation, trimming, case mapping,
 * UTF-16 conversion, path splitting, and visible marks for bidi and control characters. Bad bytes
 * meet two policies: sanitize_utf8 replaces them with U+FFFD, while the marking functions copy
 * them unchanged and go on marking what follows. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

using namespace quillvane::text;

TEST(Text, SanitizeReplacesEachInvalidSequence) {
  EXPECT_EQ(sanitize_utf8("ok"), "ok");
  // The literals are split because a hex escape takes in every hex digit after it: the b would
  // otherwise become part of \xff.
  EXPECT_EQ(sanitize_utf8("a\xff"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one error; a lone continuation byte another.
  EXPECT_EQ(sanitize_utf8("\xE2\x82"
                          "x\x80"),
            "\xEF\xBF\xBDx\xEF\xBF\xBD");
  // ED A0 80 would decode to U+D800. A0 may not follow ED, so each of the three bytes is an error
  // of its own and gets its own replacement.
  EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
}

TEST(Text, InvalidBytesAreFoundBeforeAndAfterRunsOfAscii) {
  // Runs of ASCII are passed over in words: a fault at each place around a
  // word's edges, and sequences that straddle one.
  const std::string ascii(20, 'a');
  // The bound includes ascii.size(), so the last round appends the sequence and a truncated one is
  // also tried at the very end of the text.
  for (size_t at = 0; at <= ascii.size(); ++at) {
    for (const std::string bad : {"\xff", "\x80", "\xE2\x82", "\xED\xA0\x80", "\xC3"}) {
      std::string s = ascii;
      s.insert(at, bad);
      EXPECT_FALSE(is_valid_utf8(s)) << at << " " << s.size();
    }
    for (const std::string good : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
      std::string s = ascii;
      s.insert(at, good);
      EXPECT_TRUE(is_valid_utf8(s)) << at;
    }
  }
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  Data \t"), "Data");
  EXPECT_EQ(trim("\xE3\x80\x80"
                 "Data\xE3\x80\x80\n"),
            "Data");  // U+3000
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
}

TEST(Text, CaseMapping) {
  EXPECT_EQ(to_upper("c"), "C");
  // One character may become two, so the mapping cannot work character for character.
  EXPECT_EQ(to_upper("\xC3\x9F"), "SS");  // ß
  EXPECT_EQ(to_upper("\xC4\xB1"), "I");   // dotless ı
  EXPECT_EQ(to_lower("\xC3\x84"
                     "BC"),
            "\xC3\xA4"
            "bc");  // Ä
  // Unlike to_lower above, only A to Z change here; the two bytes of the capital umlaut stay as
  // they are.
  EXPECT_EQ(ascii_lower("\xC3\x84"
                        "BC"),
            "\xC3\x84"
            "bc");
  EXPECT_TRUE(ascii_iequals("Mp4", "mP4"));
}

TEST(Text, WideString) {
  // The result ends in a zero unit, so even empty text gives one element.
  EXPECT_EQ(to_wide_string(""), std::vector<uint16_t>{0});
  EXPECT_EQ(to_wide_string("C:\\"), (std::vector<uint16_t>{'C', ':', '\\', 0}));
  // U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, whose top ten bits 0x3D give 0xD83D
  // and low ten bits 0x200 give 0xDE00.
  EXPECT_EQ(to_wide_string("\xF0\x9F\x98\x80"), (std::vector<uint16_t>{0xD83D, 0xDE00, 0}));
  // The explicit length 3 keeps the inner zero, which must survive beside the terminator.
  EXPECT_EQ(to_wide_string(std::string("a\0b", 3)), (std::vector<uint16_t>{'a', 0, 'b', 0}));
}

TEST(Text, SplitPathComponents) {
  // Empty pieces from doubled or trailing separators are dropped.
  EXPECT_EQ(split_path_components("c:/data//photos/", '/'), (std::vector<std::string_view>{"c:", "data", "photos"}));
  EXPECT_TRUE(split_path_components("", '/').empty());
  EXPECT_TRUE(split_path_components("///", '/').empty());
  EXPECT_EQ(split_path_components("c:", '/'), (std::vector<std::string_view>{"c:"}));
}

TEST(Text, MarkBidiControls) {
  const std::pair<const char*, const char*> cases[] = {
      {"\u061C", "\u27E8U+061C\u27E9"},
      {"\u200E\u200F", "\u27E8U+200E\u27E9\u27E8U+200F\u27E9"},
      {"a\u202A\u202B\u202C\u202D\u202Eb",
       "a\u27E8U+202A\u27E9\u27E8U+202B\u27E9\u27E8U+202C\u27E9\u27E8U+202D\u27E9\u27E8U+202E\u27E9b"},
      {"\u2066\u2067\u2068\u2069", "\u27E8U+2066\u27E9\u27E8U+2067\u27E9\u27E8U+2068\u27E9\u27E8U+2069\u27E9"},
      {"rtl\u202Egnp.exe", "rtl\u27E8U+202E\u27E9gnp.exe"},
      // Neighbours that disguise nothing, astral characters, right-to-left letters.
      {"\u061B\u061D\u200D\u2029\u202F\u2065\u206A", "\u061B\u061D\u200D\u2029\u202F\u2065\u206A"},
      {"\U0001F600\u05E9.txt", "\U0001F600\u05E9.txt"},
      // Invalid bytes stay; a control after them is still marked.
      {"\xE2\x80z\xFF\u202E", "\xE2\x80z\xFF\u27E8U+202E\u27E9"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mark_bidi_controls(in), out) << in;
}

TEST(Text, ControlCharactersBecomeVisibleMarks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\x1b[31mb", "a\xE2\x9F\xA8U+001B\xE2\x9F\xA9[31mb"},
      {std::string("\0\t\n\x7f", 4),
       "\xE2\x9F\xA8U+0000\xE2\x9F\xA9\xE2\x9F\xA8U+0009\xE2\x9F\xA9"
       "\xE2\x9F\xA8U+000A\xE2\x9F\xA9\xE2\x9F\xA8U+007F\xE2\x9F\xA9"},
      {"c1 \xC2\x9B end", "c1 \xE2\x9F\xA8U+009B\xE2\x9F\xA9 end"},
      {"\xC2\xA0 stays", "\xC2\xA0 stays"},
      // Invalid bytes are not code points: they stay as they are.
      {"bad \x9B\xFF", "bad \x9B\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(mark_code_points(c.in, is_control_code_point), c.out) << c.in;
  // Marks use at least four hex digits and more when needed, so this one has five.
  EXPECT_EQ(mark_code_points("\xF0\x9F\x98\x80", [](char32_t c) { return c > 0xFFFF; }),
            "\xE2\x9F\xA8U+1F600\xE2\x9F\xA9");
}
