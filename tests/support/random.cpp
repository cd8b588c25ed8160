#include "support/random.hpp"

#include <cstdlib>
#include <string>

namespace quillvane::test {
namespace {

uint64_t base_seed() {
  const char* text = std::getenv("QUILLVANE_TEST_SEED");
  return text && *text ? std::strtoull(text, nullptr, 0) : 0;
}

std::string seeds_text(uint64_t seed) {
  std::string text = "random seed " + std::to_string(seed);
  if (const uint64_t base = base_seed()) text += " mixed with QUILLVANE_TEST_SEED=" + std::to_string(base);
  return text;
}

}  // namespace

// Distinct seeds of a test stay distinct under any QUILLVANE_TEST_SEED.
Random::Random(uint64_t seed, const char* file, int line)
    : state_(seed ^ base_seed()), trace_(file, line, seeds_text(seed)) {}

uint64_t Random::next() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// splitmix64's low bits are as good as its high ones; the bias of the
// remainder is far below a test's notice.
uint64_t Random::below(uint64_t n) { return next() % n; }

}  // namespace quillvane::test
