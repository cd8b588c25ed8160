/*
 * Turns scan records into MessagePack, each record an array of its field values in table order.
 * The public functions mostly enter through write_record_msgpack, which writes the count and lets
 * write_fields_msgpack pick a write_value_msgpack overload per field; nested records come back the
 * same way. Files inside a tree take a second path, where the raw_ functions store straight into
 * the encoder's buffer, and both paths must yield the same bytes. The head and tail functions
 * split a folder or a scan around its children, which the caller writes between them. A failed
 * Status ends the write at once and leaves the bytes already appended.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "records/fields.hpp"
#include "records/msgpack.hpp"

// Evaluates the expression once and leaves the enclosing function on failure. An argument with
// commas between template arguments needs its own parentheses, or the preprocessor takes it for
// several.
#define QV_TRY(expr)                    \
  do {                                  \
    Status qv_status_ = (expr);         \
    if (!qv_status_) return qv_status_; \
  } while (0)

namespace quillvane::records {

// The buffer holds the marker and eight value bytes, so bytes must not exceed 8.
void MsgpackEncoder::put_marked(uint8_t marker, uint64_t v, int bytes) {
  // One append, not a push per byte: the save writes millions of these.
  char b[9];
  b[0] = static_cast<char>(marker);
  // Most significant byte first: 0x1234 in two bytes is shifted by 8 for 0x12, then by 0 for 0x34.
  for (int k = 0; k < bytes; ++k) b[1 + k] = static_cast<char>(v >> ((bytes - 1 - k) * 8));
  out_->append(b, static_cast<size_t>(bytes) + 1);
}

void MsgpackEncoder::write_nil() { put(0xc0); }

void MsgpackEncoder::write_bool(bool v) { put(v ? 0xc3 : 0xc2); }

// Picks the shortest form that holds the value: 127 is the single byte 7f, 128 becomes cc 80 and
// 256 becomes cd 01 00.
void MsgpackEncoder::write_u64(uint64_t v) {
  if (v <= 0x7f) {
    put(static_cast<uint8_t>(v));
  } else if (v <= 0xff) {
    put_marked(0xcc, v, 1);
  } else if (v <= 0xffff) {
    put_marked(0xcd, v, 2);
  } else if (v <= 0xffffffff) {
    put_marked(0xce, v, 4);
  } else {
    put_marked(0xcf, v, 8);
  }
}

void MsgpackEncoder::write_i64(int64_t v) {
  if (v >= 0) return write_u64(static_cast<uint64_t>(v));
  // In two's complement the low bytes of the 64-bit pattern are the narrower number, so one
  // pattern serves every width: -33 gives d0 df and -200 gives d1 ff 38.
  const auto bits = static_cast<uint64_t>(v);
  // Down to -32 the low byte is itself the encoding: -1 is ff, -32 is e0.
  if (v >= -32) {
    put(static_cast<uint8_t>(bits));
  } else if (v >= std::numeric_limits<int8_t>::min()) {
    put_marked(0xd0, bits, 1);
  } else if (v >= std::numeric_limits<int16_t>::min()) {
    put_marked(0xd1, bits, 2);
  } else if (v >= std::numeric_limits<int32_t>::min()) {
    put_marked(0xd2, bits, 4);
  } else {
    put_marked(0xd3, bits, 8);
  }
}

// The length counts bytes, not characters. Below 32 it fits the low five bits of the marker, so
// "file" starts with a4.
Status MsgpackEncoder::write_text(std::string_view s) {
  const size_t n = s.size();
  if (n < 32) {
    put(static_cast<uint8_t>(0xa0 | n));
  } else if (n <= 0xff) {
    put_marked(0xd9, n, 1);
  } else if (n <= 0xffff) {
    put_marked(0xda, n, 2);
  } else if (n <= 0xffffffff) {
    put_marked(0xdb, n, 4);
  } else {
    // Nothing has been appended yet at this point, so a refused text leaves the buffer as it was.
    return err("text of " + std::to_string(n) + " bytes is too long for a MessagePack string");
  }
  out_->append(s);
  return {};
}

Status MsgpackEncoder::write_array_header(size_t count) {
  // The sink gets its turn before the header is appended, so what it sees ends just before an
  // array. Texts and numbers don't check the threshold, so the buffer can grow past it until the
  // next array starts.
  if (sink_ && out_->size() >= threshold_) QV_TRY(sink_(*out_));
  if (count <= 15) {
    put(static_cast<uint8_t>(0x90 | count));
  } else if (count <= 0xffff) {
    put_marked(0xdc, count, 2);
  } else if (count <= 0xffffffff) {
    put_marked(0xdd, count, 4);
  } else {
    return err("list of " + std::to_string(count) + " elements is too long for a MessagePack array");
  }
  return {};
}

// An absent value still takes its place as nil, because a field is known by its position alone.
Status write_opt_i64_field_msgpack(std::optional<int64_t> v, MsgpackEncoder& e) {
  if (v)
    e.write_i64(*v);
  else
    e.write_nil();
  return {};
}

Status write_bool_field_msgpack(bool v, MsgpackEncoder& e) {
  e.write_bool(v);
  return {};
}

namespace {

// Absent and empty stay distinct: nil is c0, an empty text is a0.
Status write_opt_text(const std::optional<std::string_view>& v, MsgpackEncoder& e) {
  if (!v) {
    e.write_nil();
    return {};
  }
  return e.write_text(*v);
}

template <class T, class W>
Status write_list(const std::vector<T>& items, MsgpackEncoder& e, W writer) {
  // The header promises the full count, so a failure at a later item leaves an array that is short
  // of elements.
  QV_TRY(e.write_array_header(items.size()));
  for (const T& item : items) QV_TRY(writer(item, e));
  return {};
}

// Declared ahead because the overloads below call it for nested records, while its own fields are
// written through those overloads.
template <class R>
Status write_record_msgpack(const R& r, MsgpackEncoder& e);

// A field's value, by its type.
inline Status write_value_msgpack(std::string_view v, MsgpackEncoder& e) { return e.write_text(v); }
inline Status write_value_msgpack(const std::string& v, MsgpackEncoder& e) { return e.write_text(v); }
inline Status write_value_msgpack(const std::optional<std::string_view>& v, MsgpackEncoder& e) {
  return write_opt_text(v, e);
}
inline Status write_value_msgpack(const std::optional<std::string>& v, MsgpackEncoder& e) {
  // The view points into v, which outlives the call.
  return write_opt_text(v ? std::optional<std::string_view>(*v) : std::nullopt, e);
}
inline Status write_value_msgpack(uint64_t v, MsgpackEncoder& e) {
  e.write_u64(v);
  return {};
}
inline Status write_value_msgpack(std::optional<int64_t> v, MsgpackEncoder& e) {
  return write_opt_i64_field_msgpack(v, e);
}
inline Status write_value_msgpack(bool v, MsgpackEncoder& e) { return write_bool_field_msgpack(v, e); }
inline Status write_value_msgpack(FileCategory v, MsgpackEncoder& e) { return e.write_text(category_name(v)); }
// Tree nodes have no field table of their own: they need the file or folder tag and go through
// write_tree_nodes_msgpack. A folder's children arrive here again as one of its fields.
inline Status write_value_msgpack(const std::vector<TreeNode>& v, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(v.size()));
  return write_tree_nodes_msgpack(v.data(), v.size(), e);
}
template <HasFields T>
Status write_value_msgpack(const std::vector<T>& v, MsgpackEncoder& e) {
  return write_list(v, e, write_record_msgpack<T>);
}
template <HasFields T>
Status write_value_msgpack(const T& v, MsgpackEncoder& e) {
  return write_record_msgpack(v, e);
}

// The values of fields I to End (not included) in table order, without
// names (the positional form).
template <class R, size_t I = 0, size_t End = kFieldCount<R>>
Status write_fields_msgpack(const R& r, MsgpackEncoder& e) {
  // Ends the recursion at compile time, so no field at End is looked up, even when End is one past
  // the table.
  if constexpr (I == End) {
    return {};
  } else {
    using Access = typename field_t<R, I>::access;
    QV_TRY(write_value_msgpack(Access::get(r), e));
    return write_fields_msgpack<R, I + 1, End>(r, e);
  }
}

// Where a folder's record holds its children, and a scan its root: the
// pieces of a stream written apart go around them.
constexpr size_t kChildrenField = 5;
// The head and tail functions split at this index. A field inserted before the children must stop
// the build here, or the children would land at the wrong position.
static_assert(std::is_same_v<value_t<FolderEntry, kChildrenField>, std::vector<TreeNode>>);
static_assert(std::is_same_v<value_t<ScanResult, 0>, FolderEntry>);

template <class R>
Status write_record_msgpack(const R& r, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(kFieldCount<R>));
  return write_fields_msgpack(r, e);
}

// The fields of a file in a tree go out at a cursor into room made for the
// whole record beforehand, without a capacity check or a call per value: a
// snapshot holds millions of them. The same bytes as the encoder's calls.
struct Cursor {
  // The next byte to write. Nothing here knows where the room ends, so the caller must have
  // reserved enough, as file_fields_bound works it out.
  char* p;
};

// A marker and its big-endian value, each width one store.
inline void raw_marked(Cursor& c, uint8_t marker, uint64_t v, int bytes) {
  *c.p++ = static_cast<char>(marker);
  if (bytes == 1) {
    *c.p = static_cast<char>(v);
  } else if (bytes == 2) {
    // On a little-endian machine 0x1234 is swapped to 0x3412, whose low byte is stored first,
    // giving 12 34. The memcpy is needed because the place after a marker has no alignment.
    const uint16_t b = __builtin_bswap16(static_cast<uint16_t>(v));
    std::memcpy(c.p, &b, 2);
  } else if (bytes == 4) {
    const uint32_t b = __builtin_bswap32(static_cast<uint32_t>(v));
    std::memcpy(c.p, &b, 4);
  } else {
    const uint64_t b = __builtin_bswap64(v);
    std::memcpy(c.p, &b, 8);
  }
  c.p += bytes;
}

// The limits must match write_u64, or a file in a tree would be encoded differently from the same
// file in a plain list.
inline void raw_u64(Cursor& c, uint64_t v) {
  if (v <= 0x7f) {
    *c.p++ = static_cast<char>(v);
  } else if (v <= 0xff) {
    raw_marked(c, 0xcc, v, 1);
  } else if (v <= 0xffff) {
    raw_marked(c, 0xcd, v, 2);
  } else if (v <= 0xffffffff) {
    raw_marked(c, 0xce, v, 4);
  } else {
    raw_marked(c, 0xcf, v, 8);
  }
}

inline void raw_i64(Cursor& c, int64_t v) {
  if (v >= 0) return raw_u64(c, static_cast<uint64_t>(v));
  const auto bits = static_cast<uint64_t>(v);
  if (v >= -32) {
    *c.p++ = static_cast<char>(bits);
  } else if (v >= std::numeric_limits<int8_t>::min()) {
    raw_marked(c, 0xd0, bits, 1);
  } else if (v >= std::numeric_limits<int16_t>::min()) {
    raw_marked(c, 0xd1, bits, 2);
  } else if (v >= std::numeric_limits<int32_t>::min()) {
    raw_marked(c, 0xd2, bits, 4);
  } else {
    raw_marked(c, 0xd3, bits, 8);
  }
}

// A record's texts are shorter than 2^32 bytes (RecordText refuses longer).
inline void raw_text(Cursor& c, std::string_view s) {
  const size_t n = s.size();
  if (n < 32) {
    *c.p++ = static_cast<char>(0xa0 | n);
  } else if (n <= 0xff) {
    raw_marked(c, 0xd9, n, 1);
  } else if (n <= 0xffff) {
    raw_marked(c, 0xda, n, 2);
  } else {
    raw_marked(c, 0xdb, n, 4);
  }
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(c.p, s.data(), n);
  c.p += n;
}

inline void raw_value(std::string_view v, Cursor& c) { raw_text(c, v); }
inline void raw_value(const std::optional<std::string_view>& v, Cursor& c) {
  if (v)
    raw_text(c, *v);
  else
    *c.p++ = static_cast<char>(0xc0);
}
inline void raw_value(uint64_t v, Cursor& c) { raw_u64(c, v); }
inline void raw_value(std::optional<int64_t> v, Cursor& c) {
  if (v)
    raw_i64(c, *v);
  else
    *c.p++ = static_cast<char>(0xc0);
}
inline void raw_value(bool v, Cursor& c) { *c.p++ = static_cast<char>(v ? 0xc3 : 0xc2); }
// The names of the categories as encoded texts, each in a slot of 16
// bytes: a fixed copy then writes any of them.
struct EncodedName {
  char bytes[16];
  // Counts the header byte too: "video" takes 6.
  uint8_t size;
};
constexpr std::array<EncodedName, kCategoryCount> encode_category_names() {
  // Zeroed first, so the slot bytes behind a short name have a value when the whole slot is
  // copied.
  std::array<EncodedName, kCategoryCount> out{};
  for (size_t i = 0; i < kCategoryCount; ++i) {
    const std::string_view name = kCategoryNames[i];
    out[i].bytes[0] = static_cast<char>(0xa0 | name.size());
    for (size_t k = 0; k < name.size(); ++k) out[i].bytes[1 + k] = name[k];
    out[i].size = static_cast<uint8_t>(1 + name.size());
  }
  return out;
}
constexpr std::array<EncodedName, kCategoryCount> kEncodedCategories = encode_category_names();
// Fifteen characters and the header byte just fill a slot. The limit also keeps the length within
// the one-byte header form.
static_assert(std::all_of(kCategoryNames.begin(), kCategoryNames.end(),
                          [](std::string_view n) { return n.size() < 16; }));

inline void raw_value(FileCategory v, Cursor& c) {
  const EncodedName& e = kEncodedCategories[static_cast<size_t>(v)];
  // Writes all 16 bytes but advances by the used size only: after "audio" the cursor moves 6, and
  // the next value overwrites the other 10. The reserved room must therefore cover the full slot.
  std::memcpy(c.p, e.bytes, sizeof e.bytes);
  c.p += e.size;
}

template <class R, size_t I = 0>
void write_fields_raw(const R& r, Cursor& c) {
  using Access = typename field_t<R, I>::access;
  raw_value(Access::get(r), c);
  if constexpr (I + 1 < kFieldCount<R>) write_fields_raw<R, I + 1>(r, c);
}

// Room enough for a file's fields: a number takes at most 9 bytes, a text's
// header 5, a category's slot 16.
size_t file_fields_bound(const FileEntry& f) {
  const std::optional<std::string_view> ext = f.extension();
  // Deliberately generous: a name or extension that is a slice of the path is still counted in
  // full, since the encoding repeats it. A new text field in the table needs its header and length
  // added here.
  return kFieldCount<FileEntry> * 9 + 3 * 5 + 16 + f.name().size() + f.path().size() + (ext ? ext->size() : 0);
}

}  // namespace

Status write_file_entry_msgpack(const FileEntry& f, MsgpackEncoder& e) { return write_record_msgpack(f, e); }
Status write_folder_entry_msgpack(const FolderEntry& f, MsgpackEncoder& e) { return write_record_msgpack(f, e); }

Status write_tree_node_msgpack(const TreeNode& n, MsgpackEncoder& e) {
  // The tag shares one flat array with the fields, hence the extra one. Folders use the same
  // count, so the file and folder tables must be equally long.
  QV_TRY(e.write_array_header(kFieldCount<FileEntry> + 1));
  if (const FileEntry* f = n.as_file()) {
    std::string& out = e.buffer();
    // Taken after the header call, which appends to this buffer and may pass it to the sink; an
    // earlier offset would be stale.
    const size_t at = out.size();
    // The 5 is the tag: one header byte and the four letters of "file".
    out.resize(at + 5 + file_fields_bound(*f));
    // The pointer is taken after the resize, which may move the storage. Nothing may grow the
    // buffer while the cursor is in use.
    Cursor c{out.data() + at};
    raw_text(c, "file");
    write_fields_raw(*f, c);
    // Cuts off the reserved bytes that the fields didn't need.
    out.resize(static_cast<size_t>(c.p - out.data()));
    return {};
  }
  QV_TRY(e.write_text("folder"));
  return write_fields_msgpack(n.folder(), e);
}

Status write_tree_nodes_msgpack(const TreeNode* nodes, size_t count, MsgpackEncoder& e) {
  // The texts of the files a few places on are fetched while this one is
  // written: the encoder otherwise waits on memory at nearly every file.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < count; ++i) {
    // The last eight nodes have nothing that far ahead. A file without texts is harmless here, as
    // a prefetch of a null address doesn't fault.
    if (i + kAhead < count)
      if (const FileEntry* f = nodes[i + kAhead].as_file()) f->text.prefetch();
    QV_TRY(write_tree_node_msgpack(nodes[i], e));
  }
  return {};
}

// Writes the tag, fields 0 to 4 and the children's count. The caller must follow with exactly
// f.children.size() nodes and then the tail, or the arrays don't close.
Status write_folder_node_head_msgpack(const FolderEntry& f, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(kFieldCount<FileEntry> + 1));
  QV_TRY(e.write_text("folder"));
  QV_TRY((write_fields_msgpack<FolderEntry, 0, kChildrenField>(f, e)));
  return e.write_array_header(f.children.size());
}

Status write_folder_node_tail_msgpack(const FolderEntry& f, MsgpackEncoder& e) {
  // Starts at field 6. It needs no header, because the head's count already covers these fields.
  return write_fields_msgpack<FolderEntry, kChildrenField + 1>(f, e);
}

Status write_scan_result_head_msgpack(const ScanResult& r, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(kFieldCount<ScanResult>));
  // The root is a plain record inside the scan's array, without the "folder" tag, so its count has
  // no extra one.
  QV_TRY(e.write_array_header(kFieldCount<FolderEntry>));
  QV_TRY((write_fields_msgpack<FolderEntry, 0, kChildrenField>(r.root, e)));
  return e.write_array_header(r.root.children.size());
}

Status write_scan_result_tail_msgpack(const ScanResult& r, MsgpackEncoder& e) {
  // The root's remaining fields complete the inner array; only then may the scan's own fields from
  // 1 on follow.
  QV_TRY(write_folder_node_tail_msgpack(r.root, e));
  return write_fields_msgpack<ScanResult, 1>(r, e);
}

Status write_scan_error_msgpack(const ScanError& s, MsgpackEncoder& e) { return write_record_msgpack(s, e); }
Status write_category_total_msgpack(const CategoryTotal& c, MsgpackEncoder& e) { return write_record_msgpack(c, e); }
// Gives the same bytes as the scan head, the root's children and the scan tail written in turn.
Status write_scan_result_msgpack(const ScanResult& r, MsgpackEncoder& e) { return write_record_msgpack(r, e); }
Status write_duplicate_group_msgpack(const DuplicateGroup& g, MsgpackEncoder& e) { return write_record_msgpack(g, e); }
Status write_duplicate_report_msgpack(const DuplicateReport& r, MsgpackEncoder& e) {
  return write_record_msgpack(r, e);
}
Status write_saved_duplicates_msgpack(const SavedDuplicates& s, MsgpackEncoder& e) {
  return write_record_msgpack(s, e);
}

}  // namespace quillvane::records
