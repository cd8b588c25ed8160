#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mcp/security.hpp"
#include "support/testing.hpp"

using namespace quillvane;

TEST(McpKey, Checks) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Turn MCP on first."},
      {std::string("qvn_"), "The MCP key is not in the expected format. Click New key and try again."},
      {std::string("qvn_12g"), "The MCP key is not in the expected format. Click New key and try again."},
      {std::string("QVN_12"), "The MCP key is not in the expected format. Click New key and try again."},
      {std::string("qvn_ab; rm -rf /"), "The MCP key is not in the expected format. Click New key and try again."},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(mcp::checked_mcp_key(key).error(), text);
  EXPECT_EQ(*mcp::checked_mcp_key(std::string("qvn_0aF9")), "qvn_0aF9");
  EXPECT_EQ(mcp::mask_key("x qvn_1 y qvn_1", "qvn_1"), "x <key> y <key>");
}

TEST(McpKey, EnvironmentFile) {
  test::IsolatedHome home;
  const std::string file = (home.root() / "config" / "environment.d" / "quillvane.conf").string();
  EXPECT_EQ(mcp::user_environment_file(), file);
  EXPECT_FALSE(mcp::user_env_var_exists(mcp::kKeyVariable));
  mcp::update_codex_key_variable(std::string("qvn_aa"));  // not made here
  EXPECT_FALSE(std::filesystem::exists(file));

  test::write_file(file, "OTHER=1\n");
  ASSERT_TRUE(mcp::set_user_env_var("qvn_aa").ok());
  EXPECT_TRUE(mcp::user_env_var_exists(mcp::kKeyVariable));
  EXPECT_EQ(test::read_file(file), "OTHER=1\nQUILLVANE_MCP_KEY=qvn_aa\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  mcp::update_codex_key_variable(std::string("qvn_bb"));
  EXPECT_EQ(test::read_file(file), "OTHER=1\nQUILLVANE_MCP_KEY=qvn_bb\n");
}
