/*
 * Sorts scan records in place, sizes from largest to smallest and strings in ascending byte order.
 * The general forms use std::stable_sort and the insertion forms share one template. Both keep
 * equal elements in their given order, so paired forms agree only while their comparisons stay the
 * same and strict.
 */
#include "scanner/orderings.hpp"

#include <algorithm>

namespace quillvane::scanner {

using records::CategoryTotal;
using records::DuplicateGroup;
using records::TreeNode;
namespace {
// The first sorted_prefix elements must already be in order; they are not checked. With sizes 9,
// 5, 2, 7 and a prefix of 3, the 7 passes 2 and 5 and stops at 9.
template <class T, class Before>
void insertion_sort(std::vector<T>& v, size_t sorted_prefix, Before before) {
  // A prefix of 0 is treated as 1, since one element is in order by itself; a prefix of the whole
  // length changes nothing.
  for (size_t i = std::max<size_t>(sorted_prefix, 1); i < v.size(); ++i) {
    T item = std::move(v[i]);
    size_t j = i;
    // Stops at the first element the item does not strictly precede.
    while (j > 0 && before(item, v[j - 1])) {
      v[j] = std::move(v[j - 1]);
      --j;
    }
    v[j] = std::move(item);
  }
}

uint64_t size_key(const TreeNode* n, bool by_allocated) {
  return by_allocated ? n->node_allocated_size() : n->node_size();
}
}  // namespace

void sort_duplicate_groups(std::vector<DuplicateGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(),
                   [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.wasted > b.wasted; });
}

void sort_report_rows(std::vector<CategoryTotal>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CategoryTotal& a, const CategoryTotal& b) { return a.total_size > b.total_size; });
}

void insertion_sort_report_rows(std::vector<CategoryTotal>& rows, size_t sorted_prefix) {
  insertion_sort(rows, sorted_prefix,
                 [](const CategoryTotal& a, const CategoryTotal& b) { return a.total_size > b.total_size; });
}

void sort_scans_by_letter(std::vector<const std::string*>& keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
}

void insertion_sort_scans_by_letter(std::vector<const std::string*>& keys, size_t sorted_prefix) {
  insertion_sort(keys, sorted_prefix, [](const std::string* a, const std::string* b) { return *a < *b; });
}

// Only the pointers move, and none may be null, as size_key reads through each.
void sort_node_refs_by_size(std::vector<const TreeNode*>& nodes, bool by_allocated) {
  std::stable_sort(nodes.begin(), nodes.end(), [by_allocated](const TreeNode* a, const TreeNode* b) {
    return size_key(a, by_allocated) > size_key(b, by_allocated);
  });
}

void insertion_sort_node_refs_by_size(std::vector<const TreeNode*>& nodes, bool by_allocated, size_t sorted_prefix) {
  insertion_sort(nodes, sorted_prefix, [by_allocated](const TreeNode* a, const TreeNode* b) {
    return size_key(a, by_allocated) > size_key(b, by_allocated);
  });
}

// Moves the nodes themselves, so a pointer to a child taken earlier may afterwards show another
// child.
void sort_children_by_size(std::vector<TreeNode>& children) {
  std::stable_sort(children.begin(), children.end(),
                   [](const TreeNode& a, const TreeNode& b) { return a.node_size() > b.node_size(); });
}

}  // namespace quillvane::scanner
