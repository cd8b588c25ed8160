/*
 * Appends records as JSON text to a caller's string, field by field from the tables, and can tell
 * the length of that text without building it. A folder's fields take an optional depth: none
 * writes the stored tree as it is, a number cuts it that many levels down during the writing, with
 * no cut copy made first. The size functions mirror the writers, so a change to punctuation or to
 * a special case on one side must be made on the other too. The estimates are a rougher count for
 * reserving room, and the last functions build JSON values instead of text.
 */
#include "records/json.hpp"

#include "base/json_text.hpp"
#include "records/fields.hpp"
#include "records/json_fields.hpp"

namespace quillvane::records {

using namespace json_text;

namespace {
using namespace json_write;

// Declared early because it and the folder overload below call each other: a folder's children
// field writes the child folders, whose own children fields come back here one level lower.
void write_children_to_depth_json(const FolderEntry& folder, uint64_t depth, std::string& out);

// One field's value. `depth` matters to folders alone, in the overload below:
// clang 14 instantiates both branches of an `if constexpr` on the record's
// type inside the field loop's generic lambda.
template <size_t I, class R>
void write_field_value_json(const R& r, std::string& out, std::optional<uint64_t>) {
  write_value_json(field_t<R, I>::access::get(r), out);
}

// A folder as folder_to_depth copies it, with `depth`: its children that
// many levels down.
template <size_t I>
void write_field_value_json(const FolderEntry& r, std::string& out, std::optional<uint64_t> depth) {
  // The key is matched by its text at compile time. Were it renamed in the table alone, the field
  // would fall to the last branch and be written as stored, whatever the depth.
  if constexpr (kKey<FolderEntry, I> == std::string_view("children")) {
    // Zero is tested before the subtraction because the depth is unsigned: 0 - 1 would wrap to a
    // huge number and write the whole subtree instead of an empty list.
    if (!depth)
      write_value_json(field_t<FolderEntry, I>::access::get(r), out);
    else if (*depth == 0)
      out.append("[]");
    else
      write_children_to_depth_json(r, *depth - 1, out);
  } else if constexpr (kKey<FolderEntry, I> == std::string_view("childrenLoaded")) {
    // With a depth given, the stored flag is ignored: a folder at depth 0 says false even if it
    // has no children to cut, and one above that level says true.
    append_bool(out, depth ? *depth > 0 : r.children_loaded);
  } else {
    write_value_json(field_t<FolderEntry, I>::access::get(r), out);
  }
}

// Every field as `"key":value`, in table order; `first` says whether the
// first key opens the object.
template <class R>
void write_fields_json(const R& r, std::string& out, bool first, std::optional<uint64_t> depth = std::nullopt) {
  for_each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    if constexpr (I == 0)
      key(out, kKey<R, I>, first);
    else
      key(out, kKey<R, I>);
    // The record's type picks the overload: a FolderEntry gets the one that heeds the depth, other
    // records the one that drops it.
    write_field_value_json<I>(r, out, depth);
  });
}

