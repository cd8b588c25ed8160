// Records read straight from the decoder: everything except the tree nodes
// below a snapshot's root (records_msgpack_tree.cpp).
#include "records/msgpack_internal.hpp"

namespace quillvane::records {
namespace msgpack_detail {

namespace {
constexpr uint32_t bits(std::initializer_list<int> fields) {
  uint32_t b = 0;
  for (int f : fields) b |= 1u << f;
  return b;
}

constexpr std::string_view kFileKeys[] = {"name",       "path",          "size",     "extension", "category",
                                          "modified",   "accessed",      "created",  "isHidden",  "isSystem",
                                          "isReadonly", "allocatedSize", "cloudOnly"};
constexpr std::string_view kFolderKeys[] = {
    "name",           "path",     "totalSize", "fileCount", "subfolderCount", "children",     "hasChildren",
    "childrenLoaded", "modified", "accessed",  "error",     "allocatedSize",  "cloudOnlySize"};
constexpr std::string_view kScanErrorKeys[] = {"path", "message"};
constexpr std::string_view kCategoryTotalKeys[] = {"category", "totalSize", "fileCount", "allocatedSize"};
constexpr std::string_view kScanResultKeys[] = {"root",         "driveTotal",     "driveUsed",
                                                "driveFree",    "scanDurationMs", "errors",
                                                "largestFiles", "categoryTotals", "sizeOnDiskMeasured"};
constexpr std::string_view kGroupKeys[] = {"size", "wasted", "files"};
constexpr std::string_view kReportKeys[] = {"groups", "totalWasted", "redundantFiles", "truncated"};
constexpr std::string_view kSavedKeys[] = {"minSize", "report", "includeSystem"};

const RecordShape kScanErrorShape{"ScanError", kScanErrorKeys, 2, 2, bits({0, 1})};
const RecordShape kCategoryTotalShape{"CategoryTotal", kCategoryTotalKeys, 4, 3, bits({0, 1, 2})};
const RecordShape kScanResultShape{"ScanResult", kScanResultKeys, 9, 8, bits({0, 1, 2, 3, 4, 5, 6, 7})};
const RecordShape kGroupShape{"DuplicateGroup", kGroupKeys, 3, 3, bits({0, 1, 2})};
const RecordShape kReportShape{"DuplicateReport", kReportKeys, 4, 4, bits({0, 1, 2, 3})};
const RecordShape kSavedShape{"SavedDuplicates", kSavedKeys, 3, 2, bits({0, 1})};
}  // namespace

const RecordShape kFileEntryShape{"FileEntry", kFileKeys, 13, 11, bits({0, 1, 2, 4, 8, 9, 10})};
const RecordShape kFolderEntryShape{"FolderEntry", kFolderKeys, 13, 11, bits({0, 1, 2, 3, 4, 5, 6, 7})};

namespace {

template <class F>
bool read_record(MsgpackDecoder& d, F& f);

template <class F>
bool read_positional(MsgpackDecoder& d, F& f, uint32_t n) {
  const RecordShape& s = F::shape();
  if (!d.enter()) return false;
  StreamSource src{d};
  for (int k = 0; k < s.field_count; ++k) {
    if (k >= static_cast<int64_t>(n)) {
      if (k < s.required_in_array) return fail_invalid_length(d, n, s);
      break;  // the rest take their defaults
    }
    if (!f.read(k, src)) return false;
  }
  // Surplus elements are not read.
  if (n > s.field_count)
    return d.fail(MsgpackErrorKind::LengthMismatch,
                  "array had incorrect length, expected " + std::to_string(s.field_count));
  d.leave();
  return true;
}

template <class F>
bool read_keyed(MsgpackDecoder& d, F& f, uint32_t n) {
  const RecordShape& s = F::shape();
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
    if (!f.read(id, src)) return false;
  }
  if (!check_required(d, s, given)) return false;
  d.leave();
  return true;
}

// A binary value where a record stands is read as an array of its bytes,
// each an unsigned integer: re-encoded as such an array (only as many bytes
// as the record has fields, since surplus elements are never read).
template <class F>
bool read_bytes_as_record(MsgpackDecoder& d, F& f, const MsgpackToken& t) {
  std::string array;
  MsgpackEncoder e(array);
  (void)e.write_array_header(t.length);
  const size_t shown = std::min<size_t>(t.length, F::shape().field_count);
  for (size_t k = 0; k < shown; ++k) e.write_u64(static_cast<uint8_t>(t.bytes[k]));
  MsgpackDecoder sub(array, d.nesting_budget());
  if (!read_record(sub, f)) return d.fail_from(sub);
  return true;
}

template <class F>
bool read_record(MsgpackDecoder& d, F& f) {
  MsgpackToken t;
  if (!d.next(t)) return false;
  switch (t.type) {
    case MsgpackType::Array:
      return read_positional(d, f, t.length);
    case MsgpackType::Map:
      return read_keyed(d, f, t.length);
    case MsgpackType::Bin:
      return read_bytes_as_record(d, f, t);
    default:
      return d.fail_type(t, struct_description(F::shape()));
  }
}

bool read_file_entry(MsgpackDecoder& d, FileEntry& out) {
  FileFields f;
  if (!read_record(d, f)) return false;
  out = f.finish();
  return charge_record(d, out);
}

bool read_folder_entry(MsgpackDecoder& d, FolderEntry& out) {
  FolderFields f;
  if (!read_record(d, f)) return false;
  out = f.finish();
  return charge_record(d, out, false);
}

struct ScanErrorFields {
  static const RecordShape& shape() { return kScanErrorShape; }
  std::string_view path, message;
  bool read(int field, StreamSource& src) { return src.text(field == 0 ? path : message); }
};

bool read_scan_error(MsgpackDecoder& d, ScanError& out) {
  ScanErrorFields f;
  if (!read_record(d, f)) return false;
  if (!d.charge(f.path.size() + f.message.size())) return false;
  out.path = std::string(f.path);
  out.message = std::string(f.message);
  return true;
}

struct CategoryTotalFields {
  static const RecordShape& shape() { return kCategoryTotalShape; }
  CategoryTotal c;
  bool read(int field, StreamSource& src) {
    switch (field) {
      case 0:
        return src.category(c.category);
      case 1:
        return src.u64(c.total_size);
      case 2:
        return src.u64(c.file_count);
      default:
        return src.u64(c.allocated_size);
    }
  }
};

bool read_category_total(MsgpackDecoder& d, CategoryTotal& out) {
  CategoryTotalFields f;
  if (!read_record(d, f)) return false;
  out = f.c;
  return true;
}

struct ScanResultFields {
  static const RecordShape& shape() { return kScanResultShape; }
  ScanResult r;
  bool read(int field, StreamSource& src) {
    switch (field) {
      case 0:
        return read_folder_entry(src.d, r.root);
      case 1:
        return src.u64(r.drive_total);
      case 2:
        return src.u64(r.drive_used);
      case 3:
        return src.u64(r.drive_free);
      case 4:
        return src.u64(r.scan_duration_ms);
      case 5:
        return read_list(src.d, r.errors, "struct ScanError", read_scan_error);
      case 6:
        return read_list(src.d, r.largest_files, "struct FileEntry", read_file_entry);
      case 7:
        return read_list(src.d, r.category_totals, "struct CategoryTotal", read_category_total);
      default:
        return src.boolean(r.size_on_disk_measured);
    }
  }
};

struct GroupFields {
  static const RecordShape& shape() { return kGroupShape; }
  DuplicateGroup g;
  bool read(int field, StreamSource& src) {
    switch (field) {
      case 0:
        return src.u64(g.size);
      case 1:
        return src.u64(g.wasted);
      default:
        return read_list(src.d, g.files, "struct FileEntry", read_file_entry);
    }
  }
};

bool read_group(MsgpackDecoder& d, DuplicateGroup& out) {
  GroupFields f;
  if (!read_record(d, f)) return false;
  out = std::move(f.g);
  return true;
}

struct ReportFields {
  static const RecordShape& shape() { return kReportShape; }
  DuplicateReport r;
  bool read(int field, StreamSource& src) {
    switch (field) {
      case 0:
        return read_list(src.d, r.groups, "struct DuplicateGroup", read_group);
      case 1:
        return src.u64(r.total_wasted);
      case 2:
        return src.u64(r.redundant_files);
      default:
        return src.boolean(r.truncated);
    }
  }
};

bool read_report(MsgpackDecoder& d, DuplicateReport& out) {
  ReportFields f;
  if (!read_record(d, f)) return false;
  out = std::move(f.r);
  return true;
}

struct SavedFields {
  static const RecordShape& shape() { return kSavedShape; }
  SavedDuplicates s;
  bool read(int field, StreamSource& src) {
    switch (field) {
      case 0:
        return src.u64(s.min_size);
      case 1:
        return read_report(src.d, s.report);
      default:
        return src.boolean(s.include_system);
    }
  }
};

template <class T, class Read>
Result<T> run(MsgpackDecoder& d, Read read) {
  T out{};
  if (!read(d, out)) return d.take_error();
  return out;
}

}  // namespace
}  // namespace msgpack_detail

