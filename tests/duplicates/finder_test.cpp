// The duplicate finder over fixture drives: a temporary folder is drive C,
// scanned with the real walk or described by hand-built records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>

#include "duplicates/finder.hpp"
#include "duplicates/saved.hpp"
#include "fs_seams.hpp"
#include "platform/drives.hpp"
#include "scanner/filters.hpp"
#include "scanner/scan_run.hpp"
#include "support/random.hpp"
#include "support/testing.hpp"
#include "system/locations.hpp"

using namespace quillvane;
using records::DuplicateReport;
using records::FileEntry;
using records::FolderEntry;
namespace fs = std::filesystem;

namespace {

// Deterministic bytes: the same seed gives the same content.
std::string bytes(size_t n, uint32_t seed) {
  test::Random random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random.next() >> 56);
  return out;
}

// The group's wasted bytes and its paths, sorted (the walk's order over a
// scanned tree depends on the file system's listing order).
struct Shape {
  uint64_t size = 0;
  uint64_t wasted = 0;
  std::vector<std::string> paths;
  bool operator==(const Shape&) const = default;
};
void PrintTo(const Shape& s, std::ostream* os) {
  *os << "{size " << s.size << ", wasted " << s.wasted << ",";
  for (const auto& p : s.paths) *os << " " << p;
  *os << "}";
}

std::vector<Shape> shape(const DuplicateReport& r) {
  std::vector<Shape> out;
  for (const auto& g : r.groups) {
    Shape s{g.size, g.wasted, {}};
    for (const auto& f : g.files) s.paths.emplace_back(f.path());
    std::sort(s.paths.begin(), s.paths.end());
    out.push_back(std::move(s));
  }
  return out;
}

// A base folder whose subfolders are not system folders themselves (a
// TMPDIR under /var would make every subfolder one).
fs::path make_drive_root() {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  std::error_code ec;
  base = fs::canonical(base, ec);
  if (ec) base = "/tmp";
  {
    test::ScopedEnv whole("QUILLVANE_DRIVES", "C=/");
    platform::reset_drive_table_for_testing();
    if (system::classify_system_folder("C:" + base.string() + "/x")) base = "/tmp";
  }
  platform::reset_drive_table_for_testing();
  std::string tmpl = (base / "qv-dupes-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

class FinderTest : public ::testing::Test {
 protected:
  FinderTest() : root_(make_drive_root()), drives_("QUILLVANE_DRIVES", "C=" + root_.string()) {
    platform::reset_drive_table_for_testing();
  }
  ~FinderTest() override {
    test::use_openat2(true);
    std::error_code ec;
    fs::remove_all(root_, ec);
    platform::reset_drive_table_for_testing();
  }

  void put(const std::string& rel, const std::string& content) const { test::write_file(root_ / rel, content); }
  void scan() { ASSERT_TRUE(scanner::scan_drive_blocking(app_, state_, "C").ok()); }
  Result<DuplicateReport> find(uint64_t min_size, uint64_t limit = 100, bool include_system = false,
                               std::string_view drive = "C") {
    return duplicates::find_duplicates_in_cache(state_, drive, min_size, limit, include_system);
  }
  std::vector<Shape> groups(uint64_t min_size, uint64_t limit = 100, bool include_system = false) {
    auto r = find(min_size, limit, include_system);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? shape(*r) : std::vector<Shape>{};
  }
  // Every file record of the cached tree by path.
  std::map<std::string, FileEntry> cached_files() {
    std::map<std::string, FileEntry> out;
    auto cache = state_.scan_cache.lock();
    std::vector<const FolderEntry*> stack{&(*cache)["C"]->root};
    while (!stack.empty()) {
      const FolderEntry* f = stack.back();
      stack.pop_back();
      for (const auto& c : f->children) {
        if (const FileEntry* file = c.as_file()) out.emplace(std::string(file->path()), *file);
        if (const FolderEntry* sub = c.as_folder()) stack.push_back(sub);
      }
    }
    return out;
  }

  test::IsolatedHome home_;
  fs::path root_;
  test::ScopedEnv drives_;
  app::AppHandle app_;
  scanner::ScannerState state_;
};

}  // namespace

TEST_F(FinderTest, IdenticalFilesInSeveralFoldersFormGroupsLargestWasteFirst) {
  const std::string big = bytes(1'000'000, 1), small = bytes(3000, 2);
  put("a/one.bin", big);
  put("b/one-copy.bin", big);
  put("c/d/one.bin", big);
  put("a/two.txt", small);
  put("b/two.txt", small);
  put("a/same-size-other.txt", bytes(3000, 3));
  put("b/unique", bytes(777, 4));
  scan();
  auto r = find(1);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(shape(*r),
            (std::vector<Shape>{{1'000'000, 2'000'000, {"C:/a/one.bin", "C:/b/one-copy.bin", "C:/c/d/one.bin"}},
                                {3000, 3000, {"C:/a/two.txt", "C:/b/two.txt"}}}));
  EXPECT_EQ(r->total_wasted, 2'003'000u);
  EXPECT_EQ(r->redundant_files, 3u);
  EXPECT_FALSE(r->truncated);
  // Each file exactly as the scan recorded it.
  const auto cached = cached_files();
  for (const auto& g : r->groups)
    for (const auto& f : g.files) EXPECT_EQ(f, cached.at(std::string(f.path()))) << f.path();
  // Kept as the drive's saved report with the search's settings.
  auto saved = duplicates::load_saved_duplicates("C");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->report, *r);
  EXPECT_EQ(saved->min_size, 1u);
  EXPECT_FALSE(saved->include_system);
}

