/*
 * Drives the scan cache end to end on small folder trees built by hand, with no real disk scan
 * behind them. Folder totals are recounted first, the scan is stored under a drive letter in a
 * ScannerState, and tests then read it back through the children, subtree, search and summary
 * calls, prune paths from it and compare the numbers. Each cache test makes its own state, so
 * nothing carries over between tests. The lock on scan_cache must be released before another cache
 * call on that state, since those calls take it too. The remaining tests cover drive letter
 * parsing, path containment, sort orders and folder lookup.
 */
#include <gtest/gtest.h>

#include "mcp/tools/tool_views.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "scanner/orderings.hpp"
#include "scanner/scan_totals.hpp"
#include "scanner/search.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;
using quillvane::mcp::collect_cached_scans;
using quillvane::mcp::collect_child_refs;
using quillvane::mcp::take_groups;

namespace {
FileEntry file(std::string path, uint64_t size, bool cloud = false) {
  // With no slash in the path, rfind gives npos and npos + 1 wraps to 0, so the whole path becomes
  // the name.
  const auto slash = path.rfind('/');
  FileEntry f = make_file_entry(path, path.substr(slash + 1), size);
  f.cloud_only = cloud;
  // Size on disk is kept apart from the logical size so that a mix-up shows: a 100 byte file takes
  // 200 on disk, a cloud-only one takes 0.
  f.allocated_size = cloud ? 0 : size + 100;
  return f;
}

// Totals recomputed from children, as the walk leaves them.
void total(FolderEntry& f) {
  // With no paths to remove, prune_folder takes nothing away and only recounts the totals from the
  // children.
  std::vector<std::string_view> none;
  prune_folder(f, none);
}

// C:/ { big.bin 500, docs/ { a.txt 100, b.pdf 50, deep/ { c.txt 10 } }, Users2/ {}, empty/ {} }
std::shared_ptr<ScanResult> sample_scan() {
  // Built from the innermost folder outwards, because each folder is moved into its parent and its
  // local variable must not be used after that.
  FolderEntry deep = make_folder_entry("C:/docs/deep", "deep");
  deep.children.emplace_back(file("C:/docs/deep/c.txt", 10));
  FolderEntry docs = make_folder_entry("C:/docs", "docs");
  docs.children.emplace_back(file("C:/docs/a.txt", 100));
  docs.children.emplace_back(file("C:/docs/b.pdf", 50, true));
  docs.children.emplace_back(std::move(deep));
  FolderEntry root = make_folder_entry("C:/", "C:/");
  root.children.emplace_back(file("C:/big.bin", 500));
  root.children.emplace_back(std::move(docs));
  root.children.emplace_back(make_folder_entry("C:/Users2", "Users2"));
  root.children.emplace_back(make_folder_entry("C:/empty", "empty"));
  auto scan = std::make_shared<ScanResult>();
  scan->root = std::move(root);
  // recount bottom-up
  std::vector<std::string_view> none;
  // After this the root holds 660 bytes in 4 files and 4 subfolders, with 910 on disk: 600 for
  // big.bin, 200 for a.txt, 110 for c.txt and 0 for the cloud-only b.pdf.
  prune_folder(scan->root, none);
  // The list and the category row below name big.bin alone although the tree has four files. A
  // test can therefore tell stored lists, with one entry, from lists rebuilt out of the tree.
  scan->largest_files.push_back(file("C:/big.bin", 500));
  scan->category_totals.push_back({FileCategory::Other, 500, 1, 600});
  scan->size_on_disk_measured = true;
  return scan;
}
}  // namespace

// The argument is trimmed, loses all its trailing colons and is upper-cased, and what remains must
// be exactly one byte. So "c:::" gives "C", while "C :" still has a space after its colon goes and
// is refused. The length counts after upper-casing: dotless i shrinks from two bytes to one and
// passes.
TEST(DriveKey, Rules) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"c", "C"},
      {"  C \t", "C"},
      {"C:", "C"},
      {"c:::", "C"},
      {"1", "1"},
      {"*", "*"},
      {"\xC4\xB1", "I"},  // dotless i upper-cases to one byte
      {"CD", std::nullopt},
      {"", std::nullopt},
      {":", std::nullopt},
      {"C :", std::nullopt},
      {"\xC3\x9F", std::nullopt},  // ß becomes SS
      {"cd:", std::nullopt},
  };
  for (const auto& [arg, key] : cases) {
    auto r = parse_drive_letter(arg);
    if (key) {
      ASSERT_TRUE(r.ok()) << arg;
      EXPECT_EQ(*r, *key);
    } else {
      ASSERT_FALSE(r.ok()) << arg;
      // The message quotes the argument as it was given, not in its trimmed or upper-cased form.
      EXPECT_EQ(r.error(), "Invalid drive letter: " + arg);
    }
  }
}

