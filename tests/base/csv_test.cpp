/*
 * Checks by table that a comma, quote, line feed or carriage return gets a field quoted, inner
 * quotes doubled, while backslashes and empty text pass unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/csv.hpp"

using namespace quillvane;

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\r", "\"cr\r\""},
      {"C:\\x", "C:\\x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base::csv_field(in), out) << in;
}
