#pragma once
// A zstd frame written a piece at a time and recording no content size, as
// hostile stored files are made: gigabytes of records cost the test only
// what they compress to. Header only; the including test links zstd.
#include <zstd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillvane::test {

class ZstdStream {
 public:
  ZstdStream() : c_(ZSTD_createCCtx(), ZSTD_freeCCtx), buf_(ZSTD_CStreamOutSize(), '\0') {
    ZSTD_CCtx_setParameter(c_.get(), ZSTD_c_compressionLevel, 1);
  }
  void add(std::string_view in) { feed(in, ZSTD_e_continue); }
  // Ends the frame with `tail` and answers the whole compressed file.
  std::string finish(std::string_view tail = {}) {
    feed(tail, ZSTD_e_end);
    return std::move(out_);
  }

 private:
  void feed(std::string_view in, ZSTD_EndDirective end) {
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    for (;;) {
      ZSTD_outBuffer ob{buf_.data(), buf_.size(), 0};
      const size_t left = ZSTD_compressStream2(c_.get(), &ob, &ib, end);
      out_.append(buf_.data(), ob.pos);
      if (end == ZSTD_e_end ? left == 0 : ib.pos == ib.size) break;
    }
  }
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> c_;
  std::string buf_, out_;
};

// A 32-bit big-endian number, as MessagePack writes lengths.
inline std::string be32(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

}  // namespace quillvane::test