// The cuts keep every field of a header: a folder whose children are all
// files, cut one level down, and a scan of such a root, summed up, are
// their own copies.
TEST(Cache, CutsKeepEveryHeaderField) {
  FolderEntry root = make_folder_entry("C:/", "C:/");
  root.children.emplace_back(file("C:/a.txt", 10));
  root.children.emplace_back(file("C:/b.txt", 20, true));
  total(root);
  // Set after total(), so that the recount cannot disturb the values the comparison relies on.
  root.set_modified(-2);
  root.set_accessed(3);
  root.error = "Access is denied";
  // Makes sure the fields under test are not at their defaults, or a cut that dropped them would
  // go unnoticed. The 110 is a.txt's 10 + 100, with nothing on disk for b.txt.
  ASSERT_TRUE(root.has_children && root.cloud_only_size == 20 && root.allocated_size == 110);
  EXPECT_EQ(folder_to_depth(root, 1), root);
  FolderEntry header = folder_to_depth(root, 0);
  EXPECT_TRUE(header.children.empty());
  EXPECT_FALSE(header.children_loaded);
  // A cut at depth 0 may differ from the folder only in its children and the loaded flag. With
  // both put back, whole-struct equality covers the other fields, including any that take part in
  // the comparison later.
  header.children = root.children;
  header.children_loaded = true;
  EXPECT_EQ(header, root);

  ScanResult scan;
  scan.root = root;
  scan.drive_total = 1000;
  scan.drive_used = 600;
  scan.drive_free = 400;
  scan.scan_duration_ms = 7;
  scan.errors.push_back({"C:/x", "Access is denied"});
  scan.largest_files.push_back(file("C:/b.txt", 20, true));
  scan.category_totals.push_back({FileCategory::Document, 30, 2, 110});
  scan.size_on_disk_measured = true;
  EXPECT_EQ(scan_summary(scan), scan);
}

// Case and the kind of slash do not matter, also for letters beyond ASCII, and a trailing
// separator is ignored. A folder counts as within itself. The match must end at a whole path
// component, which is why Users2 is not within Users.
TEST(PathIsWithin, Cases) {
  EXPECT_TRUE(path_is_within("C:/Users/a", "c:\\users\\"));
  EXPECT_TRUE(path_is_within("C:/Users/", "C:/Users"));
  EXPECT_FALSE(path_is_within("C:/Users2", "C:/Users"));
  EXPECT_FALSE(path_is_within("C:/Users", "C:/Users/a"));
  EXPECT_TRUE(path_is_within("C:/\xC3\x84/x", "c:/\xC3\xA4"));
  EXPECT_TRUE(path_is_within("C:/a\\b", "C:/a\\b"));
}

