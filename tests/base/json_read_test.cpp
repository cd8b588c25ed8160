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
  EXPECT_EQ(json_member_not_null(args, "n"), nullptr);
  EXPECT_EQ(json_member(args, "missing"), nullptr);
  EXPECT_EQ(json_member(nlohmann::json::array({1}), "s"), nullptr);
  EXPECT_EQ(json_string_member(args, "s"), "x");
  EXPECT_EQ(json_string_member(args, "u"), std::nullopt);
  EXPECT_EQ(json_unsigned(args["u"]), 7u);
  EXPECT_EQ(json_unsigned(nlohmann::json(int64_t{3})), 3u);  // a value built in code
  for (const char* key : {"neg", "f", "s", "n"}) EXPECT_EQ(json_unsigned(args[key]), std::nullopt) << key;
}
