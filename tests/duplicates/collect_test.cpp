// The finder's steps over its buckets.
#include <gtest/gtest.h>

#include <algorithm>

#include "duplicates/duplicate_buckets.hpp"
#include "scanner/filters.hpp"

using namespace quillvane::records;
using namespace quillvane::scanner;
using namespace quillvane::duplicates;

namespace {
// The path is the name placed directly under C:/, so entries with different names are different
// files.
FileEntry f(const std::string& name, uint64_t size) { return make_file_entry("C:/" + name, name, size); }

std::vector<std::string> names(const std::vector<FileEntry>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.emplace_back(file.name());
  return out;
}
}  // namespace

TEST(DuplicateBuckets, SizeCandidatesKeepBucketsOfTwoOrMoreInTheirOrder) {
  SizeBuckets buckets;
  // Only sizes 10 and 40 have two or more files, so 3 + 2 = 5 candidates are expected. The single
  // file and the empty bucket add nothing.
  buckets[10] = {f("a", 10), f("b", 10), f("c", 10)};
  buckets[20] = {f("lonely", 20)};
  buckets[30] = {};
  buckets[40] = {f("d", 40), f("e", 40)};
  const auto out = collect_size_candidates(std::move(buckets));
  auto got = names(out);
  ASSERT_EQ(got.size(), 5u);
  // Buckets come in the map's order, each bucket's files in their own.
  const auto a = std::find(got.begin(), got.end(), "a") - got.begin();
  const auto d = std::find(got.begin(), got.end(), "d") - got.begin();
  // Each bucket is found by its first file and compared as a slice, so the test does not fix which
  // bucket comes first.
  EXPECT_EQ(std::vector<std::string>(got.begin() + a, got.begin() + a + 3), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(std::vector<std::string>(got.begin() + d, got.begin() + d + 2), (std::vector<std::string>{"d", "e"}));
  EXPECT_TRUE(collect_size_candidates({}).empty());
}

TEST(DuplicateBuckets, GroupsFromContentBuckets) {
  ContentBuckets buckets;
  // Two keys share the size 100 but differ in text, so equal size alone does not join their files.
  buckets[{100, "aa"}] = {f("x1", 100), f("x2", 100), f("x3", 100)};
  buckets[{100, "bb"}] = {f("single", 100)};
  buckets[{0, "e3"}] = {f("e1", 0), f("e2", 0)};
  buckets[{5, "cc"}] = {};

  auto it = buckets.begin();
  std::vector<DuplicateGroup> stepped;
  while (auto g = next_duplicate_group(it, buckets.end())) stepped.push_back(std::move(*g));
  // The iterator is taken by reference and moved past buckets that give no group. Calling again at
  // the end yields nothing.
  EXPECT_EQ(it, buckets.end());
  EXPECT_FALSE(next_duplicate_group(it, buckets.end()));
  ASSERT_EQ(stepped.size(), 2u);

  // Sorted by size so that the checks do not depend on the map's order.
  std::sort(stepped.begin(), stepped.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
  EXPECT_EQ(stepped[0].size, 100u);
  // One copy is not counted as waste: 100 * (3 - 1) = 200.
  EXPECT_EQ(stepped[0].wasted, 200u);
  EXPECT_EQ(names(stepped[0].files), (std::vector<std::string>{"x1", "x2", "x3"}));
  // Empty files do form a group, though it wastes 0 * (2 - 1) = 0 bytes.
  EXPECT_EQ(stepped[1].size, 0u);
  EXPECT_EQ(stepped[1].wasted, 0u);
  EXPECT_EQ(names(stepped[1].files), (std::vector<std::string>{"e1", "e2"}));

  ContentBuckets again;
  again[{7, "dd"}] = {f("p", 7), f("q", 7)};
  again[{8, "ee"}] = {f("r", 8)};
  const auto groups = collect_duplicate_groups(std::move(again));
  ASSERT_EQ(groups.size(), 1u);
  // The second 7 is the waste, 7 * (2 - 1). The lone file of size 8 makes no group.
  EXPECT_EQ(groups[0], (DuplicateGroup{7, 7, {f("p", 7), f("q", 7)}}));
}
