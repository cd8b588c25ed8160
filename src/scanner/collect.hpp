#pragma once
// Small collection steps over scan records shared by the duplicate finder
// and the assistant tools. None takes a lock; results that refer into the
// cache are used only while the caller holds the cache lock.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "scanner/cache.hpp"

namespace quillvane::scanner {

std::vector<DuplicateGroup> take_groups(std::vector<DuplicateGroup> groups, size_t n);
std::vector<std::string> collect_string_args(const nlohmann::json& array);
std::vector<const std::string*> collect_cached_scans(const ScanCache& cache);
std::vector<const TreeNode*> collect_child_refs(const std::vector<TreeNode>& children);
std::vector<std::string_view> split_path_components(std::string_view text, char separator);

// JSON values for the assistant tools; objects keep their keys in byte order.
// A file or folder as a tool node: a folder alone, never its children.
nlohmann::json tree_node_to_mcp_json(const TreeNode& node);
// The totals of the drive's cached scan; none when nothing is cached for it.
std::optional<nlohmann::json> scanned_drive_to_mcp_json(std::string_view key, const ScanCache& cache);
// Letter, name and the three byte counts of each drive, in list order.
std::vector<nlohmann::json> drives_to_status_json(std::vector<DriveInfo> drives);
std::vector<nlohmann::json> files_to_tool_nodes(std::vector<FileEntry> files);
// One entry per key that has a cached scan, in the order of the keys.
std::vector<nlohmann::json> scanned_drives_to_json(std::vector<const std::string*> keys, const ScanCache& cache);

}  // namespace quillvane::scanner
