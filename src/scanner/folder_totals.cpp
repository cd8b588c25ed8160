#include "scanner/folder_totals.hpp"

namespace quillvane::scanner {

using records::FileEntry;
using records::FolderEntry;
using records::TreeNode;

ChildTotals sum_children(const std::vector<TreeNode>& children) {
  ChildTotals t;
  for (const TreeNode& child : children) {
    std::optional<int64_t> modified;
    if (const FileEntry* f = child.as_file()) {
      t.total_size += f->size;
      t.file_count += 1;
      t.allocated_size += f->allocated_size;
      if (f->cloud_only) t.cloud_only_size += f->size;
      modified = f->modified();
    } else {
      const FolderEntry& d = *child.as_folder();
      t.total_size += d.total_size;
      t.file_count += d.file_count;
      t.subfolder_count += 1 + d.subfolder_count;
      t.allocated_size += d.allocated_size;
      t.cloud_only_size += d.cloud_only_size;
      modified = d.modified();
    }
    if (modified && (!t.newest_modified || *modified > *t.newest_modified)) t.newest_modified = modified;
  }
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
