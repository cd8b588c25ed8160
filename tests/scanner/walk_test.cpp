/*
 * Checks the folder walk against real folders: every WalkTest gets a temporary folder mapped as
 * drive W, fills it, walks it and compares the tree, the counters and the error list. Conditions
 * that would affect the whole test process, such as another user, a bind mount or a low limit of
 * open files, are set up in a helper process whose JSON answer is read back. To cancel or fail at
 * a chosen moment, tests install a directory reader of their own and must take it out again before
 * the objects it refers to go away. Further tests cover rounding, time conversion and thread
 * heaps.
 */
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/drives.hpp"
#include "platform/files.hpp"
#include "platform/walk.hpp"
#include "platform/work_pool.hpp"
#include "scanner/cache.hpp"
#include "scanner/scan_totals.hpp"
#include "scanner/walk.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Makes the missing parent folders too, so a single call can set up a whole branch.
void put(const fs::path& p, size_t size) {
  fs::create_directories(p.parent_path());
  test::write_file(p, std::string(size, 'x'));
}

// Every path in the tree below (and not including) `folder`.
void collect_paths(const FolderEntry& folder, std::set<std::string>& out) {
  for (const TreeNode& c : folder.children) {
    out.insert(std::string(c.path()));
    if (const FolderEntry* f = c.as_folder()) collect_paths(*f, out);
  }
}

// Gives null when there is no such child; most callers use the result at once and so rely on the
// child being there. The pointer leads into the folder's own list and ends with it.
const TreeNode* child(const FolderEntry& folder, std::string_view name) {
  for (const TreeNode& c : folder.children)
    if (c.name() == name) return &c;
  return nullptr;
}

std::vector<std::string> child_names(const FolderEntry& folder) {
  std::vector<std::string> out;
  for (const TreeNode& c : folder.children) out.emplace_back(c.name());
  return out;
}

const json* json_child(const json& folder, const std::string& name) {
  for (const json& c : folder["children"])
    if (c["name"] == name) return &c;
  return nullptr;
}

struct ProbeRun {
  // Stays -1 when the helper could not be started.
  int exit_code = -1;
  std::string out;
};

// Runs the helper walker in a process of its own.
ProbeRun run_probe(const std::vector<std::string>& args) {
  std::vector<std::string> all{QV_WALK_PROBE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which must not grow or change from here until the
  // helper has been started.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // With O_CLOEXEC both pipe ends close in the helper when its program starts. The copy made as
  // its standard output does not inherit the flag and is the one writing end it keeps.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ProbeRun run;
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(fds[0]);
    ADD_FAILURE() << "cannot start the probe: " << rc;
    return run;
  }
  char buf[65536];
  // read gives 0 only when no writing end is open, which is why this process closed its own above.
  // Reading comes before waiting: a helper with more output than the pipe holds would otherwise
  // block forever, and so would the wait.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An end by signal is told as the shell does it: signal 9 gives 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Common ground of the walk tests. The members are made before SetUp runs, so the variable that
// maps W is already set when the drive table is reset there.
class WalkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::configure_work_pool()); }

  void SetUp() override {
    fs::create_directories(root_);
    platform::reset_drive_table_for_testing();
  }
  void TearDown() override { platform::reset_drive_table_for_testing(); }

  FolderEntry walk(std::string_view path = "W:/", uint64_t cluster = 4096, unsigned depth = 0) {
    // A new scan for each walk, so its counters start afresh. It is kept in scan_ for the test to
    // read afterwards; a second walk replaces it.
    scan_ = std::make_shared<ActiveScan>(cluster);
    return scan_directory(path, scan_, depth);
  }

  // Declared first because the two members below are made from it. They are destroyed in reverse
  // order, so the folder goes after them.
  test::TempDir dir_;
  fs::path root_ = dir_ / "root";
  test::ScopedEnv drives_{"QUILLVANE_DRIVES", "W=" + (dir_ / "root").string()};
  std::shared_ptr<ActiveScan> scan_;
};

TEST(WorkPool, ThreadsGetSixteenMebibyteStacks) {
  ASSERT_TRUE(platform::configure_work_pool());
  // Configuring again must succeed as well, since each test suite may do it.
  EXPECT_TRUE(platform::configure_work_pool());
  EXPECT_GE(oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::thread_stack_size),
            16u * 1024 * 1024);
}

TEST_F(WalkTest, LinksAppearNowhereAndCountersMatchTheTree) {
  put(root_ / "a.txt", 3);
  put(root_ / "real" / "f.bin", 5);
  put(dir_ / "outside" / "big.bin", 1000);
  // Four kinds of link: to a file, to a folder inside the tree, to a folder outside it, and to
  // nothing. Following any of the first three would change the totals, the outside one by 1000
  // bytes.
  fs::create_symlink(root_ / "a.txt", root_ / "link_to_file");
  fs::create_directory_symlink(root_ / "real", root_ / "link_to_folder");
  fs::create_directory_symlink(dir_ / "outside", root_ / "real" / "link_out");
  fs::create_symlink(root_ / "missing", root_ / "broken");

  const FolderEntry tree = walk();
  std::set<std::string> paths;
  collect_paths(tree, paths);
  EXPECT_EQ(paths, (std::set<std::string>{"W:/a.txt", "W:/real", "W:/real/f.bin"}));
  EXPECT_EQ(tree.name(), "W:/");
  EXPECT_EQ(tree.path(), "W:/");
  EXPECT_EQ(tree.total_size, 8u);
  EXPECT_EQ(tree.file_count, 2u);
  EXPECT_EQ(tree.subfolder_count, 1u);
  // Two files of 3 and 5 bytes, each filling one cluster of 4096.
  EXPECT_EQ(tree.allocated_size, 8192u);
  EXPECT_TRUE(tree.children_loaded);
  EXPECT_FALSE(tree.error);
  EXPECT_EQ(scan_->files_scanned.load(), 2u);
  EXPECT_EQ(scan_->bytes_scanned.load(), 8u);
  // The root counts as a scanned folder but not as a subfolder of its own, hence 2 here and 1
  // above.
  EXPECT_EQ(scan_->folders_scanned.load(), 2u);
  EXPECT_TRUE(scan_->errors.lock()->empty());
  // The two folders may be entered on different threads, so the test accepts either as the last
  // one.
  const std::string last_entered = *scan_->current_path.lock();
  EXPECT_TRUE(last_entered == "W:/" || last_entered == "W:/real") << last_entered;

  const FileEntry& a = child(tree, "a.txt")->file();
  EXPECT_EQ(a.extension(), "txt");
  EXPECT_EQ(a.category, FileCategory::Document);
  EXPECT_TRUE(a.modified() && a.accessed() && a.created());
  EXPECT_FALSE(a.is_hidden || a.is_system || a.is_readonly || a.cloud_only);

  // A walk that starts below the root names its folder by its last component.
  const FolderEntry sub = walk("W:/real");
  EXPECT_EQ(sub.name(), "real");
  EXPECT_EQ(sub.path(), "W:/real");
  EXPECT_EQ(child_names(sub), std::vector<std::string>{"f.bin"});
}

