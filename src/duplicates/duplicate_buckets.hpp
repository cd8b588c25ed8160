#pragma once
// The buckets of the duplicate finder and the steps that turn them into
// candidates and groups. Pure; no lock; any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/records.hpp"

namespace quillvane::duplicates {

// The duplicate finder's buckets: files of one recorded size, and files of
// one size and content digest, each list in the order the walk met them.
using SizeBuckets = std::unordered_map<uint64_t, std::vector<records::FileEntry>>;
struct ContentKey {
  uint64_t size = 0;
  std::string digest;
  friend bool operator==(const ContentKey&, const ContentKey&) = default;
};
struct ContentKeyHash {
  size_t operator()(const ContentKey& k) const noexcept {
    return std::hash<std::string>{}(k.digest) ^ (std::hash<uint64_t>{}(k.size) * 0x9e3779b97f4a7c15ull);
  }
};
using ContentBuckets = std::unordered_map<ContentKey, std::vector<records::FileEntry>, ContentKeyHash>;

// Every file of the buckets holding two or more, moved out, bucket by bucket.
std::vector<records::FileEntry> collect_size_candidates(SizeBuckets buckets);
// The next bucket from `it` on holding two or more files, its files moved
// into a group; smaller buckets are passed over. None at `end`.
std::optional<records::DuplicateGroup> next_duplicate_group(ContentBuckets::iterator& it, ContentBuckets::iterator end);
// One group per bucket of two or more files, in the map's order.
std::vector<records::DuplicateGroup> collect_duplicate_groups(ContentBuckets buckets);

}  // namespace quillvane::duplicates
