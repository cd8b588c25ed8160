#include "platform/allocator.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace quillvane::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZER_HEAP 1
#endif
#endif

// The bytes an allocator keeps beside each block, which no call tells: glibc's
// chunk holds its size word (the next chunk takes the rest of the header
// from the block's end); a sanitizer's chunk header is two words.
#if defined(__GLIBC__) && !defined(QV_SANITIZER_HEAP)
constexpr uint64_t kHeader = sizeof(size_t);
#else
constexpr uint64_t kHeader = 2 * sizeof(void*);
#endif
// glibc maps a request of this many bytes or more on its own pages (its
// threshold only grows from there).
constexpr uint64_t kMappedFrom = uint64_t{128} << 10;
constexpr size_t kProbes = 512;

AllocatorCost measure() {
  std::array<uint64_t, kProbes + 1> usable{};
  for (size_t n = 1; n <= kProbes; ++n) {
    void* p = std::malloc(n);
    usable[n] = p ? ::malloc_usable_size(p) : n;
    std::free(p);
  }
  AllocatorCost c;
  c.header = kHeader;
  c.least = usable[1] + kHeader;
  c.granule = 0;
  for (size_t n = 2; n <= kProbes; ++n)
    if (usable[n] > usable[n - 1] && (c.granule == 0 || usable[n] - usable[n - 1] < c.granule))
      c.granule = usable[n] - usable[n - 1];
  if (c.granule == 0) c.granule = 1;
  const long page = ::sysconf(_SC_PAGESIZE);
  c.page = page > 0 ? static_cast<uint64_t>(page) : 4096;
  c.mapped_from = kMappedFrom;
  bool fits = true;
  uint64_t slack = 0;
  for (size_t n = 1; n <= kProbes; ++n) {
    fits = fits && c.held(n) >= usable[n] + kHeader;
    slack = std::max(slack, usable[n] - std::min<uint64_t>(usable[n], n));
  }
  // An allocator of other rounding (size classes): each block counted with
  // the most any probe was given beyond its request.
  if (!fits) {
    c.header = kHeader + slack;
    c.granule = 1;
  }
  return c;
}

}  // namespace

const AllocatorCost& allocator_cost() {
  static const AllocatorCost cost = measure();
  return cost;
}

}  // namespace quillvane::platform