TEST_F(WalkTest, NamesKeepBackslashesAndInvalidBytesBecomeReplacementCharacters) {
  put(root_ / "a\\b.txt", 1);
  put(root_ / ".hidden", 1);
  // The byte FF can stand nowhere in UTF-8, and neither can the FE below. In the stored names each
  // becomes U+FFFD, the bytes EF BF BD.
  put(root_ / std::string("bad\xff.TXT"), 1);
  put(root_ / std::string("d\xfe") / "inner.bin", 2);
  put(root_ / "ro.dat", 1);
  fs::permissions(root_ / "ro.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0644), 0);  // neither a folder nor a link: a file

  const FolderEntry tree = walk();
  std::set<std::string> paths;
  collect_paths(tree, paths);
  EXPECT_EQ(paths, (std::set<std::string>{"W:/a\\b.txt", "W:/.hidden", "W:/bad\xEF\xBF\xBD.TXT", "W:/d\xEF\xBF\xBD",
                                          "W:/d\xEF\xBF\xBD/inner.bin", "W:/ro.dat", "W:/pipe"}));
  EXPECT_EQ(child(tree, "pipe")->file().size, 0u);
  EXPECT_EQ(path_to_slash_string("C:/a\\b/c\xff"), "C:/a\\b/c\xEF\xBF\xBD");
  EXPECT_EQ(child(tree, "a\\b.txt")->file().extension(), "txt");
  const FileEntry& bad = child(tree, "bad\xEF\xBF\xBD.TXT")->file();
  EXPECT_EQ(bad.extension(), "txt");
  EXPECT_EQ(bad.category, FileCategory::Document);
  EXPECT_TRUE(child(tree, ".hidden")->file().is_hidden);
  // A dot at the start of a name makes it hidden and does not begin an extension.
  EXPECT_FALSE(child(tree, ".hidden")->file().extension());
  EXPECT_TRUE(child(tree, "ro.dat")->file().is_readonly);
  EXPECT_EQ(child(tree, "d\xEF\xBF\xBD")->folder().total_size, 2u);
  // The cache trusts a walked tree's mark, so it must hold here as for any walk,
  // from the drive's root or from a folder below it.
  put(root_ / "sub" / "deeper" / "x.bin", 1);
  for (const char* from : {"W:/", "W:/sub", "W:/sub/"}) {
    const FolderEntry walked = walk(from);
    // The first line reads the mark the walk left on the tree, the second works the answer out
    // from the tree itself. The start "W:/sub/" is there for its trailing slash.
    EXPECT_TRUE(walked.paths_follow_tree) << from;
    EXPECT_TRUE(paths_follow_tree(walked)) << from;
  }
}

TEST_F(WalkTest, TheLongestNameAWalkStoresIs765Bytes) {
  // 255 bytes, each one invalid: each becomes U+FFFD, three bytes.
  put(root_ / std::string(255, '\xff') / std::string(255, '\xc3'), 1);
  const FolderEntry tree = walk();
  ASSERT_EQ(tree.children.size(), 1u);
  const FolderEntry& folder = tree.children[0].folder();
  // 255 bytes times three. C3 opens a two-byte character, but the next C3 does not continue it, so
  // each one is replaced by itself too. Two names that differ on disk thus end up equal.
  EXPECT_EQ(folder.name().size(), 765u);
  ASSERT_EQ(folder.children.size(), 1u);
  EXPECT_EQ(folder.children[0].name().size(), 765u);
  EXPECT_EQ(folder.children[0].name(), folder.name());
}

TEST_F(WalkTest, TiesKeepFilesBeforeFoldersAndEmptyFoldersHaveNoTime) {
  put(root_ / "a" / "five.bin", 5);
  put(root_ / "z.txt", 5);
  put(root_ / "big.bin", 10);
  put(root_ / "0.txt", 0);
  fs::create_directories(root_ / "e");
  fs::create_directories(root_ / "only_empty" / "e1");
  fs::create_directories(root_ / "only_empty" / "e2");

  const FolderEntry tree = walk();
  const std::vector<std::string> names = child_names(tree);
  ASSERT_EQ(names.size(), 6u);
  // z.txt and the folder a tie at 5 bytes, and the file goes first. 0.txt ties with the two empty
  // folders and goes before them. Between those two folders only the listing decides, so they are
  // compared as a set.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"big.bin", "z.txt", "a", "0.txt"}));
  EXPECT_EQ(std::set<std::string>(names.begin() + 4, names.end()), (std::set<std::string>{"e", "only_empty"}));

  const FolderEntry& only_empty = child(tree, "only_empty")->folder();
  // A folder takes its time from the newest file anywhere below it. Here are only folders, so
  // there is none.
  EXPECT_FALSE(only_empty.modified());
  EXPECT_EQ(only_empty.total_size, 0u);
  EXPECT_TRUE(only_empty.has_children);
  EXPECT_EQ(only_empty.subfolder_count, 2u);
  const FolderEntry& e = child(tree, "e")->folder();
  EXPECT_FALSE(e.has_children);
  EXPECT_FALSE(e.modified());
  EXPECT_EQ(tree.subfolder_count, 5u);
  const FolderEntry& a = child(tree, "a")->folder();
  EXPECT_EQ(a.modified(), a.children[0].file().modified());
  EXPECT_EQ(tree.modified(),
            std::max({*child(tree, "big.bin")->file().modified(), *child(tree, "z.txt")->file().modified(),
                      *child(tree, "0.txt")->file().modified(), *a.modified()}));
}

TEST_F(WalkTest, ManyChildrenOfScrambledSizesComeOutLargestFirstEachRecordWhole) {
  // Sizes far from the listing's order, with ties, so sorting moves children
  // along long cycles; every record must keep its own texts and numbers.
  constexpr int kFiles = 300;
  // 37 and 101 have no common factor, so the sizes run through 0 to 100 in a scattered order, each
  // two or three times: k = 1 gives 37, k = 2 gives 74, k = 3 gives 10.
  for (int k = 0; k < kFiles; ++k) put(root_ / ("f" + std::to_string(k) + ".dat"), static_cast<size_t>(k * 37 % 101));
  for (const auto& [name, size] : {std::pair{"d50", 50}, {"d150", 150}, {"d0", 0}})
    put(root_ / name / "inner.bin", static_cast<size_t>(size));

  const FolderEntry tree = walk();
  ASSERT_EQ(tree.children.size(), static_cast<size_t>(kFiles + 3));
  std::set<std::string> names;
  for (size_t i = 0; i < tree.children.size(); ++i) {
    const TreeNode& c = tree.children[i];
    if (i > 0) {
      EXPECT_GE(tree.children[i - 1].node_size(), c.node_size()) << i;
    }
    names.emplace(c.name());
    EXPECT_EQ(c.path(), "W:/" + std::string(c.name()));
    if (const FolderEntry* f = c.as_folder()) {
      ASSERT_EQ(f->children.size(), 1u);
      // The names carry the expected numbers. Folder d150 must hold 150 bytes; file f12 must have
      // 12 * 37 % 101 = 40. A record whose text and numbers were parted while sorting shows up
      // here.
      EXPECT_EQ(f->total_size, std::stoul(std::string(c.name()).substr(1)));
      EXPECT_EQ(f->children[0].path(), std::string(c.path()) + "/inner.bin");
    } else {
      const int k = std::stoi(std::string(c.name()).substr(1));
      EXPECT_EQ(c.file().size, static_cast<uint64_t>(k * 37 % 101)) << c.name();
      EXPECT_EQ(c.file().extension(), "dat");
    }
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kFiles + 3));
  EXPECT_EQ(tree.children.front().name(), "d150");
  // f0, f101 and f202 are empty too, but files go before folders in a tie, so the empty folder is
  // last.
  EXPECT_EQ(tree.children.back().name(), "d0");
}

