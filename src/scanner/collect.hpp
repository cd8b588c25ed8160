#pragma once
// Small collection steps over scan records shared by the duplicate finder
// and the assistant tools. None takes a lock; results that refer into the
// cache are used only while the caller holds the cache lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "scanner/cache.hpp"

namespace quillvane::scanner {

// The duplicate finder's buckets: files of one recorded size, and files of
// one size and content digest, each list in the order the walk met them.
using SizeBuckets = std::unordered_map<uint64_t, std::vector<records::FileEntry>>;
struct ContentKey {
  uint64_t size = 0;
  std::string digest;
  friend bool operator==(const ContentKey&, const ContentKey&) = default;
};
struct ContentKeyHash {
  size_t operator()(const ContentKey& k) const noexcept {
    return std::hash<std::string>{}(k.digest) ^ (std::hash<uint64_t>{}(k.size) * 0x9e3779b97f4a7c15ull);
  }
};
using ContentBuckets = std::unordered_map<ContentKey, std::vector<records::FileEntry>, ContentKeyHash>;

// Every file of the buckets holding two or more, moved out, bucket by bucket.
std::vector<records::FileEntry> collect_size_candidates(SizeBuckets buckets);
// The next bucket from `it` on holding two or more files, its files moved
// into a group; smaller buckets are passed over. None at `end`.
std::optional<records::DuplicateGroup> next_duplicate_group(ContentBuckets::iterator& it, ContentBuckets::iterator end);
// One group per bucket of two or more files, in the map's order.
std::vector<records::DuplicateGroup> collect_duplicate_groups(ContentBuckets buckets);

std::vector<records::DuplicateGroup> take_groups(std::vector<records::DuplicateGroup> groups, size_t n);
std::vector<std::string> collect_string_args(const nlohmann::json& array);
std::vector<const std::string*> collect_cached_scans(const ScanCache& cache);
std::vector<const records::TreeNode*> collect_child_refs(const std::vector<records::TreeNode>& children);

// JSON values for the assistant tools; objects keep their keys in byte order.
// A file or folder as a tool node: a folder alone, never its children.
nlohmann::json tree_node_to_mcp_json(const records::TreeNode& node);
// The totals of the drive's cached scan; none when nothing is cached for it.
std::optional<nlohmann::json> scanned_drive_to_mcp_json(std::string_view key, const ScanCache& cache);
// Letter, name and the three byte counts of each drive, in list order.
std::vector<nlohmann::json> drives_to_status_json(std::vector<records::DriveInfo> drives);
std::vector<nlohmann::json> files_to_tool_nodes(std::vector<records::FileEntry> files);
// One entry per key that has a cached scan, in the order of the keys.
std::vector<nlohmann::json> scanned_drives_to_json(std::vector<const std::string*> keys, const ScanCache& cache);

}  // namespace quillvane::scanner