TEST(Cache, ChildrenSubtreeAndErrorsInOrder) {
  ScannerState state;
  ASSERT_TRUE(put_cached_scan(state, "C", sample_scan()));

  // The drive argument is normalised, so "c:" finds the scan stored under "C". The folder path
  // gets no such leniency, as the errors further down show.
  auto kids = get_folder_children_blocking(state, "c:", "C:/");
  ASSERT_TRUE(kids.ok());
  ASSERT_EQ(kids->size(), 4u);
  EXPECT_EQ((*kids)[1].folder().path(), "C:/docs");
  EXPECT_TRUE((*kids)[1].folder().children.empty());
  // Children come back as headers: docs says it has children and keeps its full total of 100 + 50
  // + 10, but its own list is empty and marked as not loaded. The flag is what tells a cut folder
  // from an empty one.
  EXPECT_FALSE((*kids)[1].folder().children_loaded);
  EXPECT_TRUE((*kids)[1].folder().has_children);
  EXPECT_EQ((*kids)[1].folder().total_size, 160u);

  auto sub = get_subtree_blocking(state, "C", "C:/docs", 1);
  ASSERT_TRUE(sub.ok());
  EXPECT_TRUE(sub->children_loaded);
  EXPECT_EQ(sub->children.size(), 3u);
  EXPECT_FALSE(sub->children[2].folder().children_loaded);
  auto zero = get_subtree_blocking(state, "C", "C:/docs", 0);
  EXPECT_TRUE(zero->children.empty());
  EXPECT_FALSE(zero->children_loaded);
  auto empty = get_subtree_blocking(state, "C", "C:/empty", 1);
  // An empty folder read at depth 1 counts as loaded, unlike the same empty list from depth 0 just
  // above.
  EXPECT_TRUE(empty->children_loaded);
  EXPECT_TRUE(empty->children.empty());

  const std::pair<std::string, std::string> errors[] = {
      {"CD", "Invalid drive letter: CD"},
      {"D", "No scan cached for drive D:"},
  };
  for (const auto& [drive, text] : errors) EXPECT_EQ(get_folder_children_blocking(state, drive, "C:/").error(), text);
  // Folder lookup compares paths exactly: neither a backslash nor a lower-case drive letter finds
  // the root.
  EXPECT_EQ(get_folder_children_blocking(state, "C", "C:\\").error(), "Folder not found: C:\\");
  EXPECT_EQ(get_subtree_blocking(state, "C", "c:/", 1).error(), "Folder not found: c:/");
  state.scan_cache.poison();
  EXPECT_EQ(get_folder_children_blocking(state, "C", "C:/").error(), "cache lock poisoned");
  // The drive letter is checked before the lock is touched, so a bad letter is still reported as
  // such on a poisoned cache.
  EXPECT_EQ(get_folder_children_blocking(state, "xy", "C:/").error(), "Invalid drive letter: xy");
  // This call has no error text to give, so a poisoned lock looks the same to its caller as a
  // drive without a scan.
  EXPECT_FALSE(get_cached_scan(state, "C"));
}

TEST(Cache, SummaryIsCutAtDepthOne) {
  ScannerState state;
  put_cached_scan(state, "C", sample_scan());
  auto s = get_cached_scan(state, " c: ");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->root.children_loaded);
  ASSERT_EQ(s->root.children.size(), 4u);
  EXPECT_FALSE(s->root.children[1].folder().children_loaded);
  EXPECT_EQ(s->largest_files.size(), 1u);
  // An uncached drive and an unparsable one both give an empty result.
  EXPECT_FALSE(get_cached_scan(state, "D"));
  EXPECT_FALSE(get_cached_scan(state, "nonsense"));
}

