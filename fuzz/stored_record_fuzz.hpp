#pragma once
// What the stored-record targets share: the bytes are read through a
// streaming decoder under a low memory bound, as a stored file's are, each
// block counted as the allocator in use holds it, and a decoding whose own
// count or whose real heap use (counted the same way) passes the bound
// fails.
//
// Input: the stream itself, unless it begins with 0xc1 (a marker no value
// begins with). Then three bytes of a length (taken modulo twice the bound
// and one), one fill byte and one split byte follow, and the stream is the
// first part of the rest, that many fill bytes, then the remainder: a
// header may declare a long text and really be followed by it.
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define STORED_RECORD_FUZZ_HEAP 1
#elif defined(__SANITIZE_ADDRESS__)
// g++ ships no header for these; its address sanitizer's runtime has them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#define STORED_RECORD_FUZZ_HEAP 1
#else
// The corpus replay of a build without a sanitizer: the decoder's own count
// is checked, the real heap is not.
#define STORED_RECORD_FUZZ_HEAP 0
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/allocator.hpp"
#include "records/msgpack.hpp"
#include "support/made_source.hpp"

namespace stored_record_fuzz {

using namespace quillvane::records;

inline constexpr uint64_t kBound = uint64_t{2} << 20;
// What decoding takes besides what it counts: error texts, and the fields
// of a binary value that stands for a record, re-encoded.
inline constexpr uint64_t kUncounted = uint64_t{512} << 10;

// The heap's live bytes and their peak while `measuring`.
inline bool measuring = false;
inline int64_t live = 0, peak = 0;
#if STORED_RECORD_FUZZ_HEAP
inline int64_t held(size_t size) { return static_cast<int64_t>(quillvane::platform::allocator_cost().held(size)); }
inline void on_malloc(const volatile void*, size_t size) {
  if (!measuring) return;
  live += held(size);
  peak = std::max(peak, live);
}
inline void on_free(const volatile void* p) {
  if (measuring && p) live -= held(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}
#endif

// Decodes with `read` (a reader such as read_scan_result_msgpack); traps
// when the decoding went past the bound. The source stays alive while the
// result is used (its texts are copied, so no longer than the call).
template <class Read>
auto decode_bounded(const uint8_t* data, size_t size, Read read) {
#if STORED_RECORD_FUZZ_HEAP
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  (void)hooked;
#endif
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view head = in, tail;
  uint64_t fill_bytes = 0;
  char fill = 0;
  if (in.size() >= 6 && static_cast<uint8_t>(in[0]) == 0xc1) {
    fill_bytes = (uint64_t{static_cast<uint8_t>(in[1])} << 16 | uint64_t{static_cast<uint8_t>(in[2])} << 8 |
                  static_cast<uint8_t>(in[3])) %
                 (2 * kBound + 1);
    fill = in[4];
    const std::string_view rest = in.substr(6);
    const size_t split = rest.size() * static_cast<uint8_t>(in[5]) / 256;
    head = rest.substr(0, split);
    tail = rest.substr(split);
  }
  quillvane::test::MadeSource source(std::string(head), fill_bytes, fill, std::string(tail));
  MsgpackDecoder d(source, kMsgpackNestingBudget, 4096);
  d.set_memory_budget(kBound, "too large");
  d.set_allocator_cost(quillvane::platform::allocator_cost());
  live = peak = 0;
  measuring = true;
  auto result = read(d);
  measuring = false;
  if (d.memory_peak() > kBound) __builtin_trap();
  if (static_cast<uint64_t>(peak) > kBound + kUncounted) __builtin_trap();
  if (!result && (d.error_kind() == MsgpackErrorKind::None || result.error().empty())) __builtin_trap();
  return result;
}

}  // namespace stored_record_fuzz
