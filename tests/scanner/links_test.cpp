#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.hpp"
#include "platform/work_pool.hpp"
#include "scanner/cache.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scan_totals.hpp"
#include "scanner/walk.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

void put(const fs::path& p, size_t size) {
  fs::create_directories(p.parent_path());
  test::write_file(p, std::string(size, 'x'));
}

// One 4 MiB file of four links; a 1 MiB file whose other link lies outside
// the drive; a file of one link. Sizes keep every folder's place fixed:
//   C:/ { a/ { big.bin, q/ { fourth.bin }, small.txt }, b/ { big-link.bin,
//         deep/ { again.bin } }, half/ { half.bin }, own.bin }
class LinksTest : public ::testing::Test {
 protected:
  LinksTest() : home_(test::process_home()) {}

  void SetUp() override {
    platform::configure_work_pool();
    const fs::path c = dir_.path() / "c";
    put(c / "a" / "big.bin", 4 * kMiB);
    put(c / "a" / "small.txt", 1);
    fs::create_directories(c / "a" / "q");
    fs::create_directories(c / "b" / "deep");
    fs::create_hard_link(c / "a" / "big.bin", c / "a" / "q" / "fourth.bin");
    fs::create_hard_link(c / "a" / "big.bin", c / "b" / "big-link.bin");
    fs::create_hard_link(c / "a" / "big.bin", c / "b" / "deep" / "again.bin");
    put(dir_.path() / "outside.bin", kMiB);
    fs::create_directories(c / "half");
    fs::create_hard_link(dir_.path() / "outside.bin", c / "half" / "half.bin");
    put(c / "own.bin", 8192);
    drives_.emplace("QUILLVANE_DRIVES", "C=" + c.string());
    platform::reset_drive_table_for_testing();
  }
  void TearDown() override { platform::reset_drive_table_for_testing(); }

  void scan() { ASSERT_TRUE(scan_drive_blocking(app::AppHandle{}, state_, "C").ok()); }

  ScanResult cached() {
    auto cache = state_.scan_cache.lock();
    return *cache->at("C");
  }

  test::IsolatedHome& home_;
  test::TempDir dir_;
  std::optional<test::ScopedEnv> drives_;
  ScannerState state_;
};

const FileEntry* file_at(const FolderEntry& root, std::string_view path) {
  const size_t slash = path.rfind('/');
  const FolderEntry* parent = find_folder(root, path.substr(0, slash == 2 ? 3 : slash));
  if (!parent) return nullptr;
  for (const TreeNode& c : parent->children)
    if (c.path() == path && c.is_file()) return &c.file();
  return nullptr;
}

uint64_t on_disk(const FolderEntry& root, std::string_view path) {
  if (const FolderEntry* f = find_folder(root, path)) return f->allocated_size;
  const FileEntry* f = file_at(root, path);
  return f ? f->allocated_size : UINT64_MAX;
}

// Every folder counts its children's sizes on disk, and the category
// totals and the largest files are those the tree gives.
void expect_consistent(const ScanResult& scan) {
  std::vector<const FolderEntry*> stack{&scan.root};
  while (!stack.empty()) {
    const FolderEntry* f = stack.back();
    stack.pop_back();
    uint64_t sum = 0;
    for (const TreeNode& c : f->children) {
      sum += c.node_allocated_size();
      if (const FolderEntry* sub = c.as_folder()) stack.push_back(sub);
    }
    EXPECT_EQ(f->allocated_size, sum) << f->path();
  }
  const TreeTotals derived = collect_tree_totals(scan.root);
  EXPECT_EQ(scan.category_totals, derived.category_totals);
  EXPECT_EQ(scan.largest_files, derived.largest_files);
}

}  // namespace