TEST(Cache, PruneRecountsFoldersAndWhatTheScanDerivesFromThem) {
  ScannerState state;
  auto scan = sample_scan();
  scan->drive_used = 10000;
  scan->drive_free = 5000;
  put_cached_scan(state, "C", scan);
  const std::shared_ptr<ScanResult> saver = scan;  // a save still holding the old tree
  // Leaves two holders, the cache and saver. The prune must then work on a tree of its own, since
  // changing the shared one would alter it under the save.
  scan.reset();
  // Of the four paths only the first removes anything: its backslashes are matched as slashes,
  // giving C:/docs/a.txt. The other three differ in case, name the root or do not exist, and none
  // of them is an error.
  ASSERT_TRUE(prune_cache_blocking(state, "C", {"C:\\docs\\a.txt", "C:/DOCS/deep", "C:/", "C:/missing"}).ok());
  // The lock is held to the end of the test, which keeps the reference into the cached scan valid.
  auto cache = state.scan_cache.lock();
  const ScanResult& pruned = *cache->at("C");
  EXPECT_EQ(pruned.root.children.size(), 4u);  // the root itself is never removed
  const FolderEntry* docs = find_folder(pruned.root, "C:/docs");
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->children.size(), 2u);  // a.txt removed; "C:/DOCS/deep" differs in case
  // b.pdf's 50 plus the 10 of c.txt, which sits one level down: counts include everything below a
  // folder.
  EXPECT_EQ(docs->total_size, 60u);
  EXPECT_EQ(docs->file_count, 2u);
  EXPECT_EQ(docs->cloud_only_size, 50u);
  EXPECT_EQ(pruned.root.total_size, 560u);
  EXPECT_EQ(pruned.root.subfolder_count, 4u);
  // The largest files and the category totals are those of the pruned tree;
  // the drive's used and free bytes move by the size on disk removed (200).
  const TreeTotals derived = collect_tree_totals(pruned.root);
  // The stored list had one entry. The rebuilt one has big.bin, b.pdf and c.txt, largest first.
  ASSERT_EQ(pruned.largest_files.size(), 3u);
  EXPECT_EQ(pruned.largest_files, derived.largest_files);
  EXPECT_EQ(pruned.largest_files[1].path(), "C:/docs/b.pdf");
  EXPECT_EQ(pruned.category_totals, derived.category_totals);
  uint64_t files = 0, bytes = 0, on_disk = 0;
  for (const CategoryTotal& c : pruned.category_totals) {
    files += c.file_count;
    bytes += c.total_size;
    on_disk += c.allocated_size;
  }
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(bytes, 560u);
  EXPECT_EQ(on_disk, pruned.root.allocated_size);
  // a.txt had 100 bytes but took 200 on disk, and it is the 200 that moves from used to free.
  EXPECT_EQ(pruned.drive_used, 9800u);
  EXPECT_EQ(pruned.drive_free, 5200u);
  // The tree that was being saved is untouched.
  EXPECT_EQ(find_folder(saver->root, "C:/docs")->children.size(), 3u);
}

TEST(Cache, AfterAPruneEveryViewAndTheSnapshotAgree) {
  test::IsolatedHome home;
  ScannerState state;
  auto scan = sample_scan();
  scan->drive_used = 700;  // less than what goes: it stops at 0
  scan->drive_free = 50;
  put_cached_scan(state, "C", scan);
  // Nothing named: the stored lists stay as they were.
  ASSERT_TRUE(prune_cache_blocking(state, "C", {"C:/missing", "c:/big.bin"}).ok());
  EXPECT_EQ(get_cached_scan(state, "C")->largest_files.size(), 1u);
  EXPECT_EQ(get_cached_scan(state, "C")->drive_used, 700u);

  ASSERT_TRUE(prune_cache_blocking(state, "C", {"C:/big.bin", "C:/docs/deep/c.txt"}).ok());
  const auto summary = get_cached_scan(state, "C");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->root.total_size, 150u);
  EXPECT_EQ(summary->root.file_count, 2u);
  ASSERT_EQ(summary->root.children.size(), 3u);
  EXPECT_EQ(summary->root.children[0].path(), "C:/docs");
  EXPECT_EQ(summary->root.children[0].node_size(), 150u);
  ASSERT_EQ(summary->largest_files.size(), 2u);
  EXPECT_EQ(summary->largest_files[0].path(), "C:/docs/a.txt");
  EXPECT_EQ(summary->largest_files[1].path(), "C:/docs/b.pdf");
  uint64_t files = 0;
  for (const CategoryTotal& c : summary->category_totals) files += c.file_count;
  EXPECT_EQ(files, 2u);
  EXPECT_EQ(summary->drive_used, 0u);  // 600 + 110 on disk went
  // Only the used bytes stop at 0. Free space still grows by the full amount: 50 + 600 + 110 =
  // 760.
  EXPECT_EQ(summary->drive_free, 760u);
  // A folder alone, and one emptied, with their new totals.
  const auto docs = get_subtree_blocking(state, "C", "C:/docs", 0);
  ASSERT_TRUE(docs.ok());
  EXPECT_EQ(docs->total_size, 150u);
  EXPECT_EQ(docs->file_count, 2u);
  // All of it is a.txt, as the cloud-only b.pdf takes no space on disk.
  EXPECT_EQ(docs->allocated_size, 200u);
  EXPECT_TRUE(docs->children.empty());
  const auto deep = get_subtree_blocking(state, "C", "C:/docs/deep", 0);
  EXPECT_EQ(deep->total_size, 0u);
  // Removing the last child must also clear has_children, or the folder would still claim contents
  // that are gone.
  EXPECT_FALSE(deep->has_children);
  // The snapshot saved afterwards holds the same values.
  ASSERT_TRUE(save_snapshot_blocking(state, "C").ok());
  const auto loaded = load_snapshot_blocking(state, "C");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->largest_files, summary->largest_files);
  EXPECT_EQ(loaded->category_totals, summary->category_totals);
  EXPECT_EQ(loaded->drive_used, 0u);
  EXPECT_EQ(loaded->drive_free, 760u);
  EXPECT_EQ(loaded->root.total_size, 150u);
}

