/*
 * Cuts, filters or splits a list in one pass, keeping the input's order; where pointers or views
 * are returned, they refer into the argument, which must outlive them.
 */
#include "scanner/collect.hpp"

namespace quillvane::scanner {

std::vector<DuplicateGroup> take_groups(std::vector<DuplicateGroup> groups, size_t n) {
  // Only ever shortens: with n at or above the size the list stays whole.
  if (groups.size() > n) groups.resize(n);
  return groups;
}

// Anything but an array gives an empty list, and other items are dropped: ["a", 1, "b"] gives "a"
// and "b".
std::vector<std::string> collect_string_args(const nlohmann::json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& item : array)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::vector<const std::string*> collect_cached_scans(const ScanCache& cache) {
  std::vector<const std::string*> out;
  out.reserve(cache.size());
  for (const auto& [key, scan] : cache) out.push_back(&key);
  return out;
}

std::vector<const TreeNode*> collect_child_refs(const std::vector<TreeNode>& children) {
  std::vector<const TreeNode*> out;
  out.reserve(children.size());
  for (const TreeNode& c : children) out.push_back(&c);
  return out;
}

std::vector<std::string_view> split_path_components(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // After the last part, start becomes size + 1 and ends the loop. Empty parts are skipped, so
  // "/a//b" gives "a" and "b".
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace quillvane::scanner