// A folder's children as tree nodes: files whole, folders `depth` levels down.
void write_children_to_depth_json(const FolderEntry& folder, uint64_t depth, std::string& out) {
  // The depth here is that of the child folders, already one less than their parent's. Writing a
  // folder at depth 2 calls this with 1: its child folders list their children, and the folders
  // among those get 0 and an empty list.
  out.push_back('[');
  bool first = true;
  for (const TreeNode& n : folder.children) {
    if (!first) out.push_back(',');
    first = false;
    if (const FileEntry* f = n.as_file()) {
      out.append("{\"kind\":\"file\"");
      // The kind key has already opened the object, so the first field must not open it again and
      // needs a comma before it.
      write_fields_json(*f, out, false);
    } else {
      out.append("{\"kind\":\"folder\"");
      write_fields_json(n.folder(), out, false, depth);
    }
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

// The name goes between the quotes unescaped, so category names must hold no quote, backslash or
// control character. The size count relies on this too, adding just 2 to the name's length.
void write_file_category_json(FileCategory c, std::string& out) {
  out.push_back('"');
  out.append(category_name(c));
  out.push_back('"');
}

void write_file_entry_json(const FileEntry& f, std::string& out) { write_record_json(f, out); }
void write_folder_entry_json(const FolderEntry& f, std::string& out) { write_record_json(f, out); }

// No depth is passed, so a folder is written with its stored children and its stored
// childrenLoaded flag.
void write_tree_node_json(const TreeNode& n, std::string& out) {
  if (const FileEntry* f = n.as_file()) {
    out.append("{\"kind\":\"file\"");
    write_fields_json(*f, out, false);
  } else {
    out.append("{\"kind\":\"folder\"");
    write_fields_json(n.folder(), out, false);
  }
  out.push_back('}');
}

namespace {
// A node's keys and numbers take under 400 bytes, and escaping rarely
// lengthens a name.
size_t node_json_estimate(std::string_view path, std::string_view name, const std::optional<std::string>& error) {
  // A path of 20 bytes and a name of 5 give 400 + 2 * 25 = 450; an error text of 10 bytes raises
  // that to 470.
  return 400 + 2 * (path.size() + name.size()) + (error ? 2 * error->size() : 0);
}

size_t children_to_depth_json_estimate(const FolderEntry& folder, uint64_t depth) {
  // Two bytes for the brackets; the commas between nodes come out of each node's 400.
  size_t room = 2;
  for (const TreeNode& n : folder.children) {
    if (const FileEntry* f = n.as_file())
      room += node_json_estimate(f->path(), f->name(), std::nullopt);
    else
      room += folder_to_depth_json_estimate(n.folder(), depth);
  }
  return room;
}
}  // namespace

size_t children_cut_json_estimate(const FolderEntry& folder) { return children_to_depth_json_estimate(folder, 0); }

void write_children_cut_json(const FolderEntry& folder, std::string& out) {
  write_children_to_depth_json(folder, 0, out);
}

void write_folder_to_depth_json(const FolderEntry& folder, uint64_t depth, std::string& out) {
  out.push_back('{');
  write_fields_json(folder, out, true, depth);
  out.push_back('}');
}

size_t folder_to_depth_json_estimate(const FolderEntry& folder, uint64_t depth) {
  const size_t own = node_json_estimate(folder.path(), folder.name(), folder.error);
  // A folder at depth 0 writes an empty list, so its own estimate is enough, and stopping here
  // also keeps depth - 1 from wrapping.
  return depth == 0 ? own : own + children_to_depth_json_estimate(folder, depth - 1);
}

void write_scan_error_json(const ScanError& e, std::string& out) { write_record_json(e, out); }
void write_category_total_json(const CategoryTotal& c, std::string& out) { write_record_json(c, out); }
void write_scan_result_json(const ScanResult& r, std::string& out) { write_record_json(r, out); }
void write_drive_info_json(const DriveInfo& d, std::string& out) { write_record_json(d, out); }
void write_scan_progress_json(const ScanProgress& p, std::string& out) { write_record_json(p, out); }
void write_snapshot_meta_json(const SnapshotMeta& m, std::string& out) { write_record_json(m, out); }
void write_duplicate_group_json(const DuplicateGroup& g, std::string& out) { write_record_json(g, out); }
void write_duplicate_report_json(const DuplicateReport& r, std::string& out) { write_record_json(r, out); }
void write_saved_duplicates_json(const SavedDuplicates& s, std::string& out) { write_record_json(s, out); }

namespace {
// The exact bytes of the texts above, counted from the records: the same
// shapes as the writers, without writing anything.
template <class R>
uint64_t record_json_size(const R& r);
uint64_t tree_node_json_size(const TreeNode& n);
uint64_t children_to_depth_json_size(const FolderEntry& folder, uint64_t depth);

template <class T, class F>
uint64_t list_json_size(const std::vector<T>& items, F size_of) {
  // Two brackets and a comma between neighbours: three items take 2 + 2 = 4 bytes besides their
  // own. The empty list is handled apart because size() - 1 would wrap at zero.
  uint64_t n = 2 + (items.empty() ? 0 : items.size() - 1);
  for (const T& item : items) n += size_of(item);
  return n;
}

inline uint64_t value_json_size(std::string_view v) { return string_size(v); }
inline uint64_t value_json_size(const std::string& v) { return string_size(v); }
// An absent value is written as null, hence 4 bytes here and in the other optional overloads.
inline uint64_t value_json_size(std::optional<std::string_view> v) { return v ? string_size(*v) : 4; }
inline uint64_t value_json_size(const std::optional<std::string>& v) { return v ? string_size(*v) : 4; }
inline uint64_t value_json_size(uint64_t v) { return u64_size(v); }
[[maybe_unused]] inline uint64_t value_json_size(int64_t v) { return i64_size(v); }
inline uint64_t value_json_size(std::optional<int64_t> v) { return v ? i64_size(*v) : 4; }
inline uint64_t value_json_size(bool v) { return v ? 4 : 5; }
inline uint64_t value_json_size(FileCategory v) { return 2 + category_name(v).size(); }
inline uint64_t value_json_size(const std::vector<TreeNode>& v) { return list_json_size(v, tree_node_json_size); }
template <HasFields T>
uint64_t value_json_size(const std::vector<T>& v) {
  return list_json_size(v, record_json_size<T>);
}
template <HasFields T>
uint64_t value_json_size(const T& v) {
  return record_json_size(v);
}

template <size_t I, class R>
uint64_t field_value_json_size(const R& r, std::optional<uint64_t>) {
  return value_json_size(field_t<R, I>::access::get(r));
}

// Must take the same branches as the folder overload of write_field_value_json; the 2 below is its
// "[]".
template <size_t I>
uint64_t field_value_json_size(const FolderEntry& r, std::optional<uint64_t> depth) {
  if constexpr (kKey<FolderEntry, I> == std::string_view("children")) {
    if (!depth) return value_json_size(field_t<FolderEntry, I>::access::get(r));
    if (*depth == 0) return 2;
    return children_to_depth_json_size(r, *depth - 1);
  } else if constexpr (kKey<FolderEntry, I> == std::string_view("childrenLoaded")) {
    return value_json_size(depth ? *depth > 0 : r.children_loaded);
  } else {
    return value_json_size(field_t<FolderEntry, I>::access::get(r));
  }
}

template <class R>
uint64_t fields_json_size(const R& r, bool first, std::optional<uint64_t> depth = std::nullopt) {
  uint64_t n = 0;
  for_each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    // A key costs its two quotes and the colon, plus a comma unless it opens the object:
    // "children" takes 8 + 4 = 12 bytes, or 11 as the first key. Its length is counted raw, so a
    // key must need no escaping.
    n += kKey<R, I>.size() + ((I == 0 && first) ? 3 : 4);
    n += field_value_json_size<I>(r, depth);
  });
  return n;
}

// Measured from the same literals the writers append, 14 bytes for a file and 16 for a folder.
// Both include the opening brace, so the callers add 1 for the closing one.
constexpr uint64_t kFileKind = std::string_view("{\"kind\":\"file\"").size();
constexpr uint64_t kFolderKind = std::string_view("{\"kind\":\"folder\"").size();

uint64_t children_to_depth_json_size(const FolderEntry& folder, uint64_t depth) {
  return list_json_size(folder.children, [depth](const TreeNode& n) -> uint64_t {
    if (const FileEntry* f = n.as_file()) return kFileKind + fields_json_size(*f, false) + 1;
    return kFolderKind + fields_json_size(n.folder(), false, depth) + 1;
  });
}

// Counts the whole stored subtree, calling itself through the children field, so stack use grows
// with how deeply the folders nest.
uint64_t tree_node_json_size(const TreeNode& n) {
  if (const FileEntry* f = n.as_file()) return kFileKind + fields_json_size(*f, false) + 1;
  return kFolderKind + fields_json_size(n.folder(), false) + 1;
}

template <class R>
uint64_t record_json_size(const R& r) {
  // The two braces, which fields_json_size leaves to its caller.
  return 2 + fields_json_size(r, true);
}
}  // namespace

