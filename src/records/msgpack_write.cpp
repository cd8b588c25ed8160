#include <limits>
#include <vector>

#include "records/msgpack.hpp"

#define QV_TRY(expr)                      \
  do {                                    \
    Status qv_status_ = (expr);           \
    if (!qv_status_) return qv_status_;   \
  } while (0)

namespace quillvane::records {

void MsgpackEncoder::put_be(uint64_t v, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) put(static_cast<uint8_t>(v >> shift));
}

void MsgpackEncoder::write_nil() { put(0xc0); }

void MsgpackEncoder::write_bool(bool v) { put(v ? 0xc3 : 0xc2); }

void MsgpackEncoder::write_u64(uint64_t v) {
  if (v <= 0x7f) {
    put(static_cast<uint8_t>(v));
  } else if (v <= 0xff) {
    put(0xcc);
    put_be(v, 1);
  } else if (v <= 0xffff) {
    put(0xcd);
    put_be(v, 2);
  } else if (v <= 0xffffffff) {
    put(0xce);
    put_be(v, 4);
  } else {
    put(0xcf);
    put_be(v, 8);
  }
}

void MsgpackEncoder::write_i64(int64_t v) {
  if (v >= 0) return write_u64(static_cast<uint64_t>(v));
  const auto bits = static_cast<uint64_t>(v);
  if (v >= -32) {
    put(static_cast<uint8_t>(bits));
  } else if (v >= std::numeric_limits<int8_t>::min()) {
    put(0xd0);
    put_be(bits, 1);
  } else if (v >= std::numeric_limits<int16_t>::min()) {
    put(0xd1);
    put_be(bits, 2);
  } else if (v >= std::numeric_limits<int32_t>::min()) {
    put(0xd2);
    put_be(bits, 4);
  } else {
    put(0xd3);
    put_be(bits, 8);
  }
}

Status MsgpackEncoder::write_text(std::string_view s) {
  const size_t n = s.size();
  if (n < 32) {
    put(static_cast<uint8_t>(0xa0 | n));
  } else if (n <= 0xff) {
    put(0xd9);
    put_be(n, 1);
  } else if (n <= 0xffff) {
    put(0xda);
    put_be(n, 2);
  } else if (n <= 0xffffffff) {
    put(0xdb);
    put_be(n, 4);
  } else {
    return err("text of " + std::to_string(n) + " bytes is too long for a MessagePack string");
  }
  out_->append(s);
  return {};
}

Status MsgpackEncoder::write_array_header(size_t count) {
  if (count <= 15) {
    put(static_cast<uint8_t>(0x90 | count));
  } else if (count <= 0xffff) {
    put(0xdc);
    put_be(count, 2);
  } else if (count <= 0xffffffff) {
    put(0xdd);
    put_be(count, 4);
  } else {
    return err("list of " + std::to_string(count) + " elements is too long for a MessagePack array");
  }
  return {};
}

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

Status write_opt_text(std::optional<std::string_view> v, MsgpackEncoder& e) {
  if (!v) {
    e.write_nil();
    return {};
  }
  return e.write_text(*v);
}

template <class T, class W>
Status write_list(const std::vector<T>& items, MsgpackEncoder& e, W writer) {
  QV_TRY(e.write_array_header(items.size()));
  for (const T& item : items) QV_TRY(writer(item, e));
  return {};
}

Status write_file_fields(const FileEntry& f, MsgpackEncoder& e) {
  QV_TRY(e.write_text(f.name()));
  QV_TRY(e.write_text(f.path()));
  e.write_u64(f.size);
  QV_TRY(write_opt_text(f.extension(), e));
  QV_TRY(e.write_text(category_name(f.category)));
  QV_TRY(write_opt_i64_field_msgpack(f.modified(), e));
  QV_TRY(write_opt_i64_field_msgpack(f.accessed(), e));
  QV_TRY(write_opt_i64_field_msgpack(f.created(), e));
  QV_TRY(write_bool_field_msgpack(f.is_hidden, e));
  QV_TRY(write_bool_field_msgpack(f.is_system, e));
  QV_TRY(write_bool_field_msgpack(f.is_readonly, e));
  e.write_u64(f.allocated_size);
  return write_bool_field_msgpack(f.cloud_only, e);
}

Status write_folder_fields(const FolderEntry& f, MsgpackEncoder& e) {
  QV_TRY(e.write_text(f.name()));
  QV_TRY(e.write_text(f.path()));
  e.write_u64(f.total_size);
  e.write_u64(f.file_count);
  e.write_u64(f.subfolder_count);
  QV_TRY(write_list(f.children, e, write_tree_node_msgpack));
  QV_TRY(write_bool_field_msgpack(f.has_children, e));
  QV_TRY(write_bool_field_msgpack(f.children_loaded, e));
  QV_TRY(write_opt_i64_field_msgpack(f.modified(), e));
  QV_TRY(write_opt_i64_field_msgpack(f.accessed(), e));
  QV_TRY(write_opt_text(f.error ? std::optional<std::string_view>(*f.error) : std::nullopt, e));
  e.write_u64(f.allocated_size);
  e.write_u64(f.cloud_only_size);
  return {};
}

}  // namespace

Status write_file_entry_msgpack(const FileEntry& f, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(13));
  return write_file_fields(f, e);
}

Status write_folder_entry_msgpack(const FolderEntry& f, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(13));
  return write_folder_fields(f, e);
}

Status write_tree_node_msgpack(const TreeNode& n, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(14));
  if (const FileEntry* f = n.as_file()) {
    QV_TRY(e.write_text("file"));
    return write_file_fields(*f, e);
  }
  QV_TRY(e.write_text("folder"));
  return write_folder_fields(n.folder(), e);
}

Status write_scan_error_msgpack(const ScanError& s, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(2));
  QV_TRY(e.write_text(s.path));
  return e.write_text(s.message);
}

Status write_category_total_msgpack(const CategoryTotal& c, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(4));
  QV_TRY(e.write_text(category_name(c.category)));
  e.write_u64(c.total_size);
  e.write_u64(c.file_count);
  e.write_u64(c.allocated_size);
  return {};
}

Status write_scan_result_msgpack(const ScanResult& r, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(9));
  QV_TRY(write_folder_entry_msgpack(r.root, e));
  e.write_u64(r.drive_total);
  e.write_u64(r.drive_used);
  e.write_u64(r.drive_free);
  e.write_u64(r.scan_duration_ms);
  QV_TRY(write_list(r.errors, e, write_scan_error_msgpack));
  QV_TRY(write_list(r.largest_files, e, write_file_entry_msgpack));
  QV_TRY(write_list(r.category_totals, e, write_category_total_msgpack));
  return write_bool_field_msgpack(r.size_on_disk_measured, e);
}

Status write_duplicate_group_msgpack(const DuplicateGroup& g, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(3));
  e.write_u64(g.size);
  e.write_u64(g.wasted);
  return write_list(g.files, e, write_file_entry_msgpack);
}

Status write_duplicate_report_msgpack(const DuplicateReport& r, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(4));
  QV_TRY(write_list(r.groups, e, write_duplicate_group_msgpack));
  e.write_u64(r.total_wasted);
  e.write_u64(r.redundant_files);
  return write_bool_field_msgpack(r.truncated, e);
}

Status write_saved_duplicates_msgpack(const SavedDuplicates& s, MsgpackEncoder& e) {
  QV_TRY(e.write_array_header(3));
  e.write_u64(s.min_size);
  QV_TRY(write_duplicate_report_msgpack(s.report, e));
  return write_bool_field_msgpack(s.include_system, e);
}

}  // namespace quillvane::records
