/*
 * Pins down how JSON text is parsed under a nesting limit, how members are looked up without
 * exceptions, and how repeated keys are reported. The repeat scan takes the raw text, because a
 * parsed object holds one value per key and the repeats would already be gone.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json_read.hpp"

using namespace quillvane::base;

namespace {
std::string nested(size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}
}  // namespace

TEST(JsonRead, OutsideJsonIsRefusedWholeWhenTooDeep) {
  JsonRefusal why{};
  // The limit is inclusive: exactly kMaxJsonNesting brackets parse, and one more is refused.
  EXPECT_TRUE(parse_outside_json(nested(kMaxJsonNesting, "1")));
  EXPECT_FALSE(parse_outside_json(nested(kMaxJsonNesting + 1, "1"), &why));
  EXPECT_EQ(why, JsonRefusal::TooDeep);
  // Brackets inside strings do not nest.
  EXPECT_TRUE(parse_outside_json("[\"" + std::string(600, '[') + "\"]"));
  for (const char* bad : {"", " ", "{", "[1] 2", "nul"}) {
    EXPECT_FALSE(parse_outside_json(bad, &why)) << bad;
    EXPECT_EQ(why, JsonRefusal::NotJson) << bad;
  }
}

TEST(JsonRead, MembersAndUnsignedValues) {
  const auto args = nlohmann::json::parse(R"({"s":"x","n":null,"u":7,"neg":-1,"f":1.5})");
  EXPECT_EQ(json_member(args, "n")->type(), nlohmann::json::value_t::null);
  // A null member counts as present for json_member, but here it gives the same nullptr that a
  // missing key gives above.
  EXPECT_EQ(json_member_not_null(args, "n"), nullptr);
  EXPECT_EQ(json_member(args, "missing"), nullptr);
  EXPECT_EQ(json_member(nlohmann::json::array({1}), "s"), nullptr);
  EXPECT_EQ(json_string_member(args, "s"), "x");
  EXPECT_EQ(json_string_member(args, "u"), std::nullopt);
  EXPECT_EQ(json_unsigned(args["u"]), 7u);
  // The parser stores 7 as unsigned, while int64_t{3} is stored as signed; both must read as
  // unsigned.
  EXPECT_EQ(json_unsigned(nlohmann::json(int64_t{3})), 3u);  // a value built in code
  for (const char* key : {"neg", "f", "s", "n"}) EXPECT_EQ(json_unsigned(args[key]), std::nullopt) << key;
}

TEST(JsonRead, RepeatedKeysAreToldByTheirObjectAndFirstKey) {
  using Found = std::vector<std::pair<std::string, std::string>>;  // pointer, key
  // The pointer names the object that holds the repeat, with an empty pointer for the root: in the
  // third case x[1] has p twice, giving /x/1.
  const std::vector<std::pair<std::string, Found>> cases = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2,"b":3,"b":4})", {{"", "a"}}},  // the first repeat only
      {R"({"x":[{"p":1},{"p":1,"q":2,"p":3}],"y":{"z":{"k":1,"k":2}}})", {{"/x/1", "p"}, {"/y/z", "k"}}},
      {R"([[],{"a":{},"a":[]},[{"s":"\"s\"","s":0}]])", {{"/1", "a"}, {"/2/0", "s"}}},
      {R"({"a/b":{"~":1,"~":2}})", {{"/a~1b", "~"}}},               // pointer tokens escaped
      {R"({"a":{"k":1,"k":2},"a":{}})", {{"/a", "k"}, {"", "a"}}},  // in the order met
      {R"({"k":1,"k":2)", {{"", "k"}}},                             // those before the text fails
      {"[" + std::string(600, '[') + "]", {}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) {
    Found got;
    for (const RepeatedKey& r : repeated_keys(text)) got.emplace_back(r.object.to_string(), r.key);
    EXPECT_EQ(got, want) << text;
  }
}
