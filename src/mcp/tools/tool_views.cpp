/*
 * Turns records from the scan cache into the JSON objects the assistant's tools answer with, and
 * lists pointers into the cache where copies of its keys or children are not needed. Files,
 * whether met in a tree or in a flat list, go through one node view, so they have the same keys
 * everywhere. Drive lists are built key by key from the single-drive view, which yields nothing
 * for a drive without a scan. The pointer lists own nothing: they last only as long as the
 * container they were taken from stays unchanged.
 */
#include "mcp/tools/tool_views.hpp"

#include "records/json.hpp"

namespace quillvane::mcp {

using scanner::ScanCache;

using records::DriveInfo;
using records::DuplicateGroup;
using records::file_category_name;
using records::FileEntry;
using records::FolderEntry;
using records::ScanResult;
using records::TreeNode;

// The size test matters because resize also grows: 3 groups with n = 10 would otherwise gain 7
// empty ones.
std::vector<DuplicateGroup> take_groups(std::vector<DuplicateGroup> groups, size_t n) {
  if (groups.size() > n) groups.resize(n);
  return groups;
}

std::vector<const std::string*> collect_cached_scans(const ScanCache& cache) {
  std::vector<const std::string*> out;
  out.reserve(cache.size());
  // The scan itself is not looked at, so a key whose scan pointer is null is listed too;
  // scanned_drives_to_json drops it later.
  for (const auto& [key, scan] : cache) out.push_back(&key);
  return out;
}

std::vector<const TreeNode*> collect_child_refs(const std::vector<TreeNode>& children) {
  std::vector<const TreeNode*> out;
  out.reserve(children.size());
  for (const TreeNode& c : children) out.push_back(&c);
  return out;
}

namespace {
template <class T>
nlohmann::json or_null(const std::optional<T>& v) {
  // Both arms are spelled as json so that they share a type. An absent value becomes an explicit
  // null, which keeps the key in the object.
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
}  // namespace

nlohmann::json tree_node_to_mcp_json(const TreeNode& node) {
  nlohmann::json j = nlohmann::json::object();
  // Files return inside this branch, so node.folder() below is reached only when as_file gave
  // null.
  if (const FileEntry* f = node.as_file()) {
    j["kind"] = "file";
    j["name"] = std::string(f->name());
    j["path"] = std::string(f->path());
    j["sizeBytes"] = f->size;
    j["sizeOnDiskBytes"] = f->allocated_size;
    j["onlineOnly"] = f->cloud_only;
    j["category"] = file_category_name(f->category);
    j["modified"] = or_null(f->modified());
    j["created"] = or_null(f->created());
    return j;
  }
  const FolderEntry& d = node.folder();
  j["kind"] = "folder";
  j["name"] = std::string(d.name());
  j["path"] = std::string(d.path());
  j["sizeBytes"] = d.total_size;
  j["sizeOnDiskBytes"] = d.allocated_size;
  // A folder can mix online-only and local files, so it reports a byte total where a file has a
  // yes/no flag.
  j["onlineOnlyBytes"] = d.cloud_only_size;
  j["fileCount"] = d.file_count;
  j["modified"] = or_null(d.modified());
  return j;
}

std::optional<nlohmann::json> scanned_drive_to_mcp_json(std::string_view key, const ScanCache& cache) {
  const auto it = cache.find(std::string(key));
  // A key may be present with a null scan; the second test keeps the dereference below valid and
  // treats such a drive as not scanned.
  if (it == cache.end() || !it->second) return std::nullopt;
  const ScanResult& scan = *it->second;
  nlohmann::json j = nlohmann::json::object();
  j["drive"] = it->first;
  j["scannedBytes"] = scan.root.total_size;
  j["sizeOnDiskBytes"] = scan.root.allocated_size;
  j["onlineOnlyBytes"] = scan.root.cloud_only_size;
  j["sizeOnDiskMeasured"] = scan.size_on_disk_measured;
  j["fileCount"] = scan.root.file_count;
  j["folderCount"] = scan.root.subfolder_count;
  j["unreadablePaths"] = static_cast<uint64_t>(scan.errors.size());
  return j;
}

std::vector<nlohmann::json> drives_to_status_json(std::vector<DriveInfo> drives) {
  std::vector<nlohmann::json> out;
  out.reserve(drives.size());
  // The list was taken by value, so its strings can be moved out; the loop variable must stay
  // non-const for that.
  for (DriveInfo& d : drives) {
    nlohmann::json j = nlohmann::json::object();
    j["letter"] = std::move(d.letter);
    j["name"] = std::move(d.name);
    j["totalBytes"] = d.total_bytes;
    j["freeBytes"] = d.free_bytes;
    j["usedBytes"] = d.used_bytes;
    out.push_back(std::move(j));
  }
  return out;
}

std::vector<nlohmann::json> files_to_tool_nodes(std::vector<FileEntry> files) {
  std::vector<nlohmann::json> out;
  out.reserve(files.size());
  // The temporary node lives until the end of this statement, and the JSON holds its own copies of
  // the strings by then.
  for (FileEntry& f : files) out.push_back(tree_node_to_mcp_json(TreeNode(std::move(f))));
  return out;
}

std::vector<nlohmann::json> scanned_drives_to_json(std::vector<const std::string*> keys, const ScanCache& cache) {
  std::vector<nlohmann::json> out;
  out.reserve(keys.size());
  // Every pointer in keys must be non-null and still valid. The result can be shorter than keys,
  // so positions in the two do not correspond.
  for (const std::string* key : keys)
    if (auto j = scanned_drive_to_mcp_json(*key, cache)) out.push_back(std::move(*j));
  return out;
}

}  // namespace quillvane::mcp
