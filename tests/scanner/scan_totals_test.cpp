/*
 * Checks how the totals of a scanned tree are made: the list of largest files and the sums per
 * category. The tests build trees of folder records in memory, or fill a selection or the category
 * sums by hand, and compare what comes out, ties included. The test over generated trees goes over
 * each tree twice, undivided and in parts, and takes the undivided answer as the measure for the
 * other.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "scanner/filters.hpp"
#include "scanner/scan_totals.hpp"
#include "support/random.hpp"

using namespace quillvane::records;
using namespace quillvane::scanner;

namespace {

FileEntry file(const std::string& path, uint64_t size) {
  const std::string name = path.substr(path.rfind('/') + 1);
  FileEntry f = make_file_entry(path, name, size);
  // One byte more than the size, so that a mix-up of the two figures would show: 150 files of 10
  // bytes give 1500 and 1650.
  f.allocated_size = size + 1;
  return f;
}

std::vector<std::string> paths(const std::vector<FileEntry>& files) {
  std::vector<std::string> out;
  for (const FileEntry& f : files) out.emplace_back(f.path());
  return out;
}

TEST(ScanTotals, EqualSizesKeepTheFirstHundredVisited) {
  FolderEntry root = make_folder_entry("C:/", "C:/");
  for (int i = 0; i < 150; ++i) root.children.emplace_back(file("C:/f" + std::to_string(i) + ".txt", 10));
  const TreeTotals totals = collect_tree_totals(root);
  ASSERT_EQ(totals.largest_files.size(), 100u);
  std::set<std::string> held;
  for (const FileEntry& f : totals.largest_files) held.insert(std::string(f.path()));
  std::set<std::string> first;
  for (int i = 0; i < 100; ++i) first.insert("C:/f" + std::to_string(i) + ".txt");
  EXPECT_EQ(held, first);
  EXPECT_EQ(totals.category_totals, (std::vector<CategoryTotal>{{FileCategory::Document, 1500, 150, 1650}}));
}

TEST(ScanTotals, LargerFilesReplaceTheSmallestAndComeOutLargestFirst) {
  // Nested folders: the pass reaches every file whatever its depth.
  FolderEntry inner = make_folder_entry("C:/a/b", "b");
  inner.children.emplace_back(file("C:/a/b/huge.mp4", 1000));
  FolderEntry a = make_folder_entry("C:/a", "a");
  a.children.emplace_back(std::move(inner));
  a.children.emplace_back(file("C:/a/mid.txt", 50));
  FolderEntry root = make_folder_entry("C:/", "C:/");
  root.children.emplace_back(std::move(a));
  root.children.emplace_back(file("C:/small.txt", 5));
  root.children.emplace_back(file("C:/tiny.txt", 1));
  root.children.emplace_back(file("C:/other.txt", 4));

  const TreeTotals all = collect_tree_totals(root);
  EXPECT_EQ(paths(all.largest_files),
            (std::vector<std::string>{"C:/a/b/huge.mp4", "C:/a/mid.txt", "C:/small.txt", "C:/other.txt", "C:/tiny.txt"}));
  // Video comes before document, whatever the visiting order.
  EXPECT_EQ(all.category_totals, (std::vector<CategoryTotal>{{FileCategory::Video, 1000, 1, 1001},
                                                             {FileCategory::Document, 60, 4, 64}}));

  // The root's files are visited first; mid.txt then pushes out tiny.txt,
  // and huge.mp4 the smallest left, other.txt.
  const TreeTotals three = collect_tree_totals(root, 3);
  EXPECT_EQ(paths(three.largest_files), (std::vector<std::string>{"C:/a/b/huge.mp4", "C:/a/mid.txt", "C:/small.txt"}));
  EXPECT_TRUE(collect_tree_totals(make_folder_entry("C:/", "C:/")).largest_files.empty());
}

TEST(ScanTotals, SelectionReplacesTheEarliestAmongTheSmallest) {
  LargestFilesSelection sel(2);
  // Two places: first and small fill them, then second (5) beats the smallest, small (4). With
  // first and second both at 5, bigger (6) has two smallest to choose from and takes the place of
  // first, the one held longer.
  sel.offer(file("C:/first", 5));
  sel.offer(file("C:/small", 4));
  sel.offer(file("C:/second", 5));
  sel.offer(file("C:/same", 5));  // not larger: refused
  sel.offer(file("C:/bigger", 6));
  std::vector<HeldFile> held = sel.take();
  // The order is a separate list of indices into held, so held must not change between sorting and
  // collecting.
  const std::vector<size_t> order = sort_largest_indices(held);
  EXPECT_EQ(paths(collect_largest_files(held, order)), (std::vector<std::string>{"C:/bigger", "C:/second"}));
}

// A tree of nested folders whose files share a few sizes, so that most
// choices between them are ties, with the folder counts a walk sets.
FolderEntry tied_tree(const std::string& path, unsigned depth, quillvane::test::Random& random, size_t wide_at) {
  // For the top path "C:" rfind finds no slash, and npos + 1 wraps to 0, so the whole path becomes
  // the name.
  FolderEntry folder = make_folder_entry(path, path.substr(path.rfind('/') + 1));
  const size_t files = random.below(40);
  const char* kinds[] = {".txt", ".mp4", ".zip", ".png", ""};
  for (size_t i = 0; i < files; ++i) {
    // Eight multiples of 1000, now and then with 500000 added: at most 16 different sizes, however
    // many files the tree has.
    const uint64_t size = random.below(8) * 1000 + (random.one_in(97) ? 500000 : 0);
    folder.children.emplace_back(file(path + "/f" + std::to_string(i) + random.pick(kinds), size));
    folder.file_count += 1;
  }
  // depth counts down to 0 at the leaves, and that is tested first, so a wide_at of 0 never
  // matches. With depth 2 and wide_at 2 the root itself gets the 1100 subfolders; with 3 and 1 the
  // folders two levels below the root do.
  const size_t subfolders = depth == 0 ? 0 : depth == wide_at ? 1100 : 2 + random.below(5);
  for (size_t i = 0; i < subfolders; ++i) {
    FolderEntry sub = tied_tree(path + "/d" + std::to_string(i), depth - 1, random, wide_at);
    folder.file_count += sub.file_count;
    folder.subfolder_count += 1 + sub.subfolder_count;
    folder.children.emplace_back(std::move(sub));
  }
  return folder;
}

size_t files_at_least(const FolderEntry& folder, uint64_t size) {
  size_t n = 0;
  for (const TreeNode& child : folder.children)
    n += child.is_file() ? child.as_file()->size >= size : files_at_least(child.folder(), size);
  return n;
}

TEST(ScanTotals, ALargeTreeGoneOverInPartsGivesTheOnePassResult) {
  struct Case {
    unsigned depth;
    size_t wide_at;  // the level whose folders hold 1,100 subfolders; 0: none
    size_t limit;
  };
  for (const Case c : {Case{6, 0, 100}, Case{6, 0, 1}, Case{6, 0, 0}, Case{6, 0, 5000}, Case{2, 2, 100}, Case{3, 1, 100}}) {
    // The same seed for each case, so the first four cases share one tree and differ in the limit
    // alone.
    quillvane::test::Random random(7);
    const FolderEntry root = tied_tree("C:", c.depth, random, c.wide_at);
    ASSERT_GT(root.file_count, kParallelTotalsFrom) << c.depth;
    const TreeTotals one = collect_tree_totals(root, c.limit, UINT64_MAX);
    // The mix the parts must meet: the cut falls among files of one size.
    if (c.limit > 0 && c.limit < root.file_count) {
      // The list is sorted largest first, so its last file has the smallest size that got in. If
      // more files than the limit are at least that large, some of equal size were left out, and
      // the parts have to agree on which. A limit of 0 is excluded because back() needs a file.
      const uint64_t cut = one.largest_files.back().size;
      EXPECT_GT(files_at_least(root, cut), c.limit) << c.depth << " " << c.limit;
    }
    const TreeTotals parts = collect_tree_totals(root, c.limit, 0);
    EXPECT_EQ(one.largest_files.size(), std::min<size_t>(c.limit, root.file_count)) << c.depth << " " << c.limit;
    EXPECT_EQ(paths(parts.largest_files), paths(one.largest_files)) << c.depth << " " << c.limit;
    EXPECT_EQ(parts.category_totals, one.category_totals) << c.depth << " " << c.limit;
  }
}

TEST(ScanTotals, CategoriesWithoutFilesAreLeftOut) {
  CategorySums sums{};
  // Audio is filled second and has fewer bytes, yet comes out first: the result follows neither
  // the order of filling nor the size.
  sums[static_cast<size_t>(FileCategory::Other)] = {7, 1, 4096};
  sums[static_cast<size_t>(FileCategory::Audio)] = {3, 2, 8192};
  EXPECT_EQ(collect_category_totals(sums), (std::vector<CategoryTotal>{{FileCategory::Audio, 3, 2, 8192},
                                                                       {FileCategory::Other, 7, 1, 4096}}));
  EXPECT_TRUE(collect_category_totals(CategorySums{}).empty());
}

}  // namespace