TEST_F(WalkTest, DepthLimitKeepsFilesAndDropsDeeperFolders) {
  fs::path p = root_;
  std::string stored = "W:";
  for (int level = 1; level <= 100; ++level) {
    p /= "l";
    stored += "/l";
  }
  put(p / "kept.txt", 4);
  // Lies at level 101. Its folder must leave no node, no count and no bytes, only one entry in the
  // error list under the path of the folder above it.
  put(p / "l" / "dropped.txt", 7);
  put(root_ / "top.txt", 1);

  const FolderEntry tree = walk();
  const FolderEntry* deepest = &tree;
  for (int level = 1; level <= 100; ++level) {
    // The root also holds top.txt; the other folders on the way down hold just the next one.
    ASSERT_EQ(deepest->children.size(), level == 1 ? 2u : 1u) << level;
    deepest = child(*deepest, "l")->as_folder();
    ASSERT_NE(deepest, nullptr);
  }
  EXPECT_EQ(deepest->path(), stored);
  EXPECT_EQ(child_names(*deepest), std::vector<std::string>{"kept.txt"});
  EXPECT_FALSE(deepest->error);
  EXPECT_EQ(deepest->subfolder_count, 0u);
  EXPECT_EQ(tree.file_count, 2u);
  EXPECT_EQ(tree.total_size, 5u);
  EXPECT_EQ(tree.subfolder_count, 100u);
  // The root and the 100 levels below it.
  EXPECT_EQ(scan_->folders_scanned.load(), 101u);
  EXPECT_EQ(*scan_->errors.lock(),
            (std::vector<ScanError>{{stored, "Maximum scan depth (100) reached; deeper folders were skipped"}}));

  // The depth counts from where the walk was told it starts.
  const FolderEntry part = walk(stored.substr(0, stored.size() - 2), 4096, 99);
  // This walk starts at the folder of level 99 and is told so. Its one subfolder is then level
  // 100, the last one kept, and the limit is reported again.
  EXPECT_EQ(child_names(child(part, "l")->folder()), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(scan_->errors.lock()->size(), 1u);
}

TEST_F(WalkTest, SparseFilesCountTheirOccupiedClusters) {
  const fs::path sparse = root_ / "sparse.img";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string head(5000, 'h');
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Lengthens the file to 10 MiB without writing, so only the 5000 bytes at the front take up
    // blocks.
    ASSERT_EQ(::ftruncate(fd, 10 << 20), 0);
    ::close(fd);
  }
  put(root_ / "one.bin", 1);
  put(root_ / "empty.bin", 0);
  put(root_ / "two_pages.bin", 8192);
  struct stat st {};
  ASSERT_EQ(::stat(sparse.c_str(), &st), 0);
  // stat counts blocks in units of 512 bytes, whatever block size the file system uses.
  const uint64_t occupied = static_cast<uint64_t>(st.st_blocks) * 512;
  ASSERT_LT(occupied, uint64_t{10 << 20}) << "the file system does not keep sparse files";

  struct Case {
    uint64_t cluster, one, two_pages;
  };
  // With a cluster of 1 the one-byte file counts as 1, though on disk it may hold a whole block:
  // for a file that is not sparse, the size is what gets rounded.
  for (const Case c : {Case{1, 1, 8192}, Case{4096, 4096, 8192}, Case{65536, 65536, 65536}}) {
    const FolderEntry tree = walk("W:/", c.cluster);
    const FileEntry& s = child(tree, "sparse.img")->file();
    EXPECT_EQ(s.size, uint64_t{10 << 20});
    EXPECT_EQ(s.allocated_size, round_to_cluster(occupied, c.cluster)) << c.cluster;
    EXPECT_EQ(s.allocated_size % c.cluster, 0u);
    EXPECT_EQ(child(tree, "one.bin")->file().allocated_size, c.one) << c.cluster;
    EXPECT_EQ(child(tree, "empty.bin")->file().allocated_size, 0u) << c.cluster;
    EXPECT_EQ(child(tree, "two_pages.bin")->file().allocated_size, c.two_pages) << c.cluster;
    EXPECT_EQ(tree.allocated_size, s.allocated_size + c.one + c.two_pages);
  }
}