TEST_F(FinderTest, PrefixThenWholeFileAndOnlyWhatIsNeededIsRead) {
  struct Case {
    const char* name;
    size_t size;
    size_t differ_at;  // npos: identical twins
    bool grouped;
    int opens_each;
  };
  constexpr size_t same = std::string::npos;
  const Case cases[] = {
      {"p16384", 16384, same, true, 1},        // the prefix is the whole file
      {"p16385", 16385, same, true, 2},        // prefix, then the whole file
      {"tail16386", 16386, 16385, false, 2},   // differs in the last byte only
      {"late40000", 40000, 30000, false, 2},   // equal first 16 KiB, differ later
      {"early40001", 40001, 16383, false, 1},  // differ in the prefix: never read whole
  };
  for (const Case& c : cases) {
    std::string content = bytes(c.size, static_cast<uint32_t>(c.size));
    put(std::string("x/") + c.name, content);
    if (c.differ_at != same) content[c.differ_at] ^= 0x5A;
    put(std::string("y/") + c.name, content);
  }
  put("x/lonely", bytes(5000, 9));  // no other file of its size: never opened
  scan();
  test::OpenCounter counter;
  const auto found = groups(1);
  std::vector<Shape> expected;
  for (const Case& c : cases)
    if (c.grouped) expected.push_back({c.size, c.size, {std::string("C:/x/") + c.name, std::string("C:/y/") + c.name}});
  std::sort(expected.begin(), expected.end(), [](const Shape& a, const Shape& b) { return a.wasted > b.wasted; });
  EXPECT_EQ(found, expected);
  for (const Case& c : cases) EXPECT_EQ(counter.opens(c.name), 2 * c.opens_each) << c.name;
  EXPECT_EQ(counter.opens("lonely"), 0);
}