TEST(Cache, PruneMatchesBackslashNamesAsGivenFirst) {
  ScannerState state;
  auto scan = std::make_shared<ScanResult>();
  scan->root = make_folder_entry("C:/", "C:/");
  FolderEntry a = make_folder_entry("C:/a", "a");
  a.children.emplace_back(file("C:/a/b.txt", 5));
  scan->root.children.emplace_back(file("C:/a\\b.txt", 7));  // one Linux name holding '\'
  scan->root.children.emplace_back(std::move(a));
  total(scan->root);
  put_cached_scan(state, "C", scan);
  // The path is tried as given before its backslashes are read as separators. It names the 7 byte
  // file directly, so C:/a/b.txt must survive.
  ASSERT_TRUE(prune_cache_blocking(state, "C", {"C:/a\\b.txt"}).ok());
  {
    // The enclosing block releases this lock before the next prune, which needs it.
    auto cache = state.scan_cache.lock();
    const auto& root = cache->at("C")->root;
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].folder().children.size(), 1u);
  }
  // No stored path has this spelling, so the form with slashes is used and the file inside a goes.
  ASSERT_TRUE(prune_cache_blocking(state, "C", {"C:\\a\\b.txt"}).ok());
  auto cache = state.scan_cache.lock();
  EXPECT_TRUE(cache->at("C")->root.children[0].folder().children.empty());
}

TEST(Cache, TwoFoldersOfOnePathAnswerAsFindFolderAndBothArePruned) {
  // T:/ { a/ { T:/dup { in.txt 5 } }, T:/dup { out.txt 7 }, keep.bin 1 }, as a damaged snapshot may hold it.
  FolderEntry nested = make_folder_entry("T:/dup", "dup");
  nested.children.emplace_back(file("T:/dup/in.txt", 5));
  FolderEntry a = make_folder_entry("T:/a", "a");
  a.children.emplace_back(std::move(nested));
  FolderEntry outer = make_folder_entry("T:/dup", "dup");
  outer.children.emplace_back(file("T:/dup/out.txt", 7));
  auto scan = std::make_shared<ScanResult>();
  scan->root = make_folder_entry("T:/", "T:/");
  scan->root.children.emplace_back(std::move(a));
  scan->root.children.emplace_back(std::move(outer));
  scan->root.children.emplace_back(file("T:/keep.bin", 1));
  total(scan->root);
  ScannerState state;
  put_cached_scan(state, "T", scan);
  // The nested T:/dup does not extend the path of its parent T:/a, so the root is not marked.
  // Lookups then have to walk the tree instead of descending by path.
  ASSERT_FALSE(scan->root.paths_follow_tree);

  const auto paths = [](const std::vector<TreeNode>& nodes) {
    std::vector<std::string> out;
    // The paths are copied into strings because the nodes come from results that last only for the
    // calling statement.
    for (const TreeNode& n : nodes) out.emplace_back(n.path());
    return out;
  };
  // The walk goes depth first in stored order and enters a before it reaches the outer T:/dup, so
  // the nested folder answers. Children, subtree and search must agree on that choice.
  const std::vector<std::string> inner = {"T:/dup/in.txt"};
  EXPECT_EQ(paths(get_folder_children_blocking(state, "T", "T:/dup").value()), inner);
  EXPECT_EQ(paths(get_subtree_blocking(state, "T", "T:/dup", 1).value().children), inner);
  EXPECT_EQ(paths(search_scan_blocking(state, "T", ".txt", {}, {"T:/dup"}, 100).value()), inner);

  ASSERT_TRUE(prune_cache_blocking(state, "T", {"T:/dup"}).ok());
  auto cache = state.scan_cache.lock();
  const FolderEntry& root = cache->at("T")->root;
  ASSERT_EQ(root.children.size(), 2u);                      // the one at the top is gone
  EXPECT_TRUE(root.children[0].folder().children.empty());  // and the one inside a
  EXPECT_EQ(root.total_size, 1u);
  EXPECT_EQ(root.file_count, 1u);
  EXPECT_EQ(root.subfolder_count, 1u);
}