using namespace msgpack_detail;

Result<ScanResult> read_scan_result_msgpack(MsgpackDecoder& d) {
  ScanResultFields f;
  if (!read_record(d, f)) return d.take_error();
  return std::move(f.r);
}

Result<SavedDuplicates> read_saved_duplicates_msgpack(MsgpackDecoder& d) {
  SavedFields f;
  if (!read_record(d, f)) return d.take_error();
  return std::move(f.s);
}

Result<FolderEntry> read_folder_entry_msgpack(MsgpackDecoder& d) { return run<FolderEntry>(d, read_folder_entry); }
Result<FileEntry> read_file_entry_msgpack(MsgpackDecoder& d) { return run<FileEntry>(d, read_file_entry); }
Result<TreeNode> read_tree_node_msgpack(MsgpackDecoder& d) { return run<TreeNode>(d, read_tree_node); }
Result<ScanError> read_scan_error_msgpack(MsgpackDecoder& d) { return run<ScanError>(d, read_scan_error); }
Result<CategoryTotal> read_category_total_msgpack(MsgpackDecoder& d) {
  return run<CategoryTotal>(d, read_category_total);
}
Result<FileCategory> read_file_category_msgpack(MsgpackDecoder& d) { return run<FileCategory>(d, read_category); }
Result<DuplicateGroup> read_duplicate_group_msgpack(MsgpackDecoder& d) { return run<DuplicateGroup>(d, read_group); }
Result<DuplicateReport> read_duplicate_report_msgpack(MsgpackDecoder& d) {
  return run<DuplicateReport>(d, read_report);
}

}  // namespace quillvane::records
