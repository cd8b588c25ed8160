/*
 * Checks that an exception leaving a holder's scope poisons the mutex, that poison outlasts the
 * guard, and that a poisoned mutex can still be locked and its value read.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/poison_mutex.hpp"

using quillvane::base::PoisonMutex;

TEST(PoisonMutex, AHolderThatFailsMarksItForGood) {
  PoisonMutex<std::string> m;
  {
    auto g = m.lock();
    EXPECT_FALSE(g.poisoned());
    *g = "kept";
  }
  EXPECT_FALSE(m.poisoned());
  EXPECT_THROW(
      {
        auto g = m.lock();
        g->append(" and more");
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(m.poisoned());
  auto g = m.lock();
  EXPECT_TRUE(g.poisoned());
  EXPECT_EQ(*g, "kept and more");  // the value stays reachable
}

TEST(PoisonMutex, AGuardTakenWhileUnwindingPoisonsOnlyWhenItsHolderFails) {
  PoisonMutex<int> m;
  struct Cleanup {
    PoisonMutex<int>& m;
    ~Cleanup() {
      // Taken and released inside an unwinding frame, without failing itself.
      auto g = m.lock();
      ++*g;
    }
  };
  EXPECT_THROW(
      {
        Cleanup c{m};
        throw std::runtime_error("elsewhere");
      },
      std::runtime_error);
  // The guard in ~Cleanup was taken with the exception already in flight, so releasing it is no
  // failure; the value of 1 below proves the destructor did run.
  EXPECT_FALSE(m.poisoned());
  EXPECT_EQ(*m.lock(), 1);
  m.poison();
  EXPECT_TRUE(m.lock().poisoned());
}
