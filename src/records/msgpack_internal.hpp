#pragma once
// Pieces shared by the MessagePack record readers: the shapes drawn from
// the field tables, value conversions, and the reading of a record's fields,
// which is the same whether a field comes straight from the decoder or from
// a buffered tree node. Every call returns false after storing the error in
// the decoder.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/text.hpp"
#include "records/fields.hpp"
#include "records/msgpack.hpp"

namespace quillvane::records::msgpack_detail {

// The fields of one record, in declaration (stored) order.
struct RecordShape {
  std::string_view name;         // "FileEntry"
  const std::string_view* keys;  // field_count key names
  uint8_t field_count;
  uint8_t required_in_array;  // leading elements an array must hold
  uint32_t required_in_map;   // one bit per field
};

// A record's shape, from its field table.
template <class R>
inline constexpr auto kKeys = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{kKey<R, I>...};
}
(std::make_index_sequence<kFieldCount<R>>{});

template <class R>
inline constexpr RecordShape kShape{Fields<R>::name, kKeys<R>.data(), static_cast<uint8_t>(kFieldCount<R>),
                                    static_cast<uint8_t>(required_in_array<R>()), required_in_map_bits<R>()};

std::string struct_description(const RecordShape& s);  // "struct FileEntry"

// Field number for a map key, or -1 for a key that names no field. Keys of
// a refused form fail with a type error.
bool field_id_from_key(MsgpackDecoder& d, const RecordShape& s, const MsgpackToken& key, int& id);

bool fail_invalid_length(MsgpackDecoder& d, uint64_t found, const RecordShape& s);
bool fail_missing(MsgpackDecoder& d, std::string_view key);
bool fail_duplicate(MsgpackDecoder& d, std::string_view key);
// Checks after the last entry of a keyed record.
bool check_required(MsgpackDecoder& d, const RecordShape& s, uint32_t given);

// Value conversions. `known_utf8` skips the check for text already checked.
bool u64_from(MsgpackDecoder& d, const MsgpackToken& t, uint64_t& out);
bool i64_from(MsgpackDecoder& d, const MsgpackToken& t, int64_t& out);
bool bool_from(MsgpackDecoder& d, const MsgpackToken& t, bool& out);
bool text_from(MsgpackDecoder& d, const MsgpackToken& t, std::string_view& out, bool known_utf8 = false);
// A category name (text or bytes) or index; other types are refused with
// a type error expecting `expected`.
bool category_id_from(MsgpackDecoder& d, const MsgpackToken& t, FileCategory& out, std::string_view expected);
// A tree-node tag: "file" / "folder" (text or bytes), or 0 / 1.
bool tree_kind_from(MsgpackDecoder& d, const MsgpackToken& t, bool& is_folder);

bool read_category(MsgpackDecoder& d, FileCategory& out);
bool read_tree_node(MsgpackDecoder& d, TreeNode& out);
bool read_tree_nodes(MsgpackDecoder& d, std::vector<TreeNode>& out);

// A name or path longer than any the program writes (a name of 255 bytes,
// each invalid byte made U+FFFD; 100 levels of folders) is damage, not data.
inline constexpr size_t kMaxStoredNameBytes = 1024;
inline constexpr size_t kMaxStoredPathBytes = 131072;
inline constexpr MsgpackTextCap kNameCap{kMaxStoredNameBytes, "name"};
inline constexpr MsgpackTextCap kPathCap{kMaxStoredPathBytes, "path"};

// The longest text field I of R keeps: a file's or folder's name and path
// are refused at their header; other texts only by the memory budget.
template <class R, size_t I>
constexpr MsgpackTextCap text_cap() {
  if constexpr (std::is_same_v<R, FileEntry> || std::is_same_v<R, FolderEntry>) {
    if (kKey<R, I> == kNameCap.what) return kNameCap;
    if (kKey<R, I> == kPathCap.what) return kPathCap;
  }
  return {};
}

// Reads fields from the decoder, one value per field.
struct StreamSource {
  MsgpackDecoder& d;
  // A tree node's text that is not UTF-8 is named as bytes, as it was when
  // nodes were buffered before being read.
  bool node = false;
  // The cap of the field being read.
  MsgpackTextCap cap{};