// Whole files are compared in ranges on several threads, and buckets of many
// files hashed instead: a file equal to one twin in one range and to another
// in the next is no copy of either, and files grown since the scan are no
// copies, whatever they hold now.
TEST_F(FinderTest, WholeFilesMatchOnlyWhereEveryRangeMatches) {
  const size_t big = (size_t{4} << 20) + 70'000;  // two ranges, the second of two reads
  const size_t early = 20'000, late = big - 1;
  struct Variant {
    const char* name;
    size_t size;
    std::vector<size_t> flipped;  // offsets changed from the common content
  };
  const Variant variants[] = {
      {"a0", big, {}},
      {"a1", big, {}},
      {"b", big, {late}},
      {"c", big, {early}},
      {"d0", big, {early, late}},
      {"d1", big, {early, late}},
      // Ten of one size and prefix: hashed file by file.
      {"m0", 40'000, {}},
      {"m1", 40'000, {}},
      {"m2", 40'000, {}},
      {"n0", 40'000, {30'000}},
      {"n1", 40'000, {30'000}},
      {"u0", 40'000, {20'000}},
      {"u1", 40'000, {25'000}},
      {"u2", 40'000, {35'000}},
      {"u3", 40'000, {39'999}},
      {"u4", 40'000, {16'384}},
      // Grown since the scan below.
      {"g0", 30'000, {}},
      {"g1", 30'000, {}},
      {"h0", 30'000, {}},
      {"h1", 30'000, {}},
  };
  for (const Variant& v : variants) {
    std::string content = bytes(v.size, static_cast<uint32_t>(v.size));
    for (const size_t at : v.flipped) content[at] ^= 0x3C;
    put(std::string("w/") + v.name, content);
  }
  scan();
  for (const auto& [name, tail] : std::vector<std::pair<const char*, const char*>>{
           {"g0", "more"}, {"g1", "more"}, {"h0", "left"}, {"h1", "right"}}) {
    std::ofstream(root_ / "w" / name, std::ios::app | std::ios::binary) << tail;
  }
  auto found = groups(1);
  std::vector<Shape> expected{{big, big, {"C:/w/a0", "C:/w/a1"}},
                              {big, big, {"C:/w/d0", "C:/w/d1"}},
                              {40'000, 80'000, {"C:/w/m0", "C:/w/m1", "C:/w/m2"}},
                              {40'000, 40'000, {"C:/w/n0", "C:/w/n1"}}};
  const auto order = [](const Shape& x, const Shape& y) {
    return std::tie(x.wasted, x.paths) > std::tie(y.wasted, y.paths);
  };
  std::sort(found.begin(), found.end(), order);
  std::sort(expected.begin(), expected.end(), order);
  EXPECT_EQ(found, expected);
}

// The fault mended: a file grown since the scan was read to its new end (one
// grown to 16 GiB of holes took 21 s). A file read whole is read no further
// than a byte past its scanned size, and one whose size changed leaves the
// search, in a pair compared byte by byte as among many hashed one by one.
TEST_F(FinderTest, FilesResizedSinceTheScanAreReadNoFurtherAndLeaveTheSearch) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  struct File {
    std::string rel;
    uint64_t scanned;
    uint64_t now;  // its size after the scan
  };
  std::vector<File> files = {
      {"p/grown", 40'000, kGiB},  {"p/twin", 40'000, 40'000}, {"q/shrunk", 50'000, 30'000},
      {"q/twin", 50'000, 50'000}, {"m/grown", 60'000, kGiB},  {"m/shrunk", 60'000, 20'000},
  };
  for (int i = 0; i < 8; ++i) files.push_back({"m/same" + std::to_string(i), 60'000, 60'000});
  for (const File& f : files) put(f.rel, bytes(f.scanned, static_cast<uint32_t>(f.scanned)));
  scan();
  uint64_t most = 0;  // each file's prefix, and the whole of it and one byte more
  for (const File& f : files) {
    fs::resize_file(root_ / f.rel, f.now);  // grown with holes: no disk is used
    most += std::min<uint64_t>(f.scanned, duplicates::kPrefixHashBytes) + f.scanned + 1;
  }

  const uint64_t before = duplicates::bytes_read_for_testing();
  std::vector<std::string> same;
  for (int i = 0; i < 8; ++i) same.push_back("C:/m/same" + std::to_string(i));
  EXPECT_EQ(groups(1), (std::vector<Shape>{{60'000, 7 * 60'000, same}}));
  EXPECT_LE(duplicates::bytes_read_for_testing() - before, most);

  const uint64_t hashed = duplicates::bytes_read_for_testing();
  EXPECT_FALSE(duplicates::full_file_hash("C:/p/grown", 40'000));
  EXPECT_FALSE(duplicates::full_file_hash("C:/q/shrunk", 50'000));
  EXPECT_TRUE(duplicates::full_file_hash("C:/p/twin", 40'000));
  EXPECT_LE(duplicates::bytes_read_for_testing() - hashed, 40'001u);
}

TEST_F(FinderTest, LimitCutsTheSortedGroupsButNotTheTotals) {
  // Three groups: wasted 2 x 9000, 1 x 5000, 1 x 4000.
  for (const char* dir : {"a", "b", "c"}) put(std::string(dir) + "/nine", bytes(9000, 1));
  for (const char* dir : {"a", "b"}) put(std::string(dir) + "/five", bytes(5000, 2));
  for (const char* dir : {"a", "b"}) put(std::string(dir) + "/four", bytes(4000, 3));
  scan();
  struct Case {
    uint64_t limit;
    std::vector<uint64_t> wasted;
    bool truncated;
  };
  const Case cases[] = {
      {100, {18000, 5000, 4000}, false}, {3, {18000, 5000, 4000}, false}, {2, {18000, 5000}, true}, {0, {}, true}};
  for (const Case& c : cases) {
    auto r = find(1, c.limit);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<uint64_t> wasted;
    for (const auto& g : r->groups) wasted.push_back(g.wasted);
    EXPECT_EQ(wasted, c.wasted) << c.limit;
    EXPECT_EQ(r->truncated, c.truncated) << c.limit;
    EXPECT_EQ(r->total_wasted, 27000u) << c.limit;
    EXPECT_EQ(r->redundant_files, 4u) << c.limit;
    EXPECT_EQ(duplicates::load_saved_duplicates("C")->report, *r) << c.limit;
  }
}

TEST_F(FinderTest, MinimumSizeBoundAndEmptyFiles) {
  put("a/empty", "");
  put("b/empty", "");
  put("a/hundred", bytes(100, 1));
  put("b/hundred", bytes(100, 1));
  put("a/ninety-nine", bytes(99, 2));
  put("b/ninety-nine", bytes(99, 2));
  scan();
  EXPECT_EQ(groups(100), (std::vector<Shape>{{100, 100, {"C:/a/hundred", "C:/b/hundred"}}}));
  auto r = find(0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(shape(*r), (std::vector<Shape>{{100, 100, {"C:/a/hundred", "C:/b/hundred"}},
                                           {99, 99, {"C:/a/ninety-nine", "C:/b/ninety-nine"}},
                                           {0, 0, {"C:/a/empty", "C:/b/empty"}}}));
  EXPECT_EQ(r->total_wasted, 199u);
  EXPECT_EQ(r->redundant_files, 3u);
  // No duplicates at all: an empty report, saved all the same.
  put("c/big", bytes(50'000, 3));
  scan();
  r = find(50'000);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, DuplicateReport{});
  ASSERT_TRUE(duplicates::load_saved_duplicates("C"));
  EXPECT_EQ(duplicates::load_saved_duplicates("C")->min_size, 50'000u);
}

TEST_F(FinderTest, SystemFilesAndFoldersAreSkippedUnlessIncluded) {
  const std::string content = bytes(2000, 7);
  for (const char* rel : {"top", "docs/d1", "docs/d2", "docs/flagged", "Windows/w", "proj/src/node_modules/lib/m"})
    put(rel, content);
  scan();
  {
    // Linux has no system attribute: mark one file as a Windows scan would.
    auto cache = state_.scan_cache.lock();
    FolderEntry* docs = scanner::find_folder((*cache)["C"]->root, "C:/docs");
    ASSERT_NE(docs, nullptr);
    for (auto& c : docs->children)
      if (c.is_file() && c.file().name() == "flagged") c.file().is_system = true;
  }
  EXPECT_EQ(groups(1), (std::vector<Shape>{{2000, 4000, {"C:/docs/d1", "C:/docs/d2", "C:/top"}}}));
  EXPECT_EQ(groups(1, 100, true), (std::vector<Shape>{{2000,
                                                       10000,
                                                       {"C:/Windows/w", "C:/docs/d1", "C:/docs/d2", "C:/docs/flagged",
                                                        "C:/proj/src/node_modules/lib/m", "C:/top"}}}));
  EXPECT_TRUE(duplicates::load_saved_duplicates("C")->include_system);
}

TEST_F(FinderTest, DriveArgumentsAndFailures) {
  put("a/x", "same");
  put("b/x", "same");
  scan();
  for (const char* drive : {"c", " c ", "c:", "C::", "\tC:\n"}) {
    auto r = find(1, 10, false, drive);
    ASSERT_TRUE(r.ok()) << drive << ": " << r.error();
    EXPECT_EQ(r->groups.size(), 1u) << drive;
  }
  duplicates::remove_saved_duplicates("C");
  struct Case {
    const char* drive;
    const char* error;
  };
  const Case cases[] = {{"cd", "Invalid drive letter: cd"},
                        {"", "Invalid drive letter: "},
                        {":", "Invalid drive letter: :"},
                        {" d ", "No scan cached for drive D:"}};
  for (const Case& c : cases) {
    auto r = find(1, 10, false, c.drive);
    ASSERT_FALSE(r.ok()) << c.drive;
    EXPECT_EQ(r.error(), c.error);
  }
  state_.scan_cache.poison();
  auto r = find(1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cache lock poisoned");
  // A failed search saves nothing.
  EXPECT_FALSE(duplicates::load_saved_duplicates("C"));
  EXPECT_FALSE(duplicates::load_saved_duplicates("D"));
}

TEST_F(FinderTest, FilesOfTheWalkOrderWhateverThreadHashedThem) {
  // Hand-built records over real files: root file first, then the folders
  // as the stack gives them (the last pushed first).
  const std::string content = bytes(20'000, 5);
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = records::make_folder_entry("C:/", "C:/");
  put("r", content);
  scan->root.children.emplace_back(scanner::make_file_entry("C:/r", "r", content.size()));
  constexpr int kFolders = 64;
  for (int i = 0; i < kFolders; ++i) {
    const std::string name = "f" + std::to_string(100 + i);
    put(name + "/x", content);
    FolderEntry folder = records::make_folder_entry("C:/" + name, name);
    folder.children.emplace_back(scanner::make_file_entry("C:/" + name + "/x", "x", content.size()));
    // A twin whose record says it is of this size but which is gone.
    folder.children.emplace_back(scanner::make_file_entry("C:/" + name + "/gone", "gone", content.size()));
    scan->root.children.emplace_back(std::move(folder));
  }
  ASSERT_TRUE(scanner::put_cached_scan(state_, "C", scan));
  auto r = find(1);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->groups.size(), 1u);
  std::vector<std::string> paths;
  for (const auto& f : r->groups[0].files) paths.emplace_back(f.path());
  std::vector<std::string> expected{"C:/r"};
  for (int i = kFolders - 1; i >= 0; --i) expected.push_back("C:/f" + std::to_string(100 + i) + "/x");
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(r->groups[0].wasted, 20'000u * kFolders);
}

// The fault mended: links of one file were grouped as copies of it, so a
// group could be links alone and "wasted" counted bytes no deletion frees.
TEST_F(FinderTest, LinksOfOneFileAreOneFileAndTheFirstInWalkOrderStays) {
  // Up to 16 KiB the prefix pass decides; above it, the whole-file pass.
  for (const size_t size : {3000u, 100'000u}) {
    const std::string tag = std::to_string(size);
    const std::string content = bytes(size, static_cast<uint32_t>(size));
    // Files in the drive root come first in the walk's order.
    put("first-" + tag, content);
    fs::create_directories(root_ / "sub");
    fs::create_hard_link(root_ / ("first-" + tag), root_ / "sub" / ("link-" + tag));
    put("other/copy-" + tag, content);
    const std::string alone = bytes(size + 1, 7);
    put("pair/one-" + tag, alone);
    fs::create_directories(root_ / "pair2");
    fs::create_hard_link(root_ / "pair" / ("one-" + tag), root_ / "pair2" / ("two-" + tag));
    scan();

    auto r = find(1);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->groups.size(), 1u) << size;  // the two links of `alone` are no group
    std::vector<std::string> paths;
    for (const auto& f : r->groups[0].files) paths.emplace_back(f.path());
    EXPECT_EQ(paths, (std::vector<std::string>{"C:/first-" + tag, "C:/other/copy-" + tag}));
    EXPECT_EQ(r->groups[0].wasted, size);
    EXPECT_EQ(r->total_wasted, size);
    EXPECT_EQ(r->redundant_files, 1u);
    for (const char* rel : {"first-", "sub/link-", "other/copy-", "pair/one-", "pair2/two-"})
      fs::remove(root_ / (rel + tag));
  }
}

// The fault mended: a scanned path that is no longer a regular file, or is
// now reached through a link, is dropped like an unreadable file, and the
// search never waits on a fifo. Both ways of resolving a path are run.
TEST_F(FinderTest, WhatIsNoLongerARegularFileDropsOutWithoutWaiting) {
  for (const bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "openat2" : "per component");
    test::use_openat2(openat2);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path(), ec);
    const std::string content = bytes(30'000, 11);
    put("e/e1", "");
    put("e/e2", "");
    put("e/e3", "");
    ASSERT_EQ(::mkfifo((root_ / "e/fifo1").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root_ / "e/fifo2").c_str(), 0600), 0);
    put("x/l", content);
    put("y/l", content);
    put("z/l", content);
    put("q/f", bytes(40'000, 12));
    put("r/f", bytes(40'000, 12));
    scan();
    // Since the scan: z/l became a link to its twin, folder q a link to a
    // copy of itself, and e2 (if the system lets us) a device reading empty.
    fs::remove(root_ / "z/l");
    fs::create_symlink(root_ / "x/l", root_ / "z/l");
    fs::rename(root_ / "q", root_ / "q-real");
    fs::create_directory_symlink(root_ / "q-real", root_ / "q");
    fs::remove(root_ / "e/e2");
    const bool device = ::mknod((root_ / "e/e2").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (!device) put("e/e2", "x");  // not empty any more: drops out all the same

    EXPECT_EQ(groups(0), (std::vector<Shape>{{30'000, 30'000, {"C:/x/l", "C:/y/l"}}, {0, 0, {"C:/e/e1", "C:/e/e3"}}}));
    for (const char* path : {"C:/e/fifo1", "C:/z/l", "C:/q/f", "C:/e", "C:/missing", "C:/", "D:/x", "x"}) {
      EXPECT_FALSE(duplicates::partial_file_hash(path, 10)) << path;
      EXPECT_FALSE(duplicates::full_file_hash(path, 10)) << path;
    }
    if (device) {
      EXPECT_FALSE(duplicates::full_file_hash("C:/e/e2", 0));
    }
  }
}

TEST_F(FinderTest, DigestsOfThePrefixAndTheWholeFile) {
  put("abc", "abc");
  const std::string long_text = bytes(70'000, 3);
  put("long", long_text);
  put("prefix-only", long_text.substr(0, 16384));
  EXPECT_EQ(duplicates::full_file_hash("C:/abc", 3),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The recorded size bounds the prefix; a file now shorter gives what is there.
  EXPECT_EQ(duplicates::partial_file_hash("C:/abc", 2),
            "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");
  EXPECT_EQ(duplicates::partial_file_hash("C:/abc", 100), duplicates::full_file_hash("C:/abc", 3));
  EXPECT_EQ(duplicates::partial_file_hash("C:/long", 70'000), duplicates::full_file_hash("C:/prefix-only", 16384));
  EXPECT_NE(duplicates::full_file_hash("C:/long", 70'000), duplicates::full_file_hash("C:/prefix-only", 16384));
  // The whole file only at the recorded size: not when it is longer or shorter now.
  EXPECT_FALSE(duplicates::full_file_hash("C:/abc", 2));
  EXPECT_FALSE(duplicates::full_file_hash("C:/abc", 4));
  EXPECT_EQ(duplicates::partial_file_hash("C:/long", 0),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Names that are not valid UTF-8 are stored with U+FFFD; hashing finds the
// file again by its bytes, and a name two entries share on screen drops out.
TEST_F(FinderTest, NamesThatAreNotUtf8AreHashedByTheirBytesOnDisk) {
  const std::string content = bytes(20'000, 21);
  put("a/one\xff.bin", content);
  put("b\xfe/two.bin", content);
  put("c/twin\xff", content);
  put("c/twin\xef\xbf\xbd", content);  // shows as the same name as the one above
  scan();
  EXPECT_EQ(groups(1),
            (std::vector<Shape>{{20'000, 20'000, {"C:/a/one\xef\xbf\xbd.bin", "C:/b\xef\xbf\xbd/two.bin"}}}));
  EXPECT_TRUE(duplicates::full_file_hash("C:/a/one\xef\xbf\xbd.bin", 20'000));
  EXPECT_FALSE(duplicates::full_file_hash("C:/c/twin\xef\xbf\xbd", 20'000));
}