// Every folder's size on disk is the sum of its children's; answers the
// tree's files in the order a depth-first walk of the stored tree meets them.
void check_allocated_totals(const FolderEntry& folder, std::vector<const FileEntry*>& files) {
  // Files are appended in the order visited, so the first link in the list is the one that should
  // carry the blocks. A subfolder adds its own stored total here, and the call for that subfolder
  // has checked it against its children.
  uint64_t sum = 0;
  for (const TreeNode& c : folder.children) {
    if (const FileEntry* f = c.as_file()) {
      files.push_back(f);
    } else {
      check_allocated_totals(c.folder(), files);
    }
    sum += c.node_allocated_size();
  }
  EXPECT_EQ(folder.allocated_size, sum) << folder.path();
}

TEST_F(WalkTest, BlocksOfAFileWithSeveralLinksCountOnceInTheFirstLink) {
  put(root_ / "a" / "x", 10000);  // 12288 bytes in 4096-byte clusters
  put(root_ / "b" / "own", 100);
  put(dir_ / "outside", 5000);
  // x, y and z are three names for one file. Its blocks may count only once in the tree, while
  // each name keeps the full size.
  fs::create_hard_link(root_ / "a" / "x", root_ / "a" / "y");
  fs::create_hard_link(root_ / "a" / "x", root_ / "b" / "z");
  // Its other link lies outside the walk, so nothing else counts its blocks.
  fs::create_hard_link(dir_ / "outside", root_ / "b" / "half");

  const FolderEntry tree = walk();
  std::vector<const FileEntry*> files;
  check_allocated_totals(tree, files);
  std::vector<std::string> order;
  std::map<std::string, uint64_t> allocated, logical;
  for (const FileEntry* f : files) {
    order.emplace_back(f->path());
    allocated[std::string(f->path())] = f->allocated_size;
    logical[std::string(f->path())] = f->size;
  }
  const std::set<std::string> links = {"W:/a/x", "W:/a/y", "W:/b/z"};
  // Either x or y can be first: they tie in size and stand in listing order. Folder a goes before
  // b with 20000 bytes against 15100. The test therefore looks for the first link instead of
  // naming it.
  const auto first = std::find_if(order.begin(), order.end(), [&](const std::string& p) { return links.count(p); });
  ASSERT_NE(first, order.end());
  for (const std::string& link : links) {
    EXPECT_EQ(allocated[link], link == *first ? 12288u : 0u) << link;
    EXPECT_EQ(logical[link], 10000u) << link;
  }
  EXPECT_EQ(allocated["W:/b/own"], 4096u);
  EXPECT_EQ(allocated["W:/b/half"], 8192u);
  EXPECT_EQ(tree.allocated_size, 12288u + 4096u + 8192u);
  // Sizes count once for each name, unlike blocks: 30000 bytes for the three links.
  EXPECT_EQ(tree.total_size, 3 * 10000u + 100u + 5000u);

  // The category totals, made from the tree, count the blocks once too.
  uint64_t by_category = 0;
  for (const CategoryTotal& c : collect_tree_totals(tree).category_totals) by_category += c.allocated_size;
  EXPECT_EQ(by_category, tree.allocated_size);
}

TEST(SizeOnDisk, RoundsToTheClusterAndSaturates) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t value, cluster, rounded;
  };
  // kMax - 4095 is the largest multiple of 4096 that 64 bits hold and stays as it is. One more
  // would round up past the range and gives kMax instead of wrapping to 0. A cluster of 0 leaves
  // the value alone, so nothing is divided by it.
  for (const Case c : {Case{0, 4096, 0}, Case{1, 4096, 4096}, Case{8192, 4096, 8192}, Case{10000, 4096, 12288},
                       Case{5, 1, 5}, Case{5, 0, 5}, Case{kMax, 4096, kMax}, Case{kMax - 4094, 4096, kMax},
                       Case{kMax - 4095, 4096, kMax - 4095}, Case{kMax - 8192, 4096, kMax - 8191}})
    EXPECT_EQ(round_to_cluster(c.value, c.cluster), c.rounded) << c.value << " / " << c.cluster;

  platform::DirEntry e;
  e.size = 5ull << 30;
  e.cloud_only = true;
  EXPECT_EQ(size_on_disk(e, 4096), 0u);
  e.cloud_only = false;
  EXPECT_EQ(size_on_disk(e, 4096), 5ull << 30);
  // Once a compressed size is known it is rounded in place of the file size: 10000 bytes take
  // three clusters, 12288 bytes, though the file is 5 GiB long.
  e.compressed_size = 10000;
  EXPECT_EQ(size_on_disk(e, 4096), 12288u);
}

TEST(Times, MillisecondsTruncateTowardZero) {
  struct Case {
    int64_t sec;
    uint32_t nsec;
    int64_t ms;
  };
  // The nanoseconds count forward even before 1970: -2 s and 999500000 ns is -1000.5 ms. Rounding
  // down would give -1001, cutting toward zero gives -1000.
  for (const Case c : {Case{0, 0, 0}, Case{1, 999999999, 1999}, Case{-1, 0, -1000}, Case{-2, 999500000, -1000},
                       Case{-1, 500000, -999}, Case{-1, 1000000, -999}, Case{-11644473600, 0, -11644473600000}})
    EXPECT_EQ(platform::millis_toward_zero(c.sec, c.nsec), c.ms) << c.sec << "." << c.nsec;
}

TEST(Times, ABirthTimeOfZeroIsNotReported) {
  struct Case {
    bool reported;
    int64_t sec;
    uint32_t nsec;
    int64_t created;
  };
  // 42 is the value to fall back on. It is used when no birth time is reported or when seconds and
  // nanoseconds are both 0. One of them being 0 is not enough: 0 s and 1000000 ns is a real time,
  // 1 ms.
  for (const Case c : {Case{true, 0, 0, 42}, Case{false, 5, 0, 42}, Case{true, 5, 1500000, 5001},
                       Case{true, 0, 1000000, 1}, Case{true, -1, 0, -1000}})
    EXPECT_EQ(platform::created_millis(c.reported, c.sec, c.nsec, 42), c.created) << c.reported << " " << c.sec;
}