TEST(Cache, PruneOfUncachedDriveAndPoisonedLock) {
  ScannerState state;
  // Pruning a drive that has no scan succeeds and does nothing.
  EXPECT_TRUE(prune_cache_blocking(state, "Q", {"Q:/x"}).ok());
  EXPECT_EQ(prune_cache_blocking(state, "QQ", {}).error(), "Invalid drive letter: QQ");
  try {
    auto lock = state.scan_cache.lock();
    // Unwinding destroys the guard while an exception is in flight, and that poisons the lock.
    // Later calls must report this rather than use a cache its holder may have left half changed.
    throw std::runtime_error("holder failed");
  } catch (const std::exception&) {
  }
  // Reported even though there is nothing to prune and no scan for Q.
  EXPECT_EQ(prune_cache_blocking(state, "Q", {}).error(), "cache lock poisoned");
  EXPECT_FALSE(put_cached_scan(state, "Q", sample_scan()));
}

TEST(Orderings, StableAndInsertionFormAgrees) {
  // Ordered by the second value, largest first, so 300 leads. The two groups with 200 keep their
  // given order, 100 before 50.
  std::vector<DuplicateGroup> groups = {{100, 200, {}}, {50, 200, {}}, {10, 300, {}}};
  sort_duplicate_groups(groups);
  EXPECT_EQ(groups[0].size, 10u);
  EXPECT_EQ(groups[1].size, 100u);
  EXPECT_EQ(groups[2].size, 50u);

  std::vector<CategoryTotal> rows = {
      {FileCategory::Video, 5, 1, 0}, {FileCategory::Code, 9, 1, 0}, {FileCategory::Other, 5, 1, 0}};
  auto rows2 = rows;
  sort_report_rows(rows);
  insertion_sort_report_rows(rows2);
  EXPECT_EQ(rows, rows2);
  EXPECT_EQ(rows[1].category, FileCategory::Video);

  const auto scan = sample_scan();
  auto refs = collect_child_refs(scan->root.children);
  auto refs2 = refs;
  sort_node_refs_by_size(refs, true);
  insertion_sort_node_refs_by_size(refs2, true);
  EXPECT_EQ(refs, refs2);
  EXPECT_EQ(refs[0]->path(), "C:/big.bin");
  EXPECT_EQ(refs[2]->path(), "C:/Users2");  // equal sizes keep stored order
  EXPECT_EQ(refs[3]->path(), "C:/empty");

  // The sizes run 0, 2, 4, 1, 3 and repeat, so ties begin at n = 6. Tied rows have different
  // categories in this range, which makes any difference in how the two sorts treat ties visible.
  for (int n = 2; n <= 20; ++n) {
    std::vector<CategoryTotal> a;
    for (int i = 0; i < n; ++i)
      a.push_back({static_cast<FileCategory>(i % 9), static_cast<uint64_t>((i * 7) % 5), 0, 0});
    auto b = a;
    sort_report_rows(a);
    insertion_sort_report_rows(b);
    EXPECT_EQ(a, b);
  }
}

TEST(Collect, Steps) {
  std::vector<DuplicateGroup> g(3);
  EXPECT_TRUE(take_groups(g, 0).empty());
  // A limit above the number of groups yields all of them instead of reading past the end.
  EXPECT_EQ(take_groups(g, 9).size(), 3u);
  ScanCache cache;
  cache["D"] = sample_scan();
  cache["1"] = sample_scan();
  auto keys = collect_cached_scans(cache);
  sort_scans_by_letter(keys);
  // Digits sort before letters, so the scan stored under "1" precedes "D".
  EXPECT_EQ(*keys[0], "1");
  EXPECT_TRUE(collect_child_refs({}).empty());
}

