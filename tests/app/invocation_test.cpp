#include <gtest/gtest.h>

#include <string>

#include "app/invocation.hpp"
#include "base/json_read.hpp"

using namespace quillvane;

// The window reads the page's messages through read_page_message; a message
// nested too deep is refused whole. (A parser callback that dropped the
// deeper parts would hand the command the rest of its arguments.)
TEST(PageMessage, TooDeepIsRefusedWholeNotCut) {
  const std::string deep = std::string(base::kMaxJsonNesting, '[') + std::string(base::kMaxJsonNesting, ']');
  EXPECT_FALSE(app::read_page_message(R"({"cmd":"delete_permanently","args":{"paths":["C:/a"],"x":)" + deep + "}}"));
  const std::string fits = std::string(base::kMaxJsonNesting - 2, '[') + std::string(base::kMaxJsonNesting - 2, ']');
  const auto kept = app::read_page_message(R"({"cmd":"c","args":{"x":)" + fits + "}}");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->args.dump(), R"({"x":)" + fits + "}");
}

TEST(PageMessage, CommandAndArguments) {
  const auto m = app::read_page_message(R"({"cmd":"scan_drive","args":{"driveLetter":"C"}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->command, "scan_drive");
  EXPECT_EQ(m->args, nlohmann::json({{"driveLetter", "C"}}));
  for (const char* none : {R"({"cmd":"x"})", R"({"cmd":"x","args":null})"}) {
    const auto n = app::read_page_message(none);
    ASSERT_TRUE(n) << none;
    EXPECT_EQ(n->args, nlohmann::json::object()) << none;
  }
  for (const char* bad : {"", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x"} junk)"})
    EXPECT_FALSE(app::read_page_message(bad)) << bad;
}