  bool u64(uint64_t& out) {
    MsgpackToken t;
    return d.next(t) && u64_from(d, t, out);
  }
  bool boolean(bool& out) {
    MsgpackToken t;
    return d.next(t) && bool_from(d, t, out);
  }
  bool text(std::string_view& out) {
    MsgpackToken t;
    if (!d.next(t, cap)) return false;
    if (node && t.type == MsgpackType::Str) {
      if (text::is_valid_utf8(t.bytes)) return text_from(d, t, out, true);
      t.type = MsgpackType::Bin;
    }
    return text_from(d, t, out);
  }
  bool opt_text(std::optional<std::string_view>& out) {
    if (d.take_nil()) return true;
    std::string_view v;
    if (!text(v)) return false;
    out = v;
    return true;
  }
  bool opt_i64(std::optional<int64_t>& out) {
    if (d.take_nil()) return true;
    MsgpackToken t;
    int64_t v = 0;
    if (!d.next(t) || !i64_from(d, t, v)) return false;
    out = v;
    return true;
  }
  bool category(FileCategory& out) { return read_category(d, out); }
  bool tree_nodes(std::vector<TreeNode>& out) { return read_tree_nodes(d, out); }
  template <class T>
  bool records(std::vector<T>& out);
  template <class T>
  bool record(T& out);
};

// One field's value from a source, by the value's type.
template <class Src>
bool read_value(Src& src, std::string_view& v) {
  return src.text(v);
}
template <class Src>
bool read_value(Src& src, std::optional<std::string_view>& v) {
  return src.opt_text(v);
}
// A text kept as its own string is charged before it is copied.
template <class Src>
bool read_value(Src& src, std::string& v) {
  std::string_view s;
  if (!src.text(s) || !src.d.charge(src.d.held_string(s.size()))) return false;
  v = std::string(s);
  return true;
}
template <class Src>
bool read_value(Src& src, std::optional<std::string>& v) {
  std::optional<std::string_view> s;
  if (!src.opt_text(s)) return false;
  if (s) {
    if (!src.d.charge(src.d.held_string(s->size()))) return false;
    v = std::string(*s);
  } else {
    v.reset();
  }
  return true;
}
template <class Src>
bool read_value(Src& src, uint64_t& v) {
  return src.u64(v);
}
template <class Src>
bool read_value(Src& src, std::optional<int64_t>& v) {
  return src.opt_i64(v);
}
template <class Src>
bool read_value(Src& src, bool& v) {
  return src.boolean(v);
}
template <class Src>
bool read_value(Src& src, FileCategory& v) {
  return src.category(v);
}
template <class Src>
bool read_value(Src& src, std::vector<TreeNode>& v) {
  return src.tree_nodes(v);
}
template <class Src, HasFields T>
bool read_value(Src& src, std::vector<T>& v) {
  return src.records(v);
}
template <class Src, HasFields T>
bool read_value(Src& src, T& v) {
  return src.record(v);
}

// Holds the decoder's window in place while a draft keeps views into it.
struct PinGuard {
  explicit PinGuard(MsgpackDecoder& decoder) : d(decoder) { d.pin(); }
  ~PinGuard() { d.unpin(); }
  PinGuard(const PinGuard&) = delete;
  PinGuard& operator=(const PinGuard&) = delete;
  MsgpackDecoder& d;
};

inline bool check_stored_texts(MsgpackDecoder& d, std::string_view name, std::string_view path) {
  if (name.size() > kNameCap.max) return d.fail_too_long(kNameCap.what, name.size(), kNameCap.max);
  if (path.size() > kPathCap.max) return d.fail_too_long(kPathCap.what, path.size(), kPathCap.max);
  return true;
}

// A folder's children straight from the decoder: its texts are taken first
// and its pin let go for the subtree, which pins record by record.
inline bool read_children_streamed(StreamSource& src, FolderDraft& draft) {
  if (!check_stored_texts(src.d, draft.name, draft.path)) return false;
  if (!src.d.charge(src.d.held(RecordText::heap_bytes_for(draft.path, draft.name)))) return false;
  draft.take_texts();
  src.d.unpin();
  const bool ok = read_tree_nodes(src.d, draft.record.children);
  src.d.pin();
  return ok;
}