TEST(FindFolder, DescentAnswersAsTheWalk) {
  // C:/ { docs/ { deep/ }, x/ {}, x/ { y/ }, a/ { b/ }, a\b/ {}, a\b/ (a file) }
  FolderEntry deep = make_folder_entry("C:/docs/deep", "deep");
  FolderEntry docs = make_folder_entry("C:/docs", "docs");
  docs.children.emplace_back(file("C:/docs/a.txt", 1));
  docs.children.emplace_back(std::move(deep));
  FolderEntry second_x = make_folder_entry("C:/x", "x");
  second_x.children.emplace_back(make_folder_entry("C:/x/y", "y"));
  FolderEntry a = make_folder_entry("C:/a", "a");
  a.children.emplace_back(make_folder_entry("C:/a/b", "b"));
  FolderEntry follows = make_folder_entry("C:/", "C:/");
  follows.children.emplace_back(file("C:/big.bin", 5));
  follows.children.emplace_back(std::move(docs));
  follows.children.emplace_back(make_folder_entry("C:/x", "x"));  // leads nowhere: the walk backs up
  follows.children.emplace_back(std::move(second_x));
  follows.children.emplace_back(std::move(a));
  follows.children.emplace_back(make_folder_entry("C:/a\\b", "a\\b"));
  // Holds although two folders share the path C:/x and the name a\b looks like a path of its own:
  // each path is still its parent's plus its name.
  EXPECT_TRUE(paths_follow_tree(follows));

  // As a snapshot of another writer may hold: a path that is not its parent's.
  FolderEntry loose = make_folder_entry("C:/", "C:/");
  FolderEntry moved = make_folder_entry("C:/here", "here");
  moved.children.emplace_back(make_folder_entry("D:/elsewhere", "elsewhere"));
  loose.children.emplace_back(std::move(moved));
  loose.children.emplace_back(make_folder_entry("C:/docs", "docs"));
  EXPECT_FALSE(paths_follow_tree(loose));
  FolderEntry not_root_slash = make_folder_entry("C:/a", "a");
  // Parent path plus name without a separator is right only below a root that already ends in a
  // slash. Under C:/a the child b has to be C:/a/b, so C:/ab does not follow.
  not_root_slash.children.emplace_back(make_folder_entry("C:/ab", "b"));
  EXPECT_FALSE(paths_follow_tree(not_root_slash));

  // Mixes folders that exist with near misses: trailing separators, a file's path, the empty path,
  // other case and backslashes. The loop asserts no particular answer for each, only that both
  // ways of searching agree.
  const char* paths[] = {"C:/",        "C:/docs", "C:/docs/deep", "C:/docs/deep/", "C:/docs/", "C:/nope",
                         "C:/x/y",     "C:/x",    "C:/a\\b",      "C:/a/b",        "C:/a\\",   "C:",
                         "C:/big.bin", "",        "D:/elsewhere", "C:/here",       "c:/docs",  "C:\\docs"};
  for (FolderEntry* tree : {&follows, &loose}) {
    ScannerState state;
    auto scan = std::make_shared<ScanResult>();
    scan->root = std::move(*tree);
    put_cached_scan(state, "C", scan);
    const FolderEntry& root = scan->root;
    for (const char* p : paths) {
      FolderEntry& r = scan->root;
      const bool marked = r.paths_follow_tree;
      // Clearing the mark forces the full walk, whose answer is the reference. The mark is put
      // back before the next lookups, so that a marked tree uses the quicker descent.
      r.paths_follow_tree = false;
      const FolderEntry* walked = find_folder(root, p);
      r.paths_follow_tree = marked;
      // Compares pointers, so both searches must reach the very same node or both find nothing.
      // The next line repeats this through the non-const reference.
      EXPECT_EQ(find_folder(root, p), walked) << p;
      EXPECT_EQ(find_folder(r, p), walked) << p;
    }
    if (root.paths_follow_tree) {
      // Past the first x, which leads nowhere, to the second.
      const FolderEntry* y = find_folder(root, "C:/x/y");
      ASSERT_NE(y, nullptr);
      EXPECT_EQ(get_folder_children_blocking(state, "C", "C:/a\\b").value().size(), 0u);
    } else {
      // The folder sits under C:/here, whose path is no prefix of its own, so only a search that
      // ignores parent paths can reach it.
      EXPECT_NE(find_folder(root, "D:/elsewhere"), nullptr);
    }
  }
}