TEST_F(WalkTest, RegularFilesWithAnExecuteBitAndNoExtensionAreApplications) {
  put(root_ / "tool", 1);
  put(root_ / "data", 1);
  put(root_ / "go.sh", 1);
  // Has no execute bit set by the test. It counts as an application through the extension "so",
  // which is found in front of the version numbers.
  put(root_ / "libz.so.1.2", 1);
  ASSERT_EQ(::chmod((root_ / "tool").c_str(), 0755), 0);
  // Has an execute bit as well, but its extension decides.
  ASSERT_EQ(::chmod((root_ / "go.sh").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0777), 0);  // not a regular file

  const FolderEntry tree = walk();
  EXPECT_EQ(child(tree, "tool")->file().category, FileCategory::Application);
  EXPECT_EQ(child(tree, "data")->file().category, FileCategory::Other);
  EXPECT_EQ(child(tree, "go.sh")->file().category, FileCategory::Code);
  EXPECT_EQ(child(tree, "pipe")->file().category, FileCategory::Other);
  EXPECT_EQ(child(tree, "libz.so.1.2")->file().category, FileCategory::Application);
  EXPECT_EQ(child(tree, "libz.so.1.2")->file().extension(), std::optional<std::string_view>("so"));
}

TEST_F(WalkTest, FileTimesBefore1970TruncateTowardZero) {
  put(root_ / "old.txt", 1);
  put(root_ / "new.txt", 1);
  // The second time is one nanosecond after -1000 ms, so it is cut to -999.
  const struct timespec old_times[2] = {{-2, 999500000}, {-1, 1}};  // accessed, modified
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "old.txt").c_str(), old_times, 0), 0);
  const struct timespec new_times[2] = {{1, 999999999}, {-1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "new.txt").c_str(), new_times, 0), 0);

  const FolderEntry tree = walk();
  const FileEntry& old_file = child(tree, "old.txt")->file();
  EXPECT_EQ(old_file.accessed(), -1000);
  EXPECT_EQ(old_file.modified(), -999);
  EXPECT_EQ(child(tree, "new.txt")->file().accessed(), 1999);
  EXPECT_EQ(child(tree, "new.txt")->file().modified(), -1000);
  // Both files were changed before 1970. A maximum that started from 0 would answer 0 here.
  EXPECT_EQ(tree.modified(), -999);  // the newest of its files, compared as signed
  EXPECT_FALSE(tree.accessed());
}

TEST_F(WalkTest, AFolderThatCannotBeOpenedCarriesTheSystemMessage) {
  auto scan = std::make_shared<ActiveScan>(4096);
  const FolderEntry missing = scan_directory("W:/nothing", scan, 0);
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");
  EXPECT_FALSE(missing.has_children);
  EXPECT_EQ(*scan->errors.lock(), (std::vector<ScanError>{{"W:/nothing", *missing.error}}));
  EXPECT_EQ(scan->folders_scanned.load(), 0u);
  // The path is set before the folder is opened, so it names even a folder that could not be read,
  // while the count of scanned folders stays at 0.
  EXPECT_EQ(*scan->current_path.lock(), "W:/nothing");

  // A drive outside the table names nothing; poisoned locks skip their updates.
  auto poisoned = std::make_shared<ActiveScan>(4096);
  // Poisoning affects the shared list and path only; the folder's own record still carries the
  // error.
  poisoned->errors.poison();
  poisoned->current_path.poison();
  const FolderEntry outside = scan_directory("Q:/x", poisoned, 0);
  EXPECT_EQ(outside.error, "No such file or directory (os error 2)");
  EXPECT_TRUE(poisoned->errors.lock()->empty());
  EXPECT_EQ(*poisoned->current_path.lock(), "");
}

TEST_F(WalkTest, UnreadableFolderCarriesItsErrorForAnUnprivilegedUser) {
  put(root_ / "locked" / "secret.txt", 9);
  put(root_ / "open" / "f.txt", 2);
  // The user the helper changes to is neither owner nor in the group, so others need to read and
  // enter the root.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  fs::permissions(root_ / "locked", fs::perms::none);
  std::vector<std::string> args;
  // The superuser may read a folder without permissions, so the walk would meet no error. The
  // helper then gives up its rights first.
  if (::geteuid() == 0) args = {"--drop-user", "65534"};
  args.push_back(root_.string());
  const ProbeRun run = run_probe(args);
  // Before the assertions, because a failed ASSERT leaves the test at once and the temporary
  // folder still has to be removed.
  fs::permissions(root_ / "locked", fs::perms::owner_all);
  ASSERT_EQ(run.exit_code, 0) << run.out;

  const json result = json::parse(run.out);
  const json& tree = result["root"];
  const json* locked = json_child(tree, "locked");
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ((*locked)["error"], "Permission denied (os error 13)");
  EXPECT_EQ((*locked)["children"], json::array());
  EXPECT_EQ((*locked)["hasChildren"], false);
  EXPECT_EQ((*locked)["totalSize"], 0);
  EXPECT_EQ(result["errors"], json::parse(R"j([{"path":"W:/locked","message":"Permission denied (os error 13)"}])j"));
  // The locked folder stays in the tree and in this count, although nothing in it could be read.
  EXPECT_EQ(tree["subfolderCount"], 2);
  EXPECT_EQ(tree["totalSize"], 2);
  EXPECT_EQ(result["folders"], 2);  // the root and "open"; the locked folder is not counted
}

TEST_F(WalkTest, BindMountInsideTheTreeIsNotEntered) {
  put(root_ / "keep.txt", 3);
  fs::create_directories(root_ / "mnt");
  put(dir_ / "elsewhere" / "big.bin", 5000);
  // Source and target lie on one file system, and a bind mount keeps the device number of its
  // source. Comparing device numbers alone would therefore not notice this mount.
  const ProbeRun run = run_probe({"--bind", (dir_ / "elsewhere").string(), (root_ / "mnt").string(), root_.string()});
  if (run.exit_code == 77) GTEST_SKIP() << "this system refuses a private mount namespace";
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const json result = json::parse(run.out);
  // The mount point gets no node at all, not even an empty one.
  EXPECT_EQ(result["root"]["children"].size(), 1u);
  EXPECT_NE(json_child(result["root"], "keep.txt"), nullptr);
  EXPECT_EQ(result["root"]["totalSize"], 3);
  EXPECT_EQ(result["root"]["subfolderCount"], 0);
  EXPECT_EQ(result["folders"], 1);
}

