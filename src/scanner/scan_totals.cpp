#include "scanner/scan_totals.hpp"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <functional>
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

namespace {

// A stretch of the depth-first pass: one folder's own files, or a whole
// subtree. The pass visits a folder's files, then its subfolders' subtrees
// last listed first (a stack), so a subtree splits into its files and its
// subfolders' subtrees in that order.
struct Stretch {
  Stretch(const FolderEntry* folder_, bool whole_) : folder(folder_), whole(whole_) {}
  const FolderEntry* folder;
  bool whole;
  // What the stretch gives on its own: the files a selection fed with it
  // alone would admit, in the pass's order, and its category sums.
  std::vector<const FileEntry*> candidates;
  CategorySums sums{};
};

uint64_t entries_below(const FolderEntry& folder) { return folder.file_count + folder.subfolder_count; }

// The stretches of the whole pass, in its order, with the largest subtrees
// split until there are enough for every thread. A folder of very many
// subfolders stays whole: its split would make a stretch of each.
std::vector<Stretch> split_pass(const FolderEntry& root, size_t wanted, uint64_t smallest) {
  std::vector<Stretch> out{Stretch(&root, true)};
  const auto splits = [&](const Stretch& s) {
    return s.whole && entries_below(*s.folder) > smallest && s.folder->subfolder_count > 0 &&
           s.folder->children.size() <= 16 * wanted;
  };
  while (out.size() < wanted) {
    size_t at = out.size();
    for (size_t i = 0; i < out.size(); ++i)
      if (splits(out[i]) && (at == out.size() || entries_below(*out[i].folder) > entries_below(*out[at].folder)))
        at = i;
    if (at == out.size()) break;
    const FolderEntry& folder = *out[at].folder;
    std::vector<Stretch> parts{Stretch(&folder, false)};
    for (auto it = folder.children.rbegin(); it != folder.children.rend(); ++it)
      if (const FolderEntry* sub = it->as_folder()) parts.push_back(Stretch(sub, true));
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(parts.begin()),
               std::make_move_iterator(parts.end()));
  }
  return out;
}

// Fills a stretch's candidates and sums. A file the whole pass admits is a
// candidate of its stretch: when the pass admits it, the pass's selection
// is either not full, or its smallest is below the file, and a selection
// fed with fewer files holds no larger smallest than that.
void run_stretch(Stretch& stretch, size_t limit) {
  std::vector<uint64_t> held;  // a min-heap of the admitted sizes
  const auto take = [&](const FileEntry& f) {
    CategorySum& sum = stretch.sums[static_cast<size_t>(f.category)];
    sum.total_size += f.size;
    sum.file_count += 1;
    sum.allocated_size += f.allocated_size;
    if (limit == 0) return;
    if (held.size() < limit) {
      held.push_back(f.size);
      std::push_heap(held.begin(), held.end(), std::greater<>());
    } else if (f.size > held.front()) {
      std::pop_heap(held.begin(), held.end(), std::greater<>());
      held.back() = f.size;
      std::push_heap(held.begin(), held.end(), std::greater<>());
    } else {
      return;
    }
    stretch.candidates.push_back(&f);
  };
  if (!stretch.whole) {
    for (const TreeNode& child : stretch.folder->children)
      if (const FileEntry* f = child.as_file()) take(*f);
    return;
  }
  std::vector<const FolderEntry*> stack{stretch.folder};
  while (!stack.empty()) {
    const FolderEntry* folder = stack.back();
    stack.pop_back();
    for (const TreeNode& child : folder->children) {
      if (const FolderEntry* sub = child.as_folder()) {
        stack.push_back(sub);
        continue;
      }
      take(child.file());
    }
  }
}

}  // namespace

TreeTotals collect_tree_totals(const FolderEntry& root, size_t largest_limit, uint64_t parallel_from) {
  // A large tree is gone over in stretches on the work pool, and the
  // selection is then fed their candidates in the pass's order: the same
  // admissions, in the same order, as one pass over every file makes.
  std::vector<Stretch> stretches{Stretch(&root, true)};
  if (entries_below(root) >= parallel_from) {
    stretches = split_pass(root, 64, 4096);
    oneapi::tbb::parallel_for(size_t{0}, stretches.size(), [&](size_t i) { run_stretch(stretches[i], largest_limit); });
  } else {
    run_stretch(stretches.front(), largest_limit);
  }
  CategorySums sums{};
  LargestFilesSelection largest(largest_limit);
  for (const Stretch& stretch : stretches) {
    for (const FileEntry* f : stretch.candidates) largest.offer(*f);
    for (size_t c = 0; c < sums.size(); ++c) {
      sums[c].total_size += stretch.sums[c].total_size;
      sums[c].file_count += stretch.sums[c].file_count;
      sums[c].allocated_size += stretch.sums[c].allocated_size;
    }
  }
  std::vector<HeldFile> held = largest.take();
  const std::vector<size_t> order = sort_largest_indices(held);
  return TreeTotals{collect_largest_files(held, order), collect_category_totals(sums)};
}

}  // namespace quillvane::scanner
