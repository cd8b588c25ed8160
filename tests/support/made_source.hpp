#pragma once
// A streaming decoder's source that makes its bytes as they are read: bytes
// given, `fill_bytes` copies of one byte, then more bytes given. A header may
// declare a text of gigabytes and really be followed by it, held by no one.
// Header only: the fuzz targets use it too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "records/msgpack.hpp"

namespace quillvane::test {

class MadeSource final : public records::MsgpackSource {
 public:
  MadeSource(std::string head, uint64_t fill_bytes, char fill, std::string tail)
      : head_(std::move(head)), fill_bytes_(fill_bytes), fill_(fill), tail_(std::move(tail)) {}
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
  uint64_t bytes_read() const { return at_; }
  uint64_t total() const { return head_.size() + fill_bytes_ + tail_.size(); }

 private:
  std::string head_;
  uint64_t fill_bytes_;
  char fill_;
  std::string tail_;
  uint64_t at_ = 0;
};

}  // namespace quillvane::test
