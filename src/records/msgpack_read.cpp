// Records read straight from the decoder: everything except the tree nodes
// below a snapshot's root (msgpack_tree.cpp). The fields, their order, keys
// and defaults come from the field tables (records/fields.hpp).
#include "records/msgpack_internal.hpp"

namespace quillvane::records {

using namespace msgpack_detail;

namespace {
template <class T, class Read>
Result<T> run(MsgpackDecoder& d, Read read) {
  T out{};
  if (!read(d, out)) return d.take_error();
  return out;
}

template <class T>
Result<T> run_record(MsgpackDecoder& d) {
  return run<T>(d, [](MsgpackDecoder& dd, T& out) { return read_record(dd, out); });
}
}  // namespace

Result<ScanResult> read_scan_result_msgpack(MsgpackDecoder& d) { return run_record<ScanResult>(d); }
Result<SavedDuplicates> read_saved_duplicates_msgpack(MsgpackDecoder& d) { return run_record<SavedDuplicates>(d); }
Result<FolderEntry> read_folder_entry_msgpack(MsgpackDecoder& d) { return run_record<FolderEntry>(d); }
Result<FileEntry> read_file_entry_msgpack(MsgpackDecoder& d) { return run_record<FileEntry>(d); }
Result<TreeNode> read_tree_node_msgpack(MsgpackDecoder& d) { return run<TreeNode>(d, read_tree_node); }
Result<ScanError> read_scan_error_msgpack(MsgpackDecoder& d) { return run_record<ScanError>(d); }
Result<CategoryTotal> read_category_total_msgpack(MsgpackDecoder& d) { return run_record<CategoryTotal>(d); }
Result<FileCategory> read_file_category_msgpack(MsgpackDecoder& d) { return run<FileCategory>(d, read_category); }
Result<DuplicateGroup> read_duplicate_group_msgpack(MsgpackDecoder& d) { return run_record<DuplicateGroup>(d); }
Result<DuplicateReport> read_duplicate_report_msgpack(MsgpackDecoder& d) { return run_record<DuplicateReport>(d); }

}  // namespace quillvane::records