uint64_t children_cut_json_size(const FolderEntry& folder) { return children_to_depth_json_size(folder, 0); }

uint64_t folder_to_depth_json_size(const FolderEntry& folder, uint64_t depth) {
  return 2 + fields_json_size(folder, true, depth);
}

uint64_t folder_to_depth_node_count(const FolderEntry& folder, uint64_t depth) {
  // The folder itself is not counted. With three children, one of them a folder holding five,
  // depth 1 gives 3 and depth 2 gives 3 + 5 = 8.
  if (depth == 0) return 0;
  uint64_t n = folder.children.size();
  for (const TreeNode& child : folder.children)
    if (const FolderEntry* sub = child.as_folder()) n += folder_to_depth_node_count(*sub, depth - 1);
  return n;
}

uint64_t scan_summary_json_size(const ScanResult& full) {
  uint64_t n = 0;
  for_each_field<ScanResult>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    n += kKey<ScanResult, I>.size() + (I == 0 ? 3 : 4);
    // The root alone is counted as cut; the other fields are counted whole, as fields_json_size
    // would. At depth 1 the root lists its direct children, and the folders among them count as
    // empty lists.
    if constexpr (kKey<ScanResult, I> == std::string_view("root"))
      n += folder_to_depth_json_size(full.root, 1);
    else
      n += value_json_size(field_t<ScanResult, I>::access::get(full));
  });
  return 2 + n;
}

uint64_t duplicate_report_json_size(const DuplicateReport& r) { return record_json_size(r); }
uint64_t saved_duplicates_json_size(const SavedDuplicates& s) { return record_json_size(s); }

// The JSON value is built from a string of its own and holds the bare name, without the quotes
// that write_file_category_json adds.
nlohmann::json file_category_name(FileCategory c) { return std::string(category_name(c)); }

nlohmann::json file_entry_to_json_value(const FileEntry& f) { return json_value_of(f); }
nlohmann::json category_total_to_json_value(const CategoryTotal& c) { return json_value_of(c); }
nlohmann::json duplicate_group_to_json_value(const DuplicateGroup& g) { return json_value_of(g); }

}  // namespace quillvane::records