TEST_F(WalkTest, DeepTreeWalksUnderALowLimitOfOpenFiles) {
  // Four chains 99 folders deep and one folder of 300 subfolders. A walk that
  // kept a folder open while waiting for its subfolders would hold a chain's
  // 99 descriptors at once (and about 400 with the chains side by side); one
  // that opened all subfolders before walking them would hold 300.
  for (const char* chain : {"a", "b", "c", "d"}) {
    // The chain's top folder is the first of the 99; each step writes a file and then goes one
    // level down.
    fs::path p = root_ / chain;
    for (int level = 1; level <= 99; ++level, p /= "n") put(p / "f.txt", 1);
  }
  for (int i = 0; i < 300; ++i) put(root_ / "wide" / std::to_string(i) / "f.txt", 1);
  const int files = 4 * 99 + 300;
  // 64 is less than the depth of a single chain. Running out of descriptors would show as entries
  // in the error list and as missing files.
  for (const char* limit : {"256", "64"}) {
    const ProbeRun run = run_probe({"--nofile", limit, root_.string()});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const json result = json::parse(run.out);
    EXPECT_EQ(result["errors"], json::array()) << limit;
    EXPECT_EQ(result["files"], files) << limit;
    EXPECT_EQ(result["folders"], 1 + 4 * 99 + 1 + 300) << limit;
    EXPECT_EQ(result["root"]["fileCount"], files) << limit;
  }
}

// Lets every folder but the walk's first read its first entry only once the
// test has cancelled, and counts what the walk asks after the cancel.
class CancelGate {
 public:
  explicit CancelGate(std::shared_ptr<ActiveScan> scan) : scan_(std::move(scan)) {}

  // Wraps the system's reader. The real reading is unchanged; only its timing is held back and
  // calls after the cancel are counted.
  class Reader final : public platform::DirectoryReader {
   public:
    explicit Reader(CancelGate& gate) : gate_(gate), real_(platform::make_system_directory_reader()) {}
    int open(const std::string& path, std::optional<uint64_t> device) override {
      if (gate_.cancelled()) ++gate_.opens_after_cancel;
      // The walk's first folder is opened without a device to compare with, its subfolders with
      // one. That tells them apart: the first is read freely, the others wait.
      gated_ = device.has_value();
      return real_->open(path, device);
    }
    platform::ReadStatus next(platform::DirEntry& out) override {
      // Counted for each reader over its whole life. One read begun after the cancel is allowed,
      // as the walker may have just passed its check; a second one is reported.
      if (gate_.cancelled()) ++reads_after_cancel_;
      if (reads_after_cancel_ > 1) ++gate_.readers_past_one_entry;
      if (gated_ && !gate_.cancelled()) gate_.block();
      return real_->next(out);
    }
    void close() override { real_->close(); }

   private:
    CancelGate& gate_;
    std::unique_ptr<platform::DirectoryReader> real_;
    bool gated_ = false;
    int reads_after_cancel_ = 0;
  };

  bool cancelled() const { return scan_->cancelled.load(); }
  void block() {
    std::unique_lock lock(mutex_);
    // Counting before the wait lets wait_until_blocked see this thread even if it starts waiting
    // later. The notice is for that caller; the wait below ends when the scan is cancelled.
    ++blocked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return cancelled(); });
  }
  void wait_until_blocked() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return blocked_ > 0; });
  }
  void cancel() {
    // The flag is set under the mutex. Otherwise a thread could find it unset, miss the notice
    // before it falls asleep, and never wake.
    std::lock_guard lock(mutex_);
    scan_->cancelled.store(true);
    changed_.notify_all();
  }

  // Atomic because walking threads raise them without taking the mutex.
  std::atomic<int> opens_after_cancel{0};
  std::atomic<int> readers_past_one_entry{0};

 private:
  std::shared_ptr<ActiveScan> scan_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int blocked_ = 0;
};

TEST_F(WalkTest, CancelStopsEveryWalkerWithinOneEntry) {
  constexpr int kSubfolders = 64;
  for (int i = 0; i < kSubfolders; ++i) {
    const fs::path sub = root_ / ("sub" + std::to_string(i));
    for (int f = 0; f < 5; ++f) put(sub / ("f" + std::to_string(f)), 10);
    put(sub / "deeper" / "g", 10);
  }
  put(root_ / "top.bin", 7);

  auto scan = std::make_shared<ActiveScan>(1);
  CancelGate gate(scan);
  platform::set_directory_reader_factory([&gate] { return std::make_unique<CancelGate::Reader>(gate); });
  FolderEntry tree;
  // On a thread of its own, as the walk cannot end before this one cancels it.
  std::thread walker([&] { tree = scan_directory("W:/", scan, 0); });
  gate.wait_until_blocked();
  gate.cancel();
  walker.join();
  // The factory holds a reference to gate, so it must go before gate does, and no later test may
  // get its readers.
  platform::set_directory_reader_factory(nullptr);

  // The first folder was read whole before any subfolder started; every
  // subfolder stopped at its first entry or before it opened. Only a walker
  // that was already past its check may still open one folder.
  EXPECT_EQ(gate.readers_past_one_entry.load(), 0);
  // At most one folder for each thread that can be walking.
  EXPECT_LE(gate.opens_after_cancel.load(), oneapi::tbb::this_task_arena::max_concurrency());
  EXPECT_EQ(tree.children.size(), kSubfolders + 1u);
  for (const TreeNode& c : tree.children) {
    if (c.is_file()) continue;
    EXPECT_FALSE(c.folder().has_children) << c.path();
    EXPECT_EQ(c.folder().total_size, 0u) << c.path();
  }
  // Only top.bin. The entry a blocked reader still delivered after the cancel is in neither the
  // tree nor the counters.
  EXPECT_EQ(tree.total_size, 7u);
  EXPECT_EQ(scan->files_scanned.load(), 1u);
  EXPECT_EQ(scan->folders_scanned.load(), 1u);

  // A scan cancelled before it starts gives the empty node at once.
  const FolderEntry none = scan_directory("W:/", scan, 0);
  EXPECT_FALSE(none.has_children);
  EXPECT_EQ(none.path(), "W:/");
}

// What a walk must give, read one folder at a time by the test itself: the
// children as listed (files, then folders), sorted largest first with ties
// in that order; a file of several links keeps its blocks in the first link
// met depth first in that order.
struct Expected {
  std::string name;
  bool folder = false;
  uint64_t size = 0, allocated = 0, files = 0, subfolders = 0;
  uint64_t inode = 0;  // of a file
  std::vector<Expected> children;
};

