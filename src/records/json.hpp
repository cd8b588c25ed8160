#pragma once
// Compact JSON text of the records (keys in declaration order), appended to
// an output buffer; and JSON values (keys in byte order) for assistant tools.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/records.hpp"

namespace quillvane::records {

void write_file_category_json(FileCategory c, std::string& out);
void write_file_entry_json(const FileEntry& f, std::string& out);
void write_folder_entry_json(const FolderEntry& f, std::string& out);
void write_tree_node_json(const TreeNode& n, std::string& out);
// A folder's children as a JSON array in stored order: files whole, folders
// cut at depth 0 (no children, childrenLoaded false). Written straight from
// the tree, with no copy of its records.
void write_children_cut_json(const FolderEntry& folder, std::string& out);
// About how many bytes that text takes (rarely more): room to reserve.
size_t children_cut_json_estimate(const FolderEntry& folder);
// The folder as cut `depth` levels down (the text of write_folder_entry_json
// of scanner::folder_to_depth), written straight from the tree: children in
// stored order, files whole; a folder at the last level has no children and
// childrenLoaded false, every other one childrenLoaded true.
void write_folder_to_depth_json(const FolderEntry& folder, uint64_t depth, std::string& out);
// About how many bytes that text takes (rarely more): room to reserve.
size_t folder_to_depth_json_estimate(const FolderEntry& folder, uint64_t depth);
void write_scan_error_json(const ScanError& e, std::string& out);
void write_category_total_json(const CategoryTotal& c, std::string& out);
void write_scan_result_json(const ScanResult& r, std::string& out);
void write_drive_info_json(const DriveInfo& d, std::string& out);
void write_scan_progress_json(const ScanProgress& p, std::string& out);
void write_snapshot_meta_json(const SnapshotMeta& m, std::string& out);
void write_duplicate_group_json(const DuplicateGroup& g, std::string& out);
void write_duplicate_report_json(const DuplicateReport& r, std::string& out);
void write_saved_duplicates_json(const SavedDuplicates& s, std::string& out);

// The exact bytes of a text above, counted from the records before any of
// it is written (a reply can then be refused before it is built).
uint64_t children_cut_json_size(const FolderEntry& folder);
uint64_t folder_to_depth_json_size(const FolderEntry& folder, uint64_t depth);
// The nodes below the folder in its cut at `depth`.
uint64_t folder_to_depth_node_count(const FolderEntry& folder, uint64_t depth);
// The text of write_scan_result_json of the scan's summary (its root cut at
// depth 1), counted from the whole scan.
uint64_t scan_summary_json_size(const ScanResult& full);
uint64_t duplicate_report_json_size(const DuplicateReport& r);
uint64_t saved_duplicates_json_size(const SavedDuplicates& s);

// A list of records as a JSON array.
template <class T, class W>
void write_list_json(const std::vector<T>& items, std::string& out, W writer) {
  out.push_back('[');
  bool first = true;
  for (const T& item : items) {
    if (!first) out.push_back(',');
    first = false;
    writer(item, out);
  }
  out.push_back(']');
}

// Convenience: the JSON text of one record.
template <class T, class W>
std::string to_json_text(const T& v, W writer) {
  std::string out;
  writer(v, out);
  return out;
}

// JSON values; nlohmann::json objects keep their keys in byte order.
nlohmann::json file_category_name(FileCategory c);
nlohmann::json file_entry_to_json_value(const FileEntry& f);
nlohmann::json category_total_to_json_value(const CategoryTotal& c);
nlohmann::json duplicate_group_to_json_value(const DuplicateGroup& g);

}  // namespace quillvane::records
