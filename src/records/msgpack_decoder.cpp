/*
 * Turns MessagePack bytes into tokens, then turns tokens into checked numbers, texts, field
 * positions, categories and node kinds for the record readers. Reads go through need, which for a
 * streaming decoder calls refill until enough bytes are at hand; read_token then advances pos_
 * over the marker, its header and any payload. A token's text is a view into the current buffer,
 * so it must be used or copied before the next read unless a pin is held. A failing step stores a
 * kind and a text through fail and returns false, which callers pass straight up. The window,
 * spare and retired blocks are counted in windows_, and that count has to follow each change of
 * owner.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/text.hpp"
#include "records/msgpack_internal.hpp"

namespace quillvane::records {

namespace {
constexpr std::string_view kEndOfData = "unexpected end of data";

// Long texts are cut in error messages; invalid UTF-8 is shown replaced.
std::string shown_text(std::string_view bytes) {
  // Counts bytes, not characters. A text of exactly 64 bytes is shown whole, so bytes[kMax] exists
  // whenever the cut below looks at it.
  constexpr size_t kMax = 64;
  if (bytes.size() <= kMax) return text::sanitize_utf8(bytes);
  // Backs up while the first byte left out is a UTF-8 continuation byte, so no character is split.
  // With a three-byte character starting at byte 63, bytes[64] is a continuation byte, so the cut
  // moves to 63 and the whole character is dropped. Text made only of continuation bytes ends at 0
  // and shows as "...".
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xc0) == 0x80) --cut;
  return text::sanitize_utf8(bytes.substr(0, cut)) + "...";
}
}  // namespace

// Makes n contiguous bytes available at pos_ without consuming them. It may replace data_, so
// callers index or take views only after it returns. Several refills may be needed for one large
// n, because each limits how far the window grows.
bool MsgpackDecoder::need(size_t n) {
  if (remaining() >= n) return true;
  if (source_failed_) return false;  // its error stands
  while (source_ && !source_done_ && remaining() < n)
    if (!refill(n)) return false;
  // A decoder over a plain buffer has no source and comes straight here when it is short.
  if (remaining() < n) return fail(MsgpackErrorKind::EndOfData, std::string(kEndOfData));
  return true;
}

// Moves the unread bytes to the front of a window, then fills the rest from the source. With a
// window of 1000 bytes, 10 unread and a declared text of 1000000, the first call asks for 1020
// bytes; once those have arrived the next asks for 3040, so a false length costs little memory.
bool MsgpackDecoder::refill(size_t n) {
  const size_t live = remaining();
  // Grows only as fast as bytes arrive: a declared length is no promise.
  const size_t want = std::max(window_bytes_, std::min(live + n, 2 * live + window_bytes_));
  // A pin alone does not force a new block: if no text was handed out from this window, nobody
  // points into it and it can be shifted.
  const bool keep_window = pins_ && viewed_;
  // On the first call window_cap_ is 0 and want is at least 1, so a block is allocated. The ranges
  // may overlap here, which is why this is memmove.
  if (!keep_window && window_cap_ >= want) {
    std::memmove(window_.get(), data_.data() + pos_, live);
  } else {
    // Pinned texts point into the window: it is kept, not shifted.
    std::unique_ptr<char[]> fresh;
    size_t cap = want;
    // The spare's bytes are already in windows_, so taking it over charges nothing. Its full
    // capacity is kept, as the later refund must match what was charged for it.
    if (spare_ && spare_cap_ >= want) {
      fresh = std::move(spare_);
      cap = spare_cap_;
      spare_cap_ = 0;
    } else {
      // Charged before it is asked for; the old window is still held.
      if (!count(windows_, held(want))) return false;
      fresh.reset(new char[want]);
    }
    // Before the first fill data_ may have a null pointer, which memcpy must not be given.
    if (live) std::memcpy(fresh.get(), data_.data() + pos_, live);
    if (window_) {
      // The old window goes one of three ways: retired while texts point into it, kept as the
      // spare if it is larger than the present one, or freed. Only a freed block is taken off
      // windows_; the other two still occupy memory.
      if (keep_window) {
        retired_.push_back(Retired{std::move(window_), window_cap_});
      } else if (!spare_ || spare_cap_ < window_cap_) {
        windows_ -= spare_ ? held(spare_cap_) : 0;
        spare_ = std::move(window_);
        spare_cap_ = window_cap_;
      } else {
        windows_ -= held(window_cap_);
        window_.reset();
      }
    }
    window_ = std::move(fresh);
    window_cap_ = cap;
  }
  // No token has been read from the new window yet. Adding pos_ to base_ before clearing it keeps
  // position() unchanged across the move.
  viewed_ = false;
  base_ += pos_;
  pos_ = 0;
  size_t filled = live;
  // A read may deliver less than the room offered, so reading goes on until the window is full or
  // the source reports 0 bytes.
  while (filled < window_cap_) {
    size_t got = 0;
    std::string error;
    const bool ok = source_->read(window_.get() + filled, window_cap_ - filled, got, error);
    // What the source took for it (a decompressor's window) counts too.
    if (ok && !count(windows_, 0)) {
      data_ = std::string_view(window_.get(), filled);
      source_done_ = source_failed_ = true;
      return false;
    }
    // Bytes that arrived before the failure stay readable, since need looks at remaining() before
    // source_failed_. The error surfaces once a read needs more than those.
    if (!ok) {
      data_ = std::string_view(window_.get(), filled);
      source_done_ = source_failed_ = true;
      return fail(MsgpackErrorKind::Source, std::move(error));
    }
    if (got == 0) {
      source_done_ = true;
      break;
    }
    filled += got;
  }
  data_ = std::string_view(window_.get(), filled);
  return true;
}

// Works with a 64-bit count and asks for one byte at a time, so a skipped payload of any declared
// length never makes the window grow to hold it. For 2500 bytes with 1000 at hand, it drops those,
// refills, and repeats until n is 0.
bool MsgpackDecoder::discard(uint64_t n) {
  for (;;) {
    const size_t here = static_cast<size_t>(std::min<uint64_t>(n, remaining()));
    pos_ += here;
    n -= here;
    if (n == 0) return true;
    if (!need(1)) return false;
  }
}

// Runs when the last pin is let go. The first retired block becomes the spare if there is none;
// the others are taken off windows_ here and freed by the clear below.
void MsgpackDecoder::release_retired() {
  for (Retired& r : retired_) {
    if (!spare_) {
      spare_ = std::move(r.bytes);
      spare_cap_ = r.cap;
    } else {
      windows_ -= held(r.cap);
    }
  }
  retired_.clear();
}

// Has no bounds check of its own: the caller must have had need(n) succeed. Bytes 0x01 0x02 give
// 0x0102, which is 258.
uint64_t MsgpackDecoder::be(size_t n) {
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<uint8_t>(data_[pos_ + k]);
  pos_ += n;
  return v;
}

bool MsgpackDecoder::next(MsgpackToken& t, const MsgpackTextCap& cap) { return read_token(t, cap, false); }

// Reads one marker and what belongs to it; for an array or map that is only the count, and the
// elements are left for the caller. With skip set, payloads are dropped, so t.length is set but
// t.bytes stays empty.
bool MsgpackDecoder::read_token(MsgpackToken& t, const MsgpackTextCap& cap, bool skip) {
  if (!need(1)) return false;
  const auto m = static_cast<uint8_t>(data_[pos_++]);
  t = MsgpackToken{};
  // The payload after its header: read past when skipped; else checked
  // against the cap and the budget before a byte of it is asked for.
  auto take = [&](uint64_t len) {
    t.length = static_cast<uint32_t>(len);
    if (skip) return discard(len);
    if (len > cap.max) return fail_too_long(cap.what, len, cap.max);
    // Only a payload not yet at hand is tested, as one already in the buffer needs no further
    // window. The min keeps the subtraction from wrapping: with a budget of 100 and 60 in use, 41
    // bytes are refused and 40 go on to need. Windows are left out of the sum, because refill
    // charges them itself.
    if (len > remaining()) {
      const uint64_t held = add(add(records_, scratch_), source_ ? source_->memory_bytes() : 0);
      if (len > memory_budget_ - std::min(memory_budget_, held))
        return fail(MsgpackErrorKind::MemoryLimit, memory_text_);
      if (!need(len)) return false;
    }
    // Taken after need, since a refill moves the unread bytes and resets pos_. Setting viewed_
    // makes the next refill keep this window if a pin is held.
    t.bytes = data_.substr(pos_, len);
    pos_ += len;
    viewed_ = true;
    return true;
  };
  // Length-prefixed payloads: n bytes of length, then (ext) a type byte.
  auto payload = [&](MsgpackType type, size_t len_bytes, bool ext) {
    t.type = type;
    if (!need(len_bytes)) return false;
    const uint64_t len = be(len_bytes);
    if (ext) {
      if (!need(1)) return false;
      t.ext_type = static_cast<int8_t>(data_[pos_++]);
    }
    return take(len);
  };
  // For markers that imply the length, so no length bytes are read; an extension still has its
  // type byte before the payload.
  auto fixed = [&](MsgpackType type, uint32_t len, bool ext) {
    t.type = type;
    if (ext) {
      if (!need(1)) return false;
      t.ext_type = static_cast<int8_t>(data_[pos_++]);
    }
    return take(len);
  };
  auto count = [&](MsgpackType type, size_t len_bytes) {
    t.type = type;
    if (!need(len_bytes)) return false;
    t.length = static_cast<uint32_t>(be(len_bytes));
    return true;
  };
  auto unsigned_int = [&](size_t n) {
    t.type = MsgpackType::UInt;
    if (!need(n)) return false;
    t.u = be(n);
    return true;
  };
  // The value is cast to its stored width first so that the sign carries over: the single byte
  // 0xff is read as 255 and becomes -1 through int8_t, where a direct cast to int64_t would leave
  // 255.
  auto signed_int = [&](size_t n) {
    t.type = MsgpackType::SInt;
    if (!need(n)) return false;
    const uint64_t v = be(n);
    switch (n) {
      case 1:
        t.i = static_cast<int8_t>(v);
        break;
      case 2:
        t.i = static_cast<int16_t>(v);
        break;
      case 4:
        t.i = static_cast<int32_t>(v);
        break;
      default:
        t.i = static_cast<int64_t>(v);
        break;
    }
    return true;
  };

  // These range tests depend on their order, each taking what the earlier ones left. So 0x05 is
  // the integer 5, 0x82 a map of 2 entries, 0x93 an array of 3 and 0xa5 a text of 5 bytes.
  if (m <= 0x7f) {
    t.type = MsgpackType::UInt;
    t.u = m;
    return true;
  }
  if (m <= 0x8f) {
    t.type = MsgpackType::Map;
    t.length = m & 0x0f;
    return true;
  }
  if (m <= 0x9f) {
    t.type = MsgpackType::Array;
    t.length = m & 0x0f;
    return true;
  }
  if (m <= 0xbf) return fixed(MsgpackType::Str, m & 0x1f, false);
  // The marker is itself the value: 0xff is -1 and 0xe0 is -32. After this test only 0xc0 to 0xdf
  // reach the switch, which is why its default can stand for 0xdf.
  if (m >= 0xe0) {
    t.type = MsgpackType::SInt;
    t.i = static_cast<int8_t>(m);
    return true;
  }
  switch (m) {
    case 0xc0:
      t.type = MsgpackType::Nil;
      return true;
    case 0xc1:
      return fail(MsgpackErrorKind::ReservedMarker, "reserved marker 0xc1 where a value was expected");
    case 0xc2:
    case 0xc3:
      t.type = MsgpackType::Bool;
      t.boolean = m == 0xc3;
      return true;
    case 0xc4:
      return payload(MsgpackType::Bin, 1, false);
    case 0xc5:
      return payload(MsgpackType::Bin, 2, false);
    case 0xc6:
      return payload(MsgpackType::Bin, 4, false);
    case 0xc7:
      return payload(MsgpackType::Ext, 1, true);
    case 0xc8:
      return payload(MsgpackType::Ext, 2, true);
    case 0xc9:
      return payload(MsgpackType::Ext, 4, true);
    case 0xca: {
      t.type = MsgpackType::Float;
      if (!need(4)) return false;
      // The bits are assembled as an integer and copied into the float, which is then widened to
      // double.
      const auto bits = static_cast<uint32_t>(be(4));
      float v;
      std::memcpy(&v, &bits, sizeof v);
      t.f = v;
      return true;
    }
    case 0xcb: {
      t.type = MsgpackType::Float;
      if (!need(8)) return false;
      const uint64_t bits = be(8);
      std::memcpy(&t.f, &bits, sizeof t.f);
      return true;
    }
    case 0xcc:
      return unsigned_int(1);
    case 0xcd:
      return unsigned_int(2);
    case 0xce:
      return unsigned_int(4);
    case 0xcf:
      return unsigned_int(8);
    case 0xd0:
      return signed_int(1);
    case 0xd1:
      return signed_int(2);
    case 0xd2:
      return signed_int(4);
    case 0xd3:
      return signed_int(8);
    case 0xd4:
      return fixed(MsgpackType::Ext, 1, true);
    case 0xd5:
      return fixed(MsgpackType::Ext, 2, true);
    case 0xd6:
      return fixed(MsgpackType::Ext, 4, true);
    case 0xd7:
      return fixed(MsgpackType::Ext, 8, true);
    case 0xd8:
      return fixed(MsgpackType::Ext, 16, true);
    case 0xd9:
      return payload(MsgpackType::Str, 1, false);
    case 0xda:
      return payload(MsgpackType::Str, 2, false);
    case 0xdb:
      return payload(MsgpackType::Str, 4, false);
    case 0xdc:
      return count(MsgpackType::Array, 2);
    case 0xdd:
      return count(MsgpackType::Array, 4);
    case 0xde:
      return count(MsgpackType::Map, 2);
    default:
      return count(MsgpackType::Map, 4);  // 0xdf
  }
}

// Peeks rather than using need, because the end of the input is not an error here: it returns
// false and stores none. Any other marker is left unread for the next call.
bool MsgpackDecoder::take_nil() {
  while (pos_ >= data_.size() && source_ && !source_done_)
    if (!refill(1)) return false;  // the next token reports it
  if (pos_ < data_.size() && static_cast<uint8_t>(data_[pos_]) == 0xc0) {
    ++pos_;
    return true;
  }
  return false;
}

bool MsgpackDecoder::skip_value() {
  MsgpackToken t;
  return read_token(t, {}, true) && skip_contents(t);
}

// Calls itself through skip_value for nested values, so the recursion is bounded by the nesting
// budget taken in enter. Scalars, texts and extensions were already consumed with their token.
bool MsgpackDecoder::skip_contents(const MsgpackToken& t) {
  if (t.type != MsgpackType::Array && t.type != MsgpackType::Map) return true;
  if (!enter()) return false;
  // Widened before doubling: a map of 2^31 entries has 2^32 keys and values, which 32 bits cannot
  // hold.
  const uint64_t n = t.type == MsgpackType::Map ? uint64_t{t.length} * 2 : t.length;
  for (uint64_t k = 0; k < n; ++k)
    if (!skip_value()) return false;
  leave();
  return true;
}

// With a budget of 2, one container opens and a second inside it is refused. Each success must be
// paired with leave().
bool MsgpackDecoder::enter() {
  if (budget_ <= 1) return fail(MsgpackErrorKind::DepthLimit, "depth limit exceeded");
  --budget_;
  return true;
}

// The caller hands the returned count back through release_presize. For entries of 100 bytes the
// size limit is 10485; with 500 bytes unread and 200 entries already claimed, a declared million
// gives 300. The result may be 0, which only means nothing is reserved ahead.
size_t MsgpackDecoder::claim_presize(uint64_t declared, size_t entry_bytes) {
  const size_t by_bytes = kMsgpackPresizeBytes / (entry_bytes ? entry_bytes : 1);
  // Every entry takes at least one byte of input.
  const uint64_t unread = remaining() + (source_ ? source_->unread_hint() : 0);
  const size_t backed = static_cast<size_t>(unread > presized_ ? unread - presized_ : 0);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(declared, std::min(by_bytes, backed)));
  presized_ += n;
  return n;
}

// Replaces whatever error was stored before, so callers should return at the first failure. The
// false result lets them write `return fail(...)`.
bool MsgpackDecoder::fail(MsgpackErrorKind kind, std::string text) {
  kind_ = kind;
  error_ = std::move(text);
  return false;
}

bool MsgpackDecoder::fail_too_long(std::string_view what, uint64_t size, uint64_t max) {
  return fail(MsgpackErrorKind::OutOfRange, "Snapshot is damaged: a " + std::string(what) + " of " +
                                                std::to_string(size) + " bytes, longer than " + std::to_string(max));
}

// Describing a string reads its bytes, so the token's view must still be valid when this is
// called.
bool MsgpackDecoder::fail_type(const MsgpackToken& found, std::string_view expected) {
  std::string text = "invalid type: " + describe_msgpack_value(found) + ", expected ";
  text.append(expected);
  return fail(MsgpackErrorKind::Type, std::move(text));
}

// Moves the text out of the other decoder, so its error_text() should not be relied on afterwards.
bool MsgpackDecoder::fail_from(MsgpackDecoder& other) { return fail(other.kind_, std::move(other.error_)); }

std::string describe_msgpack_value(const MsgpackToken& t) {
  switch (t.type) {
    case MsgpackType::Nil:
      return "nil";
    case MsgpackType::Bool:
      return t.boolean ? "boolean `true`" : "boolean `false`";
    case MsgpackType::UInt:
      return "integer `" + std::to_string(t.u) + "`";
    case MsgpackType::SInt:
      return "integer `" + std::to_string(t.i) + "`";
    case MsgpackType::Float: {
      char buf[40];
      // Six significant digits at most, so 1.5 shows as 1.5 and 2.0 as 2; the buffer has ample
      // room for that.
      std::snprintf(buf, sizeof buf, "%g", t.f);
      return std::string("floating point `") + buf + "`";
    }
    case MsgpackType::Str:
      return "string \"" + shown_text(t.bytes) + "\"";
    case MsgpackType::Bin:
      return "byte array";
    case MsgpackType::Array:
      return "sequence";
    case MsgpackType::Map:
      return "map";
    case MsgpackType::Ext:
      return "extension value";
  }
  return "value";
}

namespace msgpack_detail {

std::string struct_description(const RecordShape& s) { return "struct " + std::string(s.name); }

// An unknown name or number is not an error: it returns true with id at -1 and leaves the choice
// to the caller. A number is the field's position in s.keys, so with 4 fields the key 3 is known
// and 4 is not. Keys stored in a signed form are refused as a wrong type.
bool field_id_from_key(MsgpackDecoder& d, const RecordShape& s, const MsgpackToken& key, int& id) {
  id = -1;
  if (key.type == MsgpackType::Str || key.type == MsgpackType::Bin) {
    for (int k = 0; k < s.field_count; ++k)
      if (s.keys[k] == key.bytes) id = k;
    return true;
  }
  if (key.type == MsgpackType::UInt) {
    if (key.u < s.field_count) id = static_cast<int>(key.u);
    return true;
  }
  return d.fail_type(key, "field identifier");
}

bool fail_invalid_length(MsgpackDecoder& d, uint64_t found, const RecordShape& s) {
  return d.fail(MsgpackErrorKind::InvalidLength, "invalid length " + std::to_string(found) + ", expected " +
                                                     struct_description(s) + " with " + std::to_string(s.field_count) +
                                                     " elements");
}

bool fail_missing(MsgpackDecoder& d, std::string_view key) {
  return d.fail(MsgpackErrorKind::MissingField, "missing field `" + std::string(key) + "`");
}

bool fail_duplicate(MsgpackDecoder& d, std::string_view key) {
  return d.fail(MsgpackErrorKind::DuplicateField, "duplicate field `" + std::string(key) + "`");
}

// Bit k of both masks stands for field k, so a record shape may have at most 32 fields. With
// fields 0 and 2 required (binary 101) and only field 0 given (001), field 2 is reported. If
// several are missing, the first in field order is named.
bool check_required(MsgpackDecoder& d, const RecordShape& s, uint32_t given) {
  for (int k = 0; k < s.field_count; ++k)
    if ((s.required_in_map >> k & 1u) && !(given >> k & 1u)) return fail_missing(d, s.keys[k]);
  return true;
}

namespace {
bool fail_out_of_range(MsgpackDecoder& d, const MsgpackToken& t, std::string_view expected) {
  std::string text = "invalid value: " + describe_msgpack_value(t) + ", expected ";
  text.append(expected);
  return d.fail(MsgpackErrorKind::OutOfRange, std::move(text));
}
}  // namespace

// Accepts either integer form, since a writer may store a non-negative number under a signed
// marker: 0xd0 0x05 gives 5. A negative number is out of range rather than a wrong type.
bool u64_from(MsgpackDecoder& d, const MsgpackToken& t, uint64_t& out) {
  if (t.type == MsgpackType::UInt) {
    out = t.u;
    return true;
  }
  if (t.type == MsgpackType::SInt) {
    if (t.i < 0) return fail_out_of_range(d, t, "u64");
    out = static_cast<uint64_t>(t.i);
    return true;
  }
  return d.fail_type(t, "u64");
}

bool i64_from(MsgpackDecoder& d, const MsgpackToken& t, int64_t& out) {
  if (t.type == MsgpackType::SInt) {
    out = t.i;
    return true;
  }
  if (t.type == MsgpackType::UInt) {
    // Checked before the cast: 9223372036854775807 still fits, and one more is refused instead of
    // turning negative.
    if (t.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return fail_out_of_range(d, t, "i64");
    out = static_cast<int64_t>(t.u);
    return true;
  }
  return d.fail_type(t, "i64");
}

bool bool_from(MsgpackDecoder& d, const MsgpackToken& t, bool& out) {
  if (t.type != MsgpackType::Bool) return d.fail_type(t, "a boolean");
  out = t.boolean;
  return true;
}

// The result is a view and not a copy, valid as long as the token's bytes are. known_utf8 skips
// only the UTF-8 check, so the caller must have established it; the type is checked regardless.
bool text_from(MsgpackDecoder& d, const MsgpackToken& t, std::string_view& out, bool known_utf8) {
  if (t.type != MsgpackType::Str && t.type != MsgpackType::Bin) return d.fail_type(t, "a string");
  if (!known_utf8 && !text::is_valid_utf8(t.bytes))
    return d.fail(MsgpackErrorKind::Text, "invalid UTF-8 text in " + describe_msgpack_value(t));
  out = t.bytes;
  return true;
}

// Takes a category by name or by index; `expected` is used only in the wrong-type error, as the
// caller knows what stood at this place.
bool category_id_from(MsgpackDecoder& d, const MsgpackToken& t, FileCategory& out, std::string_view expected) {
  if (t.type == MsgpackType::Str || t.type == MsgpackType::Bin) {
    if (const auto c = category_from_name(t.bytes)) {
      out = *c;
      return true;
    }
    std::string text = "unknown variant `" + shown_text(t.bytes) + "`, expected one of ";
    for (size_t k = 0; k < kCategoryCount; ++k) {
      if (k) text.append(", ");
      text.append("`").append(kCategoryNames[k]).append("`");
    }
    return d.fail(MsgpackErrorKind::UnknownName, std::move(text));
  }
  if (t.type == MsgpackType::UInt) {
    // The bound comes from kCategoryCount but the text spells out 9, so both must change together.
    // The cast relies on the enumerators being numbered from 0 without gaps.
    if (t.u >= kCategoryCount) return fail_out_of_range(d, t, "variant index 0 <= i < 9");
    out = static_cast<FileCategory>(t.u);
    return true;
  }
  return d.fail_type(t, expected);
}

bool tree_kind_from(MsgpackDecoder& d, const MsgpackToken& t, bool& is_folder) {
  if (t.type == MsgpackType::Str || t.type == MsgpackType::Bin) {
    if (t.bytes == "file" || t.bytes == "folder") {
      is_folder = t.bytes == "folder";
      return true;
    }
    return d.fail(MsgpackErrorKind::UnknownName,
                  "unknown variant `" + shown_text(t.bytes) + "`, expected `file` or `folder`");
  }
  if (t.type == MsgpackType::UInt) {
    if (t.u > 1) return fail_out_of_range(d, t, "variant index 0 <= i < 2");
    // 0 is a file and 1 a folder, the same order in which the names are listed in the error above.
    is_folder = t.u == 1;
    return true;
  }
  return d.fail_type(t, "variant identifier");
}

// Takes a bare name or index, or a map of one entry whose key is the category and whose value is
// nil. `out` may already be set when the value then fails, so callers use it only on success.
bool read_category(MsgpackDecoder& d, FileCategory& out) {
  MsgpackToken t;
  if (!d.next(t)) return false;
  if (t.type != MsgpackType::Map) return category_id_from(d, t, out, "enum FileCategory");
  if (t.length != 1)
    return d.fail(MsgpackErrorKind::LengthMismatch,
                  "map had incorrect length " + std::to_string(t.length) + ", expected 1");
  if (!d.enter()) return false;
  MsgpackToken key, value;
  // The key is turned into a category before the value is read, because that read may refill the
  // window and invalidate the key's text.
  if (!d.next(key) || !category_id_from(d, key, out, "variant identifier")) return false;
  if (!d.next(value)) return false;
  if (value.type != MsgpackType::Nil) return d.fail_type(value, "nil");
  d.leave();
  return true;
}

}  // namespace msgpack_detail
}  // namespace quillvane::records
