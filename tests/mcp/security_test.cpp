/*
 * Checks how MCP keys are made, checked and masked, and how the key reaches the environment file
 * read for Codex. The generation tests swap in a random source for one scope, so that known bytes
 * or a failure lead to a known outcome, and the scope's end puts the earlier source back. The file
 * tests run in an IsolatedHome and compare the whole text, so a lost or extra line shows as well
 * as a wrong key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "mcp/settings/security.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::mcp;

namespace {

// Puts a source in for one scope.
class ScopedSource {
 public:
  explicit ScopedSource(RandomSource s) : old_(swap_random_source(std::move(s))) {}
  ~ScopedSource() { swap_random_source(std::move(old_)); }

 private:
  RandomSource old_;
};

// 68 is the four characters of the prefix plus 64 digits, two for each of 32 bytes. The size is
// tested first, which keeps begin() + 4 inside the string.
bool is_key_form(const std::string& key) {
  return key.size() == 68 && key.rfind("qvn_", 0) == 0 && std::all_of(key.begin() + 4, key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

TEST(McpKey, FromTheSystemSource) {
  auto a = generate_mcp_key(), b = generate_mcp_key();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(is_key_form(*a)) << *a;
  EXPECT_TRUE(is_key_form(*b)) << *b;
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(checked_mcp_key(*a).ok());
}

TEST(McpKey, BytesInOrderHighNibbleFirst) {
  ScopedSource source([](unsigned char* out, size_t n) {
    // Byte i is i * 8 + 15: 0x0f, 0x17, 0x1f and so on. The last, i = 31, comes to 0x107 and the
    // cast cuts it to 0x07, the pair that ends the expected key.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i * 8 + 0x0f);
    return true;
  });
  auto key = generate_mcp_key();
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key,
            "qvn_0f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff"
            "07");
}

TEST(McpKey, AFailingSourceIsAnErrorNeverAKey) {
  // Sources that fail outright, after writing part of the bytes, or after
  // writing none (the buffer would be zeroes).
  const RandomSource failing[] = {
      [](unsigned char*, size_t) { return false; },
      [](unsigned char* out, size_t n) {
        std::memset(out, 0xab, n / 2);
        return false;
      },
      RandomSource{},
  };
  for (const RandomSource& s : failing) {
    // Restored at the end of each pass, so every swap saves the system source and not the failing
    // one before it.
    ScopedSource source(s);
    auto key = generate_mcp_key();
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), kKeyGenerationFailed);
  }
  EXPECT_TRUE(generate_mcp_key().ok());  // the system source is back
}

TEST(McpKey, Checks) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Turn MCP on first."},
      {std::string("qvn_"), "The MCP key is not in the expected format. Click New key and try again."},
      {std::string("qvn_12g"), "The MCP key is not in the expected format. Click New key and try again."},
      {std::string("QVN_12"), "The MCP key is not in the expected format. Click New key and try again."},
      {std::string("qvn_ab; rm -rf /"), "The MCP key is not in the expected format. Click New key and try again."},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(mcp::checked_mcp_key(key).error(), text);
  // Looser than what generation produces: four digits are enough and upper case passes, while the
  // prefix must be lower case.
  EXPECT_EQ(*mcp::checked_mcp_key(std::string("qvn_0aF9")), "qvn_0aF9");
  EXPECT_EQ(mcp::mask_key("x qvn_1 y qvn_1", "qvn_1"), "x <key> y <key>");
}

TEST(McpKey, EnvironmentFile) {
  test::IsolatedHome home;
  const std::string file = (home.root() / "config" / "environment.d" / "quillvane.conf").string();
  EXPECT_EQ(mcp::user_environment_file(), file);
  EXPECT_FALSE(mcp::user_env_var_exists(mcp::kKeyVariable));
  // An update only changes a variable that is already there; with no file it must not create one.
  mcp::update_codex_key_variable(std::string("qvn_aa"));  // not made here
  EXPECT_FALSE(std::filesystem::exists(file));

  test::write_file(file, "OTHER=1\n");
  ASSERT_TRUE(mcp::set_user_env_var("qvn_aa").ok());
  EXPECT_TRUE(mcp::user_env_var_exists(mcp::kKeyVariable));
  // The new variable goes after the existing line, which stays as it was.
  EXPECT_EQ(test::read_file(file), "OTHER=1\nQUILLVANE_MCP_KEY=qvn_aa\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  mcp::update_codex_key_variable(std::string("qvn_bb"));
  EXPECT_EQ(test::read_file(file), "OTHER=1\nQUILLVANE_MCP_KEY=qvn_bb\n");
}

// A fifo in place of the environment file: opened for reading, it waited for
// a writer. It reads as a file that cannot be read, and is left as it is.
TEST(McpKey, AFifoInPlaceOfTheEnvironmentFileCannotBeRead) {
  test::IsolatedHome home;
  const std::filesystem::path file = home.root() / "config" / "environment.d" / "quillvane.conf";
  test::make_fifo(file);
  // Starts as true so that the false expected below can only come from the call inside the lambda.
  bool exists = true;
  Status saved;
  EXPECT_TRUE(test::returns_without_a_peer({file}, [&] {
    exists = mcp::user_env_var_exists(mcp::kKeyVariable);
    saved = mcp::set_user_env_var("qvn_aa");
    mcp::update_codex_key_variable(std::string("qvn_bb"));
  }));
  EXPECT_FALSE(exists);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Could not save the key for Codex: the file " + file.string() + " cannot be read");
  EXPECT_TRUE(std::filesystem::is_fifo(file));
}
