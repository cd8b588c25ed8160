#include "records/json.hpp"

#include "base/json_text.hpp"

namespace quillvane::records {

using namespace json_text;

namespace {
// Writes `"key":` (the first key of an object without a leading comma).
inline void key(std::string& out, std::string_view k, bool first = false) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(k);
  out.append("\":");
}

void write_file_fields(const FileEntry& f, std::string& out, bool first) {
  key(out, "name", first);
  append_string(out, f.name());
  key(out, "path");
  append_string(out, f.path());
  key(out, "size");
  append_u64(out, f.size);
  key(out, "extension");
  append_opt_string(out, f.extension());
  key(out, "category");
  write_file_category_json(f.category, out);
  key(out, "modified");
  append_opt_i64(out, f.modified());
  key(out, "accessed");
  append_opt_i64(out, f.accessed());
  key(out, "created");
  append_opt_i64(out, f.created());
  key(out, "isHidden");
  append_bool(out, f.is_hidden);
  key(out, "isSystem");
  append_bool(out, f.is_system);
  key(out, "isReadonly");
  append_bool(out, f.is_readonly);
  key(out, "allocatedSize");
  append_u64(out, f.allocated_size);
  key(out, "cloudOnly");
  append_bool(out, f.cloud_only);
}

void write_folder_fields(const FolderEntry& f, std::string& out, bool first) {
  key(out, "name", first);
  append_string(out, f.name());
  key(out, "path");
  append_string(out, f.path());
  key(out, "totalSize");
  append_u64(out, f.total_size);
  key(out, "fileCount");
  append_u64(out, f.file_count);
  key(out, "subfolderCount");
  append_u64(out, f.subfolder_count);
  key(out, "children");
  write_list_json(f.children, out, write_tree_node_json);
  key(out, "hasChildren");
  append_bool(out, f.has_children);
  key(out, "childrenLoaded");
  append_bool(out, f.children_loaded);
  key(out, "modified");
  append_opt_i64(out, f.modified());
  key(out, "accessed");
  append_opt_i64(out, f.accessed());
  key(out, "error");
  append_opt_string(out, f.error ? std::optional<std::string_view>(*f.error) : std::nullopt);
  key(out, "allocatedSize");
  append_u64(out, f.allocated_size);
  key(out, "cloudOnlySize");
  append_u64(out, f.cloud_only_size);
}
}  // namespace

void write_file_category_json(FileCategory c, std::string& out) {
  out.push_back('"');
  out.append(category_name(c));
  out.push_back('"');
}

void write_file_entry_json(const FileEntry& f, std::string& out) {
  out.push_back('{');
  write_file_fields(f, out, true);
  out.push_back('}');
}

void write_folder_entry_json(const FolderEntry& f, std::string& out) {
  out.push_back('{');
  write_folder_fields(f, out, true);
  out.push_back('}');
}

void write_tree_node_json(const TreeNode& n, std::string& out) {
  if (const FileEntry* f = n.as_file()) {
    out.append("{\"kind\":\"file\"");
    write_file_fields(*f, out, false);
  } else {
    out.append("{\"kind\":\"folder\"");
    write_folder_fields(n.folder(), out, false);
  }
  out.push_back('}');
}

void write_scan_error_json(const ScanError& e, std::string& out) {
  out.push_back('{');
  key(out, "path", true);
  append_string(out, e.path);
  key(out, "message");
  append_string(out, e.message);
  out.push_back('}');
}

void write_category_total_json(const CategoryTotal& c, std::string& out) {
  out.push_back('{');
  key(out, "category", true);
  write_file_category_json(c.category, out);
  key(out, "totalSize");
  append_u64(out, c.total_size);
  key(out, "fileCount");
  append_u64(out, c.file_count);
  key(out, "allocatedSize");
  append_u64(out, c.allocated_size);
  out.push_back('}');
}

void write_scan_result_json(const ScanResult& r, std::string& out) {
  out.push_back('{');
  key(out, "root", true);
  write_folder_entry_json(r.root, out);
  key(out, "driveTotal");
  append_u64(out, r.drive_total);
  key(out, "driveUsed");
  append_u64(out, r.drive_used);
  key(out, "driveFree");
  append_u64(out, r.drive_free);
  key(out, "scanDurationMs");
  append_u64(out, r.scan_duration_ms);
  key(out, "errors");
  write_list_json(r.errors, out, write_scan_error_json);
  key(out, "largestFiles");
  write_list_json(r.largest_files, out, write_file_entry_json);
  key(out, "categoryTotals");
  write_list_json(r.category_totals, out, write_category_total_json);
  key(out, "sizeOnDiskMeasured");
  append_bool(out, r.size_on_disk_measured);
  out.push_back('}');
}