// Field I of R from the source into the draft: a data member in place, any
// other value through its setter.
template <class R, size_t I, class Src>
bool read_field(Src& src, draft_t<R>& draft) {
  using Access = typename field_t<R, I>::access;
  src.cap = text_cap<R, I>();
  if constexpr (std::is_same_v<R, FolderEntry> && std::is_same_v<Src, StreamSource> &&
                std::is_same_v<value_t<R, I>, std::vector<TreeNode>>) {
    return read_children_streamed(src, draft);
  } else if constexpr (requires { Access::slot(draft); }) {
    return read_value(src, Access::slot(draft));
  } else {
    typename Access::template Value<R> v{};
    if (!read_value(src, v)) return false;
    Access::set(draft, std::move(v));
    return true;
  }
}

// The fields of a positional record of `n` elements, in order; `at(I)` sets
// the source to element I first. The elements before the first defaulted
// field must be there; surplus elements are not read.
template <class R, class Src, class At>
bool read_positional_fields(MsgpackDecoder& d, uint32_t n, Src& src, At&& at, draft_t<R>& draft) {
  const RecordShape& s = kShape<R>;
  bool failed = false;
  each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    if (I >= n) {
      if (I < s.required_in_array) failed = !fail_invalid_length(d, n, s);
      return false;  // the rest take their defaults
    }
    at(I);
    failed = !read_field<R, I>(src, draft);
    return !failed;
  });
  return !failed;
}

// The field of a map entry whose key named field `id`.
template <class R, class Src>
bool read_field_numbered(size_t id, Src& src, draft_t<R>& draft) {
  return at_field<R>(id, [&](auto i) { return read_field<R, decltype(i)::value>(src, draft); });
}

// The record made from its draft, and what it keeps beyond its own place
// in a list: its texts, charged before their block is made (a folder held
// in a tree also its box, which the tree reader charges; its error was
// charged as it was read).
template <class R>
bool finish_record(MsgpackDecoder&, draft_t<R>&& draft, R& out) {
  out = std::move(draft);
  return true;
}
template <>
inline bool finish_record<FileEntry>(MsgpackDecoder& d, FileDraft&& draft, FileEntry& out) {
  if (!check_stored_texts(d, draft.name, draft.path)) return false;
  if (!d.charge(d.held(RecordText::heap_bytes_for(draft.path, draft.name, draft.extension)))) return false;
  draft.record.set_text(draft.path, draft.name, draft.extension);
  out = std::move(draft.record);
  return true;
}
template <>
inline bool finish_record<FolderEntry>(MsgpackDecoder& d, FolderDraft&& draft, FolderEntry& out) {
  if (!check_stored_texts(d, draft.name, draft.path)) return false;
  if (!draft.texts_taken_as_they_stand()) {
    // Texts given after the children replace those taken for them.
    const uint64_t replaced = d.held(draft.record.text.heap_bytes());
    if (!d.charge(d.held(RecordText::heap_bytes_for(draft.path, draft.name)))) return false;
    draft.record.set_text(draft.path, draft.name);
    d.refund(replaced);
  }
  out = std::move(draft.record);
  return true;
}

// A list read straight from the decoder: an array of elements, or an empty
// binary value. A non-empty binary value offers bytes, which are integers,
// where the elements are records, so its first byte is refused.
template <class T, class Describe, class ReadOne>
bool read_list(MsgpackDecoder& d, std::vector<T>& out, Describe describe_element, ReadOne read_one) {
  MsgpackToken t;
  if (!d.next(t)) return false;
  if (t.type == MsgpackType::Bin) {
    if (t.length == 0) return true;
    MsgpackToken byte;
    byte.type = MsgpackType::UInt;
    byte.u = static_cast<uint8_t>(t.bytes[0]);
    return d.fail_type(byte, describe_element());
  }
  if (t.type != MsgpackType::Array) return d.fail_type(t, "a sequence");
  if (!d.enter()) return false;
  // The room is charged before it is taken, and a move to another buffer
  // also for the old one it is moved from.
  const size_t claimed = d.claim_presize(t.length, sizeof(T));
  if (!d.charge(d.held(uint64_t{claimed} * sizeof(T)))) return false;
  out.reserve(claimed);
  uint64_t room = claimed;
  for (uint32_t k = 0; k < t.length; ++k) {
    T item;
    if (!read_one(d, item)) return false;
    if (k == room) {
      const uint64_t more = std::min<uint64_t>(t.length, std::max<uint64_t>(16, room * 2));
      const uint64_t old_room = d.held(room * sizeof(T));
      if (!d.charge(d.held(more * sizeof(T)) - old_room) || !d.fits_briefly(old_room)) return false;
      out.reserve(static_cast<size_t>(more));
      room = more;
    }
    out.push_back(std::move(item));
  }
  // A list longer than its pre-size grew by doubling: it keeps no more room
  // than its elements, as a walked tree's lists do.
  if (room > out.size()) {
    const uint64_t kept = d.held(uint64_t{out.size()} * sizeof(T));
    if (!d.fits_briefly(kept)) return false;
    out.shrink_to_fit();
    d.refund(d.held(room * sizeof(T)) - kept);
  }
  d.release_presize(claimed);
  d.leave();
  return true;
}

