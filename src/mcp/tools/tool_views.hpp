#pragma once
// What the assistant tools take from the scan cache: references to cached
// scans and children, the first groups of a report, and the tools' JSON
// views of files, folders and drives. None takes a lock; results that refer
// into the cache are used only while the caller holds the cache lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "scanner/cache.hpp"

namespace quillvane::mcp {

// The first `n` groups.
std::vector<records::DuplicateGroup> take_groups(std::vector<records::DuplicateGroup> groups, size_t n);
std::vector<const std::string*> collect_cached_scans(const scanner::ScanCache& cache);
std::vector<const records::TreeNode*> collect_child_refs(const std::vector<records::TreeNode>& children);

// JSON values for the assistant tools; objects keep their keys in byte order.
// A file or folder as a tool node: a folder alone, never its children.
nlohmann::json tree_node_to_mcp_json(const records::TreeNode& node);
// The totals of the drive's cached scan; none when nothing is cached for it.
std::optional<nlohmann::json> scanned_drive_to_mcp_json(std::string_view key, const scanner::ScanCache& cache);
// Letter, name and the byte counts of each drive, in list order.
std::vector<nlohmann::json> drives_to_status_json(std::vector<records::DriveInfo> drives);
std::vector<nlohmann::json> files_to_tool_nodes(std::vector<records::FileEntry> files);
// One entry per key that has a cached scan, in the order of the keys.
std::vector<nlohmann::json> scanned_drives_to_json(std::vector<const std::string*> keys,
                                                   const scanner::ScanCache& cache);

}  // namespace quillvane::mcp
