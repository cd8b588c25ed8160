#include "scanner/collect.hpp"

#include <iterator>

namespace quillvane::scanner {

std::vector<FileEntry> collect_size_candidates(SizeBuckets buckets) {
  size_t count = 0;
  for (const auto& [size, files] : buckets)
    if (files.size() >= 2) count += files.size();
  std::vector<FileEntry> out;
  out.reserve(count);
  for (auto& [size, files] : buckets)
    if (files.size() >= 2) std::move(files.begin(), files.end(), std::back_inserter(out));
  return out;
}

std::optional<DuplicateGroup> next_duplicate_group(ContentBuckets::iterator& it, ContentBuckets::iterator end) {
  for (; it != end; ++it) {
    std::vector<FileEntry>& files = it->second;
    if (files.size() < 2) continue;
    DuplicateGroup g;
    g.size = it->first.size;
    g.wasted = g.size * (files.size() - 1);
    g.files = std::move(files);
    ++it;
    return g;
  }
  return std::nullopt;
}

std::vector<DuplicateGroup> collect_duplicate_groups(ContentBuckets buckets) {
  std::vector<DuplicateGroup> out;
  auto it = buckets.begin();
  while (auto g = next_duplicate_group(it, buckets.end())) out.push_back(std::move(*g));
  return out;
}

std::vector<DuplicateGroup> take_groups(std::vector<DuplicateGroup> groups, size_t n) {
  if (groups.size() > n) groups.resize(n);
  return groups;
}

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
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace quillvane::scanner