void write_drive_info_json(const DriveInfo& d, std::string& out) {
  out.push_back('{');
  key(out, "letter", true);
  append_string(out, d.letter);
  key(out, "name");
  append_string(out, d.name);
  key(out, "fileSystem");
  append_string(out, d.file_system);
  key(out, "totalBytes");
  append_u64(out, d.total_bytes);
  key(out, "freeBytes");
  append_u64(out, d.free_bytes);
  key(out, "usedBytes");
  append_u64(out, d.used_bytes);
  key(out, "driveType");
  append_string(out, d.drive_type);
  out.push_back('}');
}

void write_scan_progress_json(const ScanProgress& p, std::string& out) {
  out.push_back('{');
  key(out, "filesScanned", true);
  append_u64(out, p.files_scanned);
  key(out, "foldersScanned");
  append_u64(out, p.folders_scanned);
  key(out, "totalSizeSoFar");
  append_u64(out, p.total_size_so_far);
  key(out, "currentPath");
  append_string(out, p.current_path);
  key(out, "elapsedMs");
  append_u64(out, p.elapsed_ms);
  out.push_back('}');
}

void write_snapshot_meta_json(const SnapshotMeta& m, std::string& out) {
  out.push_back('{');
  key(out, "savedAt", true);
  append_i64(out, m.saved_at);
  key(out, "driveTotal");
  append_u64(out, m.drive_total);
  key(out, "driveUsed");
  append_u64(out, m.drive_used);
  key(out, "fileCount");
  append_u64(out, m.file_count);
  key(out, "folderCount");
  append_u64(out, m.folder_count);
  out.push_back('}');
}

void write_duplicate_group_json(const DuplicateGroup& g, std::string& out) {
  out.push_back('{');
  key(out, "size", true);
  append_u64(out, g.size);
  key(out, "wasted");
  append_u64(out, g.wasted);
  key(out, "files");
  write_list_json(g.files, out, write_file_entry_json);
  out.push_back('}');
}

void write_duplicate_report_json(const DuplicateReport& r, std::string& out) {
  out.push_back('{');
  key(out, "groups", true);
  write_list_json(r.groups, out, write_duplicate_group_json);
  key(out, "totalWasted");
  append_u64(out, r.total_wasted);
  key(out, "redundantFiles");
  append_u64(out, r.redundant_files);
  key(out, "truncated");
  append_bool(out, r.truncated);
  out.push_back('}');
}

void write_saved_duplicates_json(const SavedDuplicates& s, std::string& out) {
  out.push_back('{');
  key(out, "minSize", true);
  append_u64(out, s.min_size);
  key(out, "report");
  write_duplicate_report_json(s.report, out);
  key(out, "includeSystem");
  append_bool(out, s.include_system);
  out.push_back('}');
}

nlohmann::json file_category_name(FileCategory c) { return std::string(category_name(c)); }

namespace {
template <class T>
nlohmann::json opt(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
}  // namespace

nlohmann::json file_entry_to_json_value(const FileEntry& f) {
  nlohmann::json j = nlohmann::json::object();
  j["name"] = std::string(f.name());
  j["path"] = std::string(f.path());
  j["size"] = f.size;
  const auto ext = f.extension();
  j["extension"] = ext ? nlohmann::json(std::string(*ext)) : nlohmann::json(nullptr);
  j["category"] = file_category_name(f.category);
  j["modified"] = opt(f.modified());
  j["accessed"] = opt(f.accessed());
  j["created"] = opt(f.created());
  j["isHidden"] = f.is_hidden;
  j["isSystem"] = f.is_system;
  j["isReadonly"] = f.is_readonly;
  j["allocatedSize"] = f.allocated_size;
  j["cloudOnly"] = f.cloud_only;
  return j;
}

nlohmann::json category_total_to_json_value(const CategoryTotal& c) {
  nlohmann::json j = nlohmann::json::object();
  j["category"] = file_category_name(c.category);
  j["totalSize"] = c.total_size;
  j["fileCount"] = c.file_count;
  j["allocatedSize"] = c.allocated_size;
  return j;
}

nlohmann::json duplicate_group_to_json_value(const DuplicateGroup& g) {
  nlohmann::json files = nlohmann::json::array();
  for (const FileEntry& f : g.files) files.push_back(file_entry_to_json_value(f));
  nlohmann::json j = nlohmann::json::object();
  j["size"] = g.size;
  j["wasted"] = g.wasted;
  j["files"] = std::move(files);
  return j;
}

}  // namespace quillvane::records
