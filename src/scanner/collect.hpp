#pragma once
// Small collection steps over scan records shared by the duplicate finder
// and the assistant tools. None takes a lock; results that refer into the
// cache are used only while the caller holds the cache lock.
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

}  // namespace quillvane::scanner
