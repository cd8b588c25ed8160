// The allocator's cost as measured: never less than what the C library
// says it gave a block plus the header beside it, small blocks and blocks on
// pages of their own alike, and never a page more.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

#include "platform/allocator.hpp"

using namespace quillvane;

TEST(AllocatorCost, EachBlockCountsWhatTheHeapHoldsForIt) {
  const AllocatorCost& cost = platform::allocator_cost();
  EXPECT_EQ(cost.held(0), 0u);
  for (const size_t request : {size_t{1}, size_t{24}, size_t{25}, size_t{62}, size_t{72}, size_t{1000}, size_t{4097},
                               size_t{100000}, size_t{128} << 10, (size_t{1} << 20) + 1, size_t{3} << 20}) {
    SCOPED_TRACE(request);
    void* p = std::malloc(request);
    ASSERT_NE(p, nullptr);
    const size_t usable = ::malloc_usable_size(p);
    std::free(p);
    EXPECT_GE(cost.held(request), usable + sizeof(size_t));
    EXPECT_LE(cost.held(request), usable + 2 * sizeof(void*) + cost.page);
  }
}
