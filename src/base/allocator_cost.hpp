#pragma once
// What a heap allocator holds for one request: the bytes asked for, its own
// header beside them, rounded up to its granule, never less than its least
// chunk; a request from `mapped_from` bytes up may get pages of its own, so
// it is counted in whole pages. The default holds exactly what is asked
// for. platform::allocator_cost() measures the allocator in use; memory
// bounds that count allocations charge what it says. Builds with clang 14.
#include <algorithm>
#include <cstdint>
#include <string>

namespace quillvane {

struct AllocatorCost {
  uint64_t header = 0;
  uint64_t granule = 1;
  uint64_t least = 0;
  uint64_t mapped_from = UINT64_MAX;
  uint64_t page = 4096;

  uint64_t held(uint64_t request) const {
    if (request == 0) return 0;
    if (request > UINT64_MAX / 2) return UINT64_MAX;
    const uint64_t chunk = std::max(least, up(request + header, granule));
    return request >= mapped_from ? up(chunk + header, page) : chunk;
  }
  // What the heap holds for a std::string of `length` bytes: nothing while
  // they fit inside the string itself, else a block of them and their end.
  uint64_t held_string(uint64_t length) const {
    static const size_t kInline = std::string().capacity();
    return length > kInline ? held(length + 1) : 0;
  }

 private:
  // Counted for every block a load makes: a mask where the step is a power
  // of two, as allocators' are.
  static uint64_t up(uint64_t n, uint64_t to) {
    if ((to & (to - 1)) == 0) return (n + to - 1) & ~(to - 1);
    return (n + to - 1) / to * to;
  }
};

}  // namespace quillvane
