#include "scanner/scan_totals.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace quillvane::scanner {

using records::CategoryTotal;
using records::FileCategory;
using records::FileEntry;
using records::FolderEntry;
using records::TreeNode;
namespace {

// Heap order with the smallest (size, admission) on top.
bool larger_key(const HeldFile& a, const HeldFile& b) {
  return a.size != b.size ? a.size > b.size : a.admission > b.admission;
}

}  // namespace

std::vector<CategoryTotal> collect_category_totals(const CategorySums& sums) {
  std::vector<CategoryTotal> out;
  for (size_t i = 0; i < sums.size(); ++i) {
    const CategorySum& s = sums[i];
    if (s.file_count == 0) continue;
    out.push_back(CategoryTotal{static_cast<FileCategory>(i), s.total_size, s.file_count, s.allocated_size});
  }
  return out;
}

void LargestFilesSelection::offer(const FileEntry& file) {
  if (limit_ == 0) return;
  if (heap_.size() < limit_) {
    heap_.push_back(HeldFile{file.size, admitted_++, file});
    std::push_heap(heap_.begin(), heap_.end(), larger_key);
    return;
  }
  if (file.size <= heap_.front().size) return;
  std::pop_heap(heap_.begin(), heap_.end(), larger_key);
  heap_.back() = HeldFile{file.size, admitted_++, file};
  std::push_heap(heap_.begin(), heap_.end(), larger_key);
}

std::vector<size_t> sort_largest_indices(const std::vector<HeldFile>& held) {
  std::vector<size_t> order(held.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return held[a].size > held[b].size; });
  return order;
}

std::vector<FileEntry> collect_largest_files(std::vector<HeldFile>& held, const std::vector<size_t>& order) {
  std::vector<FileEntry> out;
  out.reserve(order.size());
  for (const size_t i : order) out.push_back(std::move(held[i].file));
  return out;
}

TreeTotals collect_tree_totals(const FolderEntry& root, size_t largest_limit) {
  CategorySums sums{};
  LargestFilesSelection largest(largest_limit);
  std::vector<const FolderEntry*> stack{&root};
  while (!stack.empty()) {
    const FolderEntry* folder = stack.back();
    stack.pop_back();
    for (const TreeNode& child : folder->children) {
      if (const FolderEntry* sub = child.as_folder()) {
        stack.push_back(sub);
        continue;
      }
      const FileEntry& f = child.file();
      CategorySum& sum = sums[static_cast<size_t>(f.category)];
      sum.total_size += f.size;
      sum.file_count += 1;
      sum.allocated_size += f.allocated_size;
      largest.offer(f);
    }
  }
  std::vector<HeldFile> held = largest.take();
  const std::vector<size_t> order = sort_largest_indices(held);
  return TreeTotals{collect_largest_files(held, order), collect_category_totals(sums)};
}

}  // namespace quillvane::scanner
