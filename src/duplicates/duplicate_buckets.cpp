/*
 * Filters hash buckets down to those with at least two files and moves their entries out, either
 * as one flat list or as groups with their wasted bytes.
 */
#include "duplicates/duplicate_buckets.hpp"

#include <iterator>

namespace quillvane::duplicates {

using records::DuplicateGroup;
using records::FileEntry;

std::vector<FileEntry> collect_size_candidates(SizeBuckets buckets) {
  size_t count = 0;
  // Buckets of 1, 2 and 3 files give 5, so the moves below never reallocate.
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
    // Three files of 100 bytes waste 200, as one copy stays. This must precede the move, which
    // empties files.
    g.wasted = g.size * (files.size() - 1);
    g.files = std::move(files);
    // The return skips the loop's own increment, so step past the emptied bucket here for the next
    // call.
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

}  // namespace quillvane::duplicates
