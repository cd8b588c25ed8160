#pragma once
// A folder's totals as its children give them: the walk totals each folder
// it finishes with these, and a prune each folder it went through, so the
// two never count a folder differently. Pure; any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "records/records.hpp"

namespace quillvane::scanner {

struct ChildTotals {
  uint64_t total_size = 0;
  uint64_t file_count = 0;
  uint64_t subfolder_count = 0;
  uint64_t allocated_size = 0;
  uint64_t cloud_only_size = 0;
  std::optional<int64_t> newest_modified;  // of the children that have a time
};

// A file counts its sizes and itself (its size as online-only when it is);
// a subfolder its totals and itself. Inline: the walk adds every child.
inline void add_child(ChildTotals& t, const records::TreeNode& child) {
  std::optional<int64_t> modified;
  if (const records::FileEntry* f = child.as_file()) {
    t.total_size += f->size;
    t.file_count += 1;
    t.allocated_size += f->allocated_size;
    if (f->cloud_only) t.cloud_only_size += f->size;
    modified = f->modified();
  } else {
    const records::FolderEntry& d = *child.as_folder();
    t.total_size += d.total_size;
    t.file_count += d.file_count;
    t.subfolder_count += 1 + d.subfolder_count;
    t.allocated_size += d.allocated_size;
    t.cloud_only_size += d.cloud_only_size;
    modified = d.modified();
  }
  if (modified && (!t.newest_modified || *modified > *t.newest_modified)) t.newest_modified = modified;
}

ChildTotals sum_children(const std::vector<records::TreeNode>& children);

// Puts the five counts into the folder; its time stays as it is.
void set_totals(records::FolderEntry& folder, const ChildTotals& totals);

}  // namespace quillvane::scanner