TEST_F(LinksTest, BlocksMoveToTheNextLinkAndLeaveTheDriveWithTheirLastLink) {
  scan();
  const ScanResult first = cached();
  EXPECT_EQ(on_disk(first.root, "C:/a/big.bin"), 4 * kMiB);  // first in stored order
  for (const char* other : {"C:/a/q/fourth.bin", "C:/b/big-link.bin", "C:/b/deep/again.bin"})
    EXPECT_EQ(on_disk(first.root, other), 0u) << other;

  const uint64_t block = round_to_cluster(1, volume_cluster_size("C:/"));
  const uint64_t own = round_to_cluster(8192, volume_cluster_size("C:/"));
  struct Step {
    std::vector<std::string> deleted;
    std::vector<std::string> moved;  // the prune's answer
    std::string holder;              // the link then holding the 4 MiB, if any
    uint64_t root_lost;              // size on disk the root loses
    uint64_t freed;                  // what the drive's used bytes lose
  };
  const std::vector<Step> steps = {
      {{"C:/b/big-link.bin"}, {}, "C:/a/big.bin", 0, 0},  // a link without the blocks
      {{"C:/a/big.bin"}, {"C:/a/q/fourth.bin"}, "C:/a/q/fourth.bin", 0, 0},
      // A folder taking the holder with it, and small.txt's one block.
      {{"C:/a"}, {"C:/b/deep/again.bin"}, "C:/b/deep/again.bin", block, block},
      {{"C:/b/deep/again.bin"}, {}, "", 4 * kMiB, 4 * kMiB},  // the last link
      {{"C:/half/half.bin"}, {}, "", kMiB, 0},                // its other link stays outside
      {{"C:/own.bin"}, {}, "", own, own},
  };
  ScanResult before = first;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.deleted.front());
    const auto moved = prune_cache_blocking(state_, "C", step.deleted);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(*moved, step.moved);
    const ScanResult after = cached();
    if (!step.holder.empty()) {
      EXPECT_EQ(on_disk(after.root, step.holder), 4 * kMiB);
      for (const char* link : {"C:/a/big.bin", "C:/a/q/fourth.bin", "C:/b/big-link.bin", "C:/b/deep/again.bin"}) {
        if (link != step.holder && file_at(after.root, link)) {
          EXPECT_EQ(on_disk(after.root, link), 0u) << link;
        }
      }
    }
    EXPECT_EQ(before.root.allocated_size - after.root.allocated_size, step.root_lost);
    EXPECT_EQ(before.drive_used - after.drive_used, step.freed);
    EXPECT_EQ(after.drive_free - before.drive_free, step.freed);
    expect_consistent(after);
    before = after;
  }
  // Nothing left to prune: an empty answer, nothing moves.
  const auto again = prune_cache_blocking(state_, "C", {"C:/own.bin", "C:/missing"});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(cached().drive_used, before.drive_used);
}

TEST_F(LinksTest, TheSnapshotAfterAPruneHoldsTheMovedBlocks) {
  scan();
  ASSERT_TRUE(prune_cache_blocking(state_, "C", {"C:/a"}).ok());
  const ScanResult pruned = cached();
  ASSERT_EQ(on_disk(pruned.root, "C:/b/big-link.bin"), 4 * kMiB);
  ASSERT_TRUE(save_snapshot_blocking(state_, "C").ok());

  ScannerState fresh;
  ASSERT_TRUE(load_snapshot_blocking(fresh, "C").ok());
  const ScanResult loaded = *fresh.scan_cache.lock()->at("C");
  EXPECT_EQ(loaded, pruned);
  EXPECT_TRUE(loaded.links.empty());
}

TEST_F(LinksTest, ATreeLoadedFromASnapshotPrunesAsEachLinkShows) {
  scan();
  const ScanResult scanned = cached();
  ScannerState fresh;
  ASSERT_TRUE(load_snapshot_blocking(fresh, "C").ok());
  // It knows no links: the blocks leave with the link that shows them, and
  // the drive's figures follow the root.
  const auto moved = prune_cache_blocking(fresh, "C", {"C:/a/big.bin", "C:/half/half.bin"});
  ASSERT_TRUE(moved.ok());
  EXPECT_TRUE(moved->empty());
  const ScanResult after = *fresh.scan_cache.lock()->at("C");
  EXPECT_EQ(on_disk(after.root, "C:/a/q/fourth.bin"), 0u);
  EXPECT_EQ(scanned.root.allocated_size - after.root.allocated_size, 5 * kMiB);
  EXPECT_EQ(scanned.drive_used - after.drive_used, 5 * kMiB);
  expect_consistent(after);
}
