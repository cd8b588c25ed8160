#pragma once
// What the stored-record targets share: the bytes are read through a
// streaming decoder under a low memory bound, as a stored file's are, and a
// decoding whose own count or whose real heap use passes the bound fails.
//
// Input: the stream itself, unless it begins with 0xc1 (a marker no value
// begins with). Then three bytes of a length (up to 16 MiB), one fill byte
// and one split byte follow, and the stream is the first part of the rest,
// that many fill bytes, then the remainder: a header may declare a long
// text and really be followed by it.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "records/msgpack.hpp"

namespace stored_record_fuzz {

using namespace quillvane::records;

inline constexpr uint64_t kBound = uint64_t{2} << 20;
// What decoding takes besides what it counts: a record's box and texts
// made just before they are charged, error texts.
inline constexpr uint64_t kUncounted = uint64_t{512} << 10;

class MadeSource final : public MsgpackSource {
 public:
  MadeSource(std::string_view head, uint64_t fill_bytes, char fill, std::string_view tail)
      : head_(head), fill_bytes_(fill_bytes), fill_(fill), tail_(tail) {}
  bool read(char* into, size_t room, size_t& got, std::string&) override {
    got = 0;
    while (got < room && at_ < total()) {
      const uint64_t end_fill = head_.size() + fill_bytes_;
      size_t n;
      if (at_ < head_.size()) {
        n = static_cast<size_t>(std::min<uint64_t>(room - got, head_.size() - at_));
        std::memcpy(into + got, head_.data() + at_, n);
      } else if (at_ < end_fill) {
        n = static_cast<size_t>(std::min<uint64_t>(room - got, end_fill - at_));
        std::memset(into + got, fill_, n);
      } else {
        n = static_cast<size_t>(std::min<uint64_t>(room - got, total() - at_));
        std::memcpy(into + got, tail_.data() + (at_ - end_fill), n);
      }
      got += n;
      at_ += n;
    }
    return true;
  }
  uint64_t unread_hint() const override { return total() - at_; }

 private:
  uint64_t total() const { return head_.size() + fill_bytes_ + tail_.size(); }
  std::string_view head_;
  uint64_t fill_bytes_;
  char fill_;
  std::string_view tail_;
  uint64_t at_ = 0;
};

// The heap's live bytes and their peak while `measuring`.
inline bool measuring = false;
inline int64_t live = 0, peak = 0;
inline void on_malloc(const volatile void*, size_t size) {
  if (!measuring) return;
  live += static_cast<int64_t>(size);
  peak = std::max(peak, live);
}
inline void on_free(const volatile void* p) {
  if (measuring && p) live -= static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

// Decodes with `read` (a reader such as read_scan_result_msgpack); traps
// when the decoding went past the bound. The source stays alive while the
// result is used (its texts are copied, so no longer than the call).
template <class Read>
auto decode_bounded(const uint8_t* data, size_t size, Read read) {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  (void)hooked;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view head = in, tail;
  uint64_t fill_bytes = 0;
  char fill = 0;
  if (in.size() >= 6 && static_cast<uint8_t>(in[0]) == 0xc1) {
    fill_bytes = uint64_t{static_cast<uint8_t>(in[1])} << 16 | uint64_t{static_cast<uint8_t>(in[2])} << 8 |
                 static_cast<uint8_t>(in[3]);
    fill = in[4];
    const std::string_view rest = in.substr(6);
    const size_t split = rest.size() * static_cast<uint8_t>(in[5]) / 256;
    head = rest.substr(0, split);
    tail = rest.substr(split);
  }
  MadeSource source(head, fill_bytes, fill, tail);
  MsgpackDecoder d(source, kMsgpackNestingBudget, 4096);
  d.set_memory_budget(kBound, "too large");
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