Expected read_serially(const fs::path& path, std::string name) {
  Expected e;
  e.name = std::move(name);
  e.folder = true;
  std::vector<Expected> files, folders;
  for (const fs::directory_entry& d : fs::directory_iterator(path)) {
    struct stat st {};
    // lstat describes a link itself; the trees read here contain none.
    EXPECT_EQ(::lstat(d.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(read_serially(d.path(), d.path().filename().string()));
    } else {
      Expected f;
      f.name = d.path().filename().string();
      f.size = static_cast<uint64_t>(st.st_size);
      // Rounds up to clusters of 4096, the size walk() uses by default: 9000 bytes become 12288.
      f.allocated = (f.size + 4095) / 4096 * 4096;
      f.inode = st.st_ino;
      files.push_back(std::move(f));
    }
  }
  for (Expected& c : files) e.children.push_back(std::move(c));
  for (Expected& c : folders) e.children.push_back(std::move(c));
  // The sort must be stable: files were put in before folders, and equal sizes have to keep that
  // order. A subfolder's total is already known here, because it was read completely before it was
  // added.
  std::stable_sort(e.children.begin(), e.children.end(),
                   [](const Expected& a, const Expected& b) { return a.size > b.size; });
  for (const Expected& c : e.children) {
    e.size += c.size;
    e.files += c.folder ? c.files : 1;
    e.subfolders += c.folder ? 1 + c.subfolders : 0;
  }
  return e;
}

// Runs after the sorting, since the first link in sorted order is the one that keeps its blocks.
// The inode number alone identifies a file because the tree lies on one file system.
uint64_t count_blocks_once(Expected& e, std::set<uint64_t>& seen) {
  e.allocated = 0;
  for (Expected& c : e.children) {
    if (c.folder) {
      e.allocated += count_blocks_once(c, seen);
    } else {
      if (!seen.insert(c.inode).second) c.allocated = 0;
      e.allocated += c.allocated;
    }
  }
  return e.allocated;
}

void expect_same(const FolderEntry& got, const Expected& want) {
  EXPECT_EQ(got.total_size, want.size) << got.path();
  EXPECT_EQ(got.allocated_size, want.allocated) << got.path();
  EXPECT_EQ(got.file_count, want.files) << got.path();
  EXPECT_EQ(got.subfolder_count, want.subfolders) << got.path();
  // Stops here when the numbers differ, so that the loop never reads past the shorter list.
  ASSERT_EQ(got.children.size(), want.children.size()) << got.path();
  for (size_t i = 0; i < want.children.size(); ++i) {
    const TreeNode& c = got.children[i];
    ASSERT_EQ(c.name(), want.children[i].name) << got.path() << " child " << i;
    ASSERT_EQ(c.is_folder(), want.children[i].folder) << c.path();
    if (c.is_folder()) {
      expect_same(c.folder(), want.children[i]);
    } else {
      EXPECT_EQ(c.file().size, want.children[i].size) << c.path();
      EXPECT_EQ(c.file().allocated_size, want.children[i].allocated) << c.path();
    }
  }
}

// Four levels of four folders with a few files each (sizes with ties), and
// one file linked from folders far apart: 341 folders, finished by
// whichever thread walks their last subfolder.
void make_many_small_folders(const fs::path& root) {
  std::vector<fs::path> level{root};
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<fs::path> next;
    for (const fs::path& p : level)
      for (int i = 0; i < 4; ++i) next.push_back(p / ("d" + std::to_string(i)));
    level = std::move(next);
    // Folder k gets k % 5 files, so some get none. Sizes are multiples of 1000 up to 10000: k = 2
    // has files of 3000 and 6000 bytes.
    for (size_t k = 0; k < level.size(); ++k) {
      // put would make only the folders that receive a file; the others need this.
      fs::create_directories(level[k]);
      for (size_t f = 0; f < k % 5; ++f) put(level[k] / ("f" + std::to_string(f)), (k * 7 + f * 3) % 11 * 1000);
    }
  }
  put(root / "d3" / "d3" / "shared", 9000);
  fs::create_hard_link(root / "d3" / "d3" / "shared", root / "d0" / "d1" / "d2" / "d3" / "shared");
  fs::create_hard_link(root / "d3" / "d3" / "shared", root / "d2" / "shared");
}

TEST_F(WalkTest, ManySmallFoldersComeOutAsASerialReadingGivesThem) {
  make_many_small_folders(root_);
  Expected want = read_serially(root_, "W:/");
  std::set<uint64_t> seen;
  count_blocks_once(want, seen);
  // 4 + 16 + 64 + 256 folders below the root.
  ASSERT_EQ(want.subfolders, 340u);
  // Several rounds, as the threads take the folders in another order each time.
  for (int round = 0; round < 5; ++round) {
    const FolderEntry tree = walk();
    expect_same(tree, want);
    EXPECT_EQ(scan_->folders_scanned.load(), 341u);
    EXPECT_EQ(scan_->files_scanned.load(), want.files);
    EXPECT_TRUE(scan_->errors.lock()->empty());
  }
}

// The files of the tree in depth-first stored order.
void files_in_order(const FolderEntry& folder, std::vector<const FileEntry*>& out) {
  // The position of a file in this list is the place by which a link index names it.
  for (const TreeNode& c : folder.children) {
    if (const FolderEntry* sub = c.as_folder())
      files_in_order(*sub, out);
    else
      out.push_back(&c.file());
  }
}

TEST_F(WalkTest, TheLinkIndexNamesEveryLinkByItsPlaceInStoredOrder) {
  make_many_small_folders(root_);
  put(dir_ / "outside", 3000);
  fs::create_hard_link(dir_ / "outside", root_ / "d1" / "half");
  scan_ = std::make_shared<ActiveScan>(4096);
  LinkIndex links;
  // Left over on purpose, to show that the walk clears an index before using it.
  links.outside = {7};  // emptied by the walk
  const FolderEntry tree = scan_directory("W:/", scan_, 0, &links);
  std::vector<const FileEntry*> files;
  files_in_order(tree, files);
  // Three names of the shared file and one of the outside file, in two groups. Files with a single
  // name are not listed.
  ASSERT_EQ(links.places.size(), 4u);
  ASSERT_EQ(links.groups.size(), 4u);
  ASSERT_EQ(links.outside.size(), 2u);
  std::map<uint32_t, std::vector<std::string>> by_group;
  for (size_t i = 0; i < links.places.size(); ++i) {
    const uint64_t place = links.places[i];
    ASSERT_LT(place, files.size());
    if (i > 0) {
      EXPECT_GT(place, links.places[i - 1]);
    }
    // The path is added before the check below, so a group of one means this is its first link in
    // stored order.
    std::vector<std::string>& group = by_group[links.groups[i]];
    group.emplace_back(files[place]->path());
    // The first link met holds the blocks.
    EXPECT_EQ(files[place]->allocated_size != 0, group.size() == 1) << files[place]->path();
  }
  const std::vector<std::string> shared = {"W:/d0/d1/d2/d3/shared", "W:/d2/shared", "W:/d3/d3/shared"};
  // Keyed by the paths, because the test does not rely on which group gets which number.
  std::map<std::vector<std::string>, uint32_t> outside;
  for (auto& [group, paths] : by_group) {
    std::sort(paths.begin(), paths.end());
    outside[paths] = links.outside.at(group);
  }
  // The number counts names the walk did not meet: none for the shared file, one for half, whose
  // other name lies beside the root.
  EXPECT_EQ(outside, (std::map<std::vector<std::string>, uint32_t>{{shared, 0}, {{"W:/d1/half"}, 1}}));

  // A tree without such files costs no index.
  fs::remove(root_ / "d1" / "half");
  // Skips "W:/" to get the path below the root.
  for (const std::string& p : shared) fs::remove(root_ / p.substr(3));
  (void)scan_directory("W:/", scan_, 0, &links);
  EXPECT_TRUE(links.empty());
  // The memory is given back too, not merely emptied.
  EXPECT_EQ(links.outside.capacity(), 0u);
}

