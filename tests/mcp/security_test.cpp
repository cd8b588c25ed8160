#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "mcp/security.hpp"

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

bool is_key_form(const std::string& key) {
  return key.size() == 68 && key.rfind("qvn_", 0) == 0 &&
         std::all_of(key.begin() + 4, key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

TEST(McpKey, FromTheSystemSource) {
  auto a = generate_mcp_key(), b = generate_mcp_key();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(is_key_form(*a)) << *a;
  EXPECT_TRUE(is_key_form(*b)) << *b;
  EXPECT_NE(*a, *b);
}

TEST(McpKey, BytesInOrderHighNibbleFirst) {
  ScopedSource source([](unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i * 8 + 0x0f);
    return true;
  });
  auto key = generate_mcp_key();
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key, "qvn_0f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff" "07");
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
    ScopedSource source(s);
    auto key = generate_mcp_key();
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), kKeyGenerationFailed);
  }
  EXPECT_TRUE(generate_mcp_key().ok());  // the system source is back
}