// ---------------------------------------------------------------- records read straight from the decoder

template <class R>
bool read_record_fields(MsgpackDecoder& d, draft_t<R>& draft);

template <class R>
bool read_positional(MsgpackDecoder& d, draft_t<R>& draft, uint32_t n) {
  const RecordShape& s = kShape<R>;
  if (!d.enter()) return false;
  StreamSource src{d};
  if (!read_positional_fields<R>(
          d, n, src, [](size_t) {}, draft))
    return false;
  // Surplus elements are not read.
  if (n > s.field_count)
    return d.fail(MsgpackErrorKind::LengthMismatch,
                  "array had incorrect length, expected " + std::to_string(s.field_count));
  d.leave();
  return true;
}

template <class R>
bool read_keyed(MsgpackDecoder& d, draft_t<R>& draft, uint32_t n) {
  const RecordShape& s = kShape<R>;
  if (!d.enter()) return false;
  StreamSource src{d};
  uint32_t given = 0;
  for (uint32_t k = 0; k < n; ++k) {
    MsgpackToken key;
    int id = -1;
    if (!d.next(key) || !field_id_from_key(d, s, key, id)) return false;
    if (id < 0) {
      if (!d.skip_value()) return false;
      continue;
    }
    if (given >> id & 1u) return fail_duplicate(d, s.keys[id]);
    given |= 1u << id;
    if (!read_field_numbered<R>(static_cast<size_t>(id), src, draft)) return false;
  }
  if (!check_required(d, s, given)) return false;
  d.leave();
  return true;
}

// A binary value where a record stands is read as an array of its bytes,
// each an unsigned integer: re-encoded as such an array (only as many bytes
// as the record has fields, since surplus elements are never read).
template <class R>
bool read_bytes_as_fields(MsgpackDecoder& d, draft_t<R>& draft, const MsgpackToken& t) {
  std::string array;
  MsgpackEncoder e(array);
  (void)e.write_array_header(t.length);
  const size_t shown = std::min<size_t>(t.length, kFieldCount<R>);
  for (size_t k = 0; k < shown; ++k) e.write_u64(static_cast<uint8_t>(t.bytes[k]));
  MsgpackDecoder sub(array, d.nesting_budget());
  if (!read_record_fields<R>(sub, draft)) return d.fail_from(sub);
  return true;
}

// The fields of a record in its positional, keyed or binary form.
template <class R>
bool read_record_fields(MsgpackDecoder& d, draft_t<R>& draft) {
  MsgpackToken t;
  if (!d.next(t)) return false;
  switch (t.type) {
    case MsgpackType::Array:
      return read_positional<R>(d, draft, t.length);
    case MsgpackType::Map:
      return read_keyed<R>(d, draft, t.length);
    case MsgpackType::Bin:
      return read_bytes_as_fields<R>(d, draft, t);
    default:
      return d.fail_type(t, struct_description(kShape<R>));
  }
}

template <class R>
bool read_record(MsgpackDecoder& d, R& out) {
  draft_t<R> draft;
  if constexpr (std::is_same_v<draft_t<R>, R>) {
    return read_record_fields<R>(d, draft) && finish_record<R>(d, std::move(draft), out);
  } else {
    const PinGuard pin(d);  // the draft's texts are views into the input
    return read_record_fields<R>(d, draft) && finish_record<R>(d, std::move(draft), out);
  }
}

template <class T>
bool StreamSource::records(std::vector<T>& out) {
  return read_list(
      d, out, [] { return struct_description(kShape<T>); },
      [](MsgpackDecoder& dd, T& item) { return read_record(dd, item); });
}

template <class T>
bool StreamSource::record(T& out) {
  return read_record(d, out);
}

}  // namespace quillvane::records::msgpack_detail
