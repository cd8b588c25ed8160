#pragma once
// Building MessagePack inputs for the record reader tests: msgpack-cxx for
// forms our writer never makes (maps, bin, wide integers), our own writer
// for whole records, and hex for hand-checked bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <msgpack.hpp>

#include "records/msgpack.hpp"

namespace quillvane::test {

// "99 9d a3 43" -> bytes.
inline std::string hex(std::string_view h) {
  std::string out;
  int hi = -1;
  for (char c : h) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi << 4 | v));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::invalid_argument("odd hex digits");
  return out;
}

inline std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Fluent packer.
class Pk {
 public:
  Pk& arr(uint32_t n) { return p_.pack_array(n), *this; }
  Pk& map(uint32_t n) { return p_.pack_map(n), *this; }
  Pk& str(std::string_view s) {
    p_.pack_str(static_cast<uint32_t>(s.size()));
    p_.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
    return *this;
  }
  Pk& bin(std::string_view s) {
    p_.pack_bin(static_cast<uint32_t>(s.size()));
    p_.pack_bin_body(s.data(), static_cast<uint32_t>(s.size()));
    return *this;
  }
  Pk& ext(int8_t type, std::string_view s) {
    p_.pack_ext(s.size(), type);
    p_.pack_ext_body(s.data(), static_cast<uint32_t>(s.size()));
    return *this;
  }
  Pk& u(uint64_t v) { return p_.pack_uint64(v), *this; }
  Pk& i(int64_t v) { return p_.pack_int64(v), *this; }
  Pk& fix_u64(uint64_t v) { return p_.pack_fix_uint64(v), *this; }
  Pk& fix_i8(int8_t v) { return p_.pack_fix_int8(v), *this; }
  Pk& fix_i64(int64_t v) { return p_.pack_fix_int64(v), *this; }
  Pk& f64(double v) { return p_.pack_double(v), *this; }
  Pk& nil() { return p_.pack_nil(), *this; }
  Pk& b(bool v) { return (v ? p_.pack_true() : p_.pack_false()), *this; }
  Pk& raw(std::string_view bytes) {
    buf_.write(bytes.data(), bytes.size());
    return *this;
  }
  std::string bytes() const { return std::string(buf_.data(), buf_.size()); }
  operator std::string() const { return bytes(); }
  operator std::string_view() const { return {buf_.data(), buf_.size()}; }

 private:
  msgpack::sbuffer buf_;
  msgpack::packer<msgpack::sbuffer> p_{buf_};
};

template <class T, class W>
std::string encode(const T& v, W writer) {
  std::string out;
  records::MsgpackEncoder e(out);
  if (!writer(v, e)) throw std::runtime_error("encode failed");
  return out;
}

// The 11 required fields of a file, positional ("a.txt", size 5, document).
inline Pk& file_fields11(Pk& p) {
  return p.str("a.txt").str("C:/a.txt").u(5).str("txt").str("document").nil().nil().nil().b(false).b(false).b(false);
}

// The fields of a folder (children given as bytes of `n` nodes), 11 of them.
inline Pk& folder_fields11(Pk& p, std::string_view name, uint32_t n, std::string_view children) {
  return p.str(name)
      .str(std::string("C:/") + std::string(name))
      .u(0)
      .u(0)
      .u(0)
      .arr(n)
      .raw(children)
      .b(n > 0)
      .b(true)
      .nil()
      .nil()
      .nil();
}

// A snapshot whose root holds the given child node bytes.
inline std::string snapshot_with(uint32_t n, std::string_view children) {
  Pk p;
  p.arr(9).arr(13);
  folder_fields11(p, "", n, children).u(0).u(0);
  return p.u(0).u(0).u(0).u(0).arr(0).arr(0).arr(0).b(true);
}

// A folder node holding the given child node bytes.
inline std::string folder_node(uint32_t n, std::string_view children) {
  Pk p;
  p.arr(12).str("folder");
  return folder_fields11(p, "d", n, children);
}

// Hands `bytes` to a streaming decoder `piece` bytes per read.
class PieceSource final : public records::MsgpackSource {
 public:
  PieceSource(std::string_view bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
  bool read(char* into, size_t room, size_t& got, std::string&) override {
    got = std::min({room, piece_, bytes_.size() - pos_});
    std::memcpy(into, bytes_.data() + pos_, got);
    pos_ += got;
    return true;
  }
  uint64_t unread_hint() const override { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  size_t piece_;
  size_t pos_ = 0;
};

}  // namespace quillvane::test
