#pragma once
// What a finished scan adds to its tree: the largest files and the totals
// per category, gathered in one depth-first pass. Pure; any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/records.hpp"

namespace quillvane::scanner {

inline constexpr size_t kLargestFilesLimit = 100;

struct CategorySum {
  uint64_t total_size = 0;
  uint64_t file_count = 0;
  uint64_t allocated_size = 0;
};
using CategorySums = std::array<CategorySum, records::kCategoryCount>;  // indexed by category value

// One CategoryTotal per category with at least one file, in value order.
std::vector<records::CategoryTotal> collect_category_totals(const CategorySums& sums);

// A file held by the largest-files selection; `admission` counts the files
// admitted before it.
struct HeldFile {
  uint64_t size = 0;
  uint64_t admission = 0;
  records::FileEntry file;
};

// Keeps the `limit` largest files offered, as a min-heap by (size,
// admission): once full, a file gets in only when strictly larger than the
// smallest held, which it replaces (the earliest admitted among the
// smallest). Only admitted files are copied.
class LargestFilesSelection {
 public:
  explicit LargestFilesSelection(size_t limit = kLargestFilesLimit) : limit_(limit) {}
  void offer(const records::FileEntry& file);
  // The held files in the heap's own array order.
  const std::vector<HeldFile>& held() const { return heap_; }
  std::vector<HeldFile> take() { return std::move(heap_); }

 private:
  size_t limit_;
  uint64_t admitted_ = 0;
  std::vector<HeldFile> heap_;
};

// Indices into `held`, by size, largest first; a stable sort.
std::vector<size_t> sort_largest_indices(const std::vector<HeldFile>& held);
// The held files in the order of `order`, moved out of `held`.
std::vector<records::FileEntry> collect_largest_files(std::vector<HeldFile>& held, const std::vector<size_t>& order);

struct TreeTotals {
  std::vector<records::FileEntry> largest_files;        // largest first, at most the limit
  std::vector<records::CategoryTotal> category_totals;  // category value order
};

// Goes over the tree once, depth first with a stack, children in stored order.
// A tree of `parallel_from` entries or more is gone over in parts on the work
// pool, with the very same result.
inline constexpr uint64_t kParallelTotalsFrom = 50000;
TreeTotals collect_tree_totals(const records::FolderEntry& root, size_t largest_limit = kLargestFilesLimit,
                               uint64_t parallel_from = kParallelTotalsFrom);

}  // namespace quillvane::scanner
