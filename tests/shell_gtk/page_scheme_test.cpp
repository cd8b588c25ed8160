#include "shell/gtk/page_scheme.hpp"

#include <gtest/gtest.h>

namespace quillvane::shell {
namespace {

TEST(PageScheme, OnlyTheProgramsOwnOriginCountsAsThePage) {
  const struct {
    const char* uri;
    bool own;
  } cases[] = {
      {"quillvane://localhost", true},
      {"quillvane://localhost/", true},
      {"quillvane://localhost/index.html?x=1", true},
      {"quillvane://localhost.example.org/", false},
      {"quillvane://localhostx", false},
      {"quillvane://other/", false},
      {"https://localhost/", false},
      {"QUILLVANE://localhost/", false},
      {"", false},
      {nullptr, false},
  };
  // A null pointer must not be streamed as text, hence the substitute.
  for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.own) << (c.uri ? c.uri : "(null)");
  EXPECT_TRUE(is_app_uri(page_start_uri("index.html").c_str()));
}

}  // namespace
}  // namespace quillvane::shell