// Passes every open on to the system's reader, first telling `on_open` how
// many folders were opened before.
class OpenHook final : public platform::DirectoryReader {
 public:
  using Hook = std::function<void(int)>;
  OpenHook(std::atomic<int>& opens, const Hook& on_open)
      : opens_(opens), on_open_(on_open), real_(platform::make_system_directory_reader()) {}
  int open(const std::string& path, std::optional<uint64_t> device) override {
    // The number handed over is the count before this open, so 0 stands for the first folder. Each
    // opener gets a different number, whatever thread it runs on.
    on_open_(opens_++);
    return real_->open(path, device);
  }
  platform::ReadStatus next(platform::DirEntry& out) override { return real_->next(out); }
  void close() override { real_->close(); }

 private:
  std::atomic<int>& opens_;
  // A reference, so a test can change the hook without installing the factory again. It may do so
  // only between walks, as walking threads call it without a lock.
  const Hook& on_open_;
  std::unique_ptr<platform::DirectoryReader> real_;
};

// Every folder's totals are its children's, however much of it was read.
void expect_consistent(const FolderEntry& folder) {
  // Compares each folder with what its children say. After a cancel the numbers themselves depend
  // on timing, but this relation must still hold.
  uint64_t size = 0, files = 0, subfolders = 0;
  for (const TreeNode& c : folder.children) {
    size += c.node_size();
    files += c.is_file() ? 1 : c.folder().file_count;
    subfolders += c.is_file() ? 0 : 1 + c.folder().subfolder_count;
    if (c.is_folder()) expect_consistent(c.folder());
  }
  EXPECT_EQ(folder.total_size, size) << folder.path();
  EXPECT_EQ(folder.file_count, files) << folder.path();
  EXPECT_EQ(folder.subfolder_count, subfolders) << folder.path();
}

TEST_F(WalkTest, AWalkStoppedPartWayEndsWithEveryFolderFinished) {
  make_many_small_folders(root_);
  std::atomic<int> opens{0};
  OpenHook::Hook hook;
  platform::set_directory_reader_factory([&] { return std::make_unique<OpenHook>(opens, hook); });

  // A cancel after 60 folders: the walk ends soon, each folder it began
  // finished from what it read.
  auto scan = std::make_shared<ActiveScan>(4096);
  hook = [&](int n) {
    // n is 60 at the 61st open. After that each thread may open one more folder it had already
    // decided on, which gives the bound below.
    if (n == 60) scan->cancelled.store(true);
  };
  const FolderEntry cancelled = scan_directory("W:/", scan, 0);
  EXPECT_LE(opens.load(), 61 + oneapi::tbb::this_task_arena::max_concurrency());
  EXPECT_LT(scan->folders_scanned.load(), 341u);
  EXPECT_TRUE(cancelled.has_children);
  expect_consistent(cancelled);

  // A failure inside the walk (here a reader that throws) comes out of the
  // walk once every thread is done with it, and the next walk runs whole.
  opens = 0;
  hook = [](int n) {
    if (n == 100) throw std::runtime_error("reader failed");
  };
  EXPECT_THROW(walk(), std::runtime_error);
  // A function that does nothing rather than an empty one, since calling an empty std::function
  // throws.
  hook = [](int) {};
  const FolderEntry whole = walk();
  // Readers hold references to opens and hook, which end with this test.
  platform::set_directory_reader_factory(nullptr);
  EXPECT_EQ(whole.subfolder_count, 340u);
  EXPECT_EQ(scan_->folders_scanned.load(), 341u);
}

// Readying a walking thread's heap drops pages of the room it frees; no
// other thread's block may lie in that room. One arena for every thread
// makes the blocks of a busy thread fall among the pieces (an allocator
// other than the C library's, as under the address sanitizer, ignores it).
TEST(ThreadHeap, ReadyingItKeepsTheBlocksOfThreadsSharingTheHeap) {
  (void)mallopt(M_ARENA_MAX, 1);
  std::atomic<bool> readying{true};
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  std::thread busy([&] {
    // Goes on as long as heaps are being readied, and makes at least 64 blocks even if that is
    // over early.
    for (size_t i = 0; readying.load() || i < 64; ++i) {
      const size_t size = 4096 + (i * 7919) % 60000;
      auto* block = static_cast<unsigned char*>(std::malloc(size));
      ASSERT_NE(block, nullptr);
      // Each block is filled with one byte value that depends on its number. With few exceptions
      // it is not 0, so a page that was dropped and reads as zeros stands out.
      std::memset(block, static_cast<int>(0x5a ^ (i & 0x7f)), size);
      blocks.emplace_back(block, size);
    }
  });
  // Eight threads one after another, each readying its own heap of 32 MiB while the busy thread
  // keeps allocating.
  for (int round = 0; round < 8; ++round)
    std::thread([] { quillvane::platform::reserve_thread_heap(size_t{32} << 20); }).join();
  readying = false;
  // The list of blocks belongs to the busy thread until it has been joined; it is read only after
  // this.
  busy.join();
  size_t spoilt = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto [block, size] = blocks[i];
    // One byte in every 512 is enough, as a dropped page is larger than that and is hit several
    // times.
    for (size_t at = 0; at < size; at += 512) spoilt += block[at] != static_cast<unsigned char>(0x5a ^ (i & 0x7f));
    std::free(block);
  }
  EXPECT_EQ(spoilt, 0u) << "of " << blocks.size() << " blocks";
}

}  // namespace
