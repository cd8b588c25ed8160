#pragma once
// The seeded generator of the randomized tests: splitmix64, which draws the
// same numbers on every compiler and standard library (the standard's
// distributions do not). QUILLVANE_TEST_SEED, when set, is mixed into every
// seed a test gives, to vary a run or to replay one; each generator names its
// seeds in the message of every failure while it lives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillvane::test {

class Random {
 public:
  explicit Random(uint64_t seed, const char* file = __builtin_FILE(), int line = __builtin_LINE());
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;

  uint64_t next();
  // An integer in [0, n), n > 0.
  uint64_t below(uint64_t n);
  bool one_in(uint64_t n) { return below(n) == 0; }
  template <class T>
  const T& pick(std::span<const T> items) {
    return items[below(items.size())];
  }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
  ::testing::ScopedTrace trace_;
};

}  // namespace quillvane::test
