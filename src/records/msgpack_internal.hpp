#pragma once
// Pieces shared by the MessagePack record readers: field tables, value
// conversions and the field logic of files and folders, which is the same
// whether a field comes straight from the decoder or from a buffered node.
// Every call returns false after storing the error in the decoder.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

extern const RecordShape kFileEntryShape;
extern const RecordShape kFolderEntryShape;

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

// Reads fields from the decoder, one value per field.
struct StreamSource {
  MsgpackDecoder& d;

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
    return d.next(t) && text_from(d, t, out);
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
};

// Texts stay views into the input until the record is finished, so each
// one is copied once, into the record's text block.
struct FileFields {
  static const RecordShape& shape() { return kFileEntryShape; }
  FileEntry e;
  std::string_view name, path;
  std::optional<std::string_view> ext;

  template <class Src>
  bool read(int field, Src& src) {
    std::optional<int64_t> t;
    switch (field) {
      case 0:
        return src.text(name);
      case 1:
        return src.text(path);
      case 2:
        return src.u64(e.size);
      case 3:
        return src.opt_text(ext);
      case 4:
        return src.category(e.category);
      case 5:
        return src.opt_i64(t) && (e.set_modified(t), true);
      case 6:
        return src.opt_i64(t) && (e.set_accessed(t), true);
      case 7:
        return src.opt_i64(t) && (e.set_created(t), true);
      case 8:
        return src.boolean(e.is_hidden);
      case 9:
        return src.boolean(e.is_system);
      case 10:
        return src.boolean(e.is_readonly);
      case 11:
        return src.u64(e.allocated_size);
      default:
        return src.boolean(e.cloud_only);
    }
  }
  FileEntry finish() {
    e.set_text(path, name, ext);
    return std::move(e);
  }
};

struct FolderFields {
  static const RecordShape& shape() { return kFolderEntryShape; }
  FolderEntry e;
  std::string_view name, path;

  template <class Src>
  bool read(int field, Src& src) {
    std::optional<int64_t> t;
    std::optional<std::string_view> error;
    switch (field) {
      case 0:
        return src.text(name);
      case 1:
        return src.text(path);
      case 2:
        return src.u64(e.total_size);
      case 3:
        return src.u64(e.file_count);
      case 4:
        return src.u64(e.subfolder_count);
      case 5:
        return src.tree_nodes(e.children);
      case 6:
        return src.boolean(e.has_children);
      case 7:
        return src.boolean(e.children_loaded);
      case 8:
        return src.opt_i64(t) && (e.set_modified(t), true);
      case 9:
        return src.opt_i64(t) && (e.set_accessed(t), true);
      case 10:
        if (!src.opt_text(error)) return false;
        if (error)
          e.error = std::string(*error);
        else
          e.error.reset();
        return true;
      case 11:
        return src.u64(e.allocated_size);
      default:
        return src.u64(e.cloud_only_size);
    }
  }
  FolderEntry finish() {
    e.set_text(path, name);
    return std::move(e);
  }
};

// What a finished record keeps beyond its own place in a list: its texts
// and, for a folder, its box.
inline bool charge_record(MsgpackDecoder& d, const FileEntry& f) { return d.charge(f.text.heap_bytes()); }
inline bool charge_record(MsgpackDecoder& d, const FolderEntry& f, bool boxed) {
  return d.charge(f.text.heap_bytes() + (f.error ? f.error->capacity() : 0) + (boxed ? sizeof(FolderEntry) : 0));
}

// A list read straight from the decoder: an array of elements, or an empty
// binary value. A non-empty binary value offers bytes, which are integers,
// where the elements are records, so its first byte is refused.
template <class T, class ReadOne>
bool read_list(MsgpackDecoder& d, std::vector<T>& out, std::string_view element, ReadOne read_one) {
  MsgpackToken t;
  if (!d.next(t)) return false;
  if (t.type == MsgpackType::Bin) {
    if (t.length == 0) return true;
    MsgpackToken byte;
    byte.type = MsgpackType::UInt;
    byte.u = static_cast<uint8_t>(t.bytes[0]);
    return d.fail_type(byte, element);
  }
  if (t.type != MsgpackType::Array) return d.fail_type(t, "a sequence");
  if (!d.enter()) return false;
  const size_t claimed = d.claim_presize(t.length, sizeof(T));
  out.reserve(claimed);
  for (uint32_t k = 0; k < t.length; ++k) {
    T item;
    if (!read_one(d, item) || !d.charge(sizeof(T))) return false;
    out.push_back(std::move(item));
  }
  d.release_presize(claimed);
  d.leave();
  return true;
}

}  // namespace quillvane::records::msgpack_detail
