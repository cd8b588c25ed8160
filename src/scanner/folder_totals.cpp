/*
 * Adds up the direct children of a folder and writes such sums into a folder.
 */
#include "scanner/folder_totals.hpp"

namespace quillvane::scanner {

using records::FolderEntry;
using records::TreeNode;

// Does not descend: subfolders must already carry their own totals. An empty list gives zeros.
ChildTotals sum_children(const std::vector<TreeNode>& children) {
  ChildTotals t;
  for (const TreeNode& child : children) add_child(t, child);
  return t;
}

void set_totals(FolderEntry& folder, const ChildTotals& totals) {
  folder.total_size = totals.total_size;
  folder.file_count = totals.file_count;
  folder.subfolder_count = totals.subfolder_count;
  folder.allocated_size = totals.allocated_size;
  folder.cloud_only_size = totals.cloud_only_size;
}

}  // namespace quillvane::scanner
