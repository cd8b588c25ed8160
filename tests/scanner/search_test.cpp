/*
 * Checks searches and file listings over a scan that has been put in the cache of a ScannerState.
 * A small hand-made tree serves the tests of modes, scopes, order and error texts. For the split
 * search, TreeMaker generates large trees, reference_search walks them on one thread, and the real
 * search must give the same paths in the same order, cut off at the limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "base/text.hpp"
#include "scanner/filters.hpp"
#include "scanner/search.hpp"
#include "support/random.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;

namespace {
FileEntry file(const std::string& path, uint64_t size, uint64_t allocated) {
  FileEntry f = make_file_entry(path, path.substr(path.rfind('/') + 1), size);
  f.allocated_size = allocated;
  return f;
}

// C:/ { a/ { Photo.JPG, clip.MP4, a2/ { b.mp4, Report.pdf } }, b/ { photo album/ { x.Pdf } }, top.mp4 }
ScannerState& fixture() {
  // Built on the first call and shared by the tests that follow, so no test may change it. One
  // that needs another tree makes a ScannerState of its own.
  static ScannerState state;
  static bool made = false;
  if (made) return state;
  made = true;
  FolderEntry a2 = make_folder_entry("C:/a/a2", "a2");
  // Size and size on disk rank the files differently: Report.pdf is fifth by size (30) but first
  // on disk (8192), which tells the two orders of the listings apart.
  a2.children.emplace_back(file("C:/a/a2/b.mp4", 40, 4096));
  a2.children.emplace_back(file("C:/a/a2/Report.pdf", 30, 8192));
  FolderEntry a = make_folder_entry("C:/a", "a");
  a.children.emplace_back(file("C:/a/Photo.JPG", 90, 0));  // online-only
  a.children.emplace_back(file("C:/a/clip.MP4", 80, 4096));
  a.children.emplace_back(std::move(a2));
  FolderEntry album = make_folder_entry("C:/b/photo album", "photo album");
  album.children.emplace_back(file("C:/b/photo album/x.Pdf", 20, 4096));
  FolderEntry b = make_folder_entry("C:/b", "b");
  b.children.emplace_back(std::move(album));
  auto scan = std::make_shared<ScanResult>();
  scan->root = make_folder_entry("C:/", "C:/");
  scan->root.children.emplace_back(std::move(a));
  scan->root.children.emplace_back(std::move(b));
  scan->root.children.emplace_back(file("C:/top.mp4", 100, 4096));
  put_cached_scan(state, "C", scan);
  return state;
}

std::vector<std::string> paths(const std::vector<TreeNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.emplace_back(n.path());
  return out;
}
std::vector<std::string> paths(const std::vector<FileEntry>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.emplace_back(f.path());
  return out;
}
}  // namespace

TEST(Search, ModesAndScopes) {
  struct Case {
    const char* what;
    std::string query;
    std::vector<std::string> extensions, folders;
    uint64_t limit;
    std::vector<std::string> expected;
  };
  // Expected paths stand in walking order: a folder's children are tested in stored order, and the
  // subfolder met last is entered first. For ".mp4" the root gives top.mp4, then b is walked
  // without a hit, then a gives clip.MP4 and a2 gives b.mp4. That is also why "photo" finds the
  // album in b before Photo.JPG in a. In the case of the equivalent scopes, "C:/a/" is kept and
  // "C:/a" dropped as its double; the kept spelling names no stored folder, hence no result.
  const Case cases[] = {
      {"empty query, no extensions", "", {}, {"C:/a"}, 10, {}},
      {"name mode, folders matched and descended", "photo", {}, {}, 10, {"C:/b/photo album", "C:/a/Photo.JPG"}},
      {"needle at a name's end, case ignored", "RT.PDF", {}, {}, 10, {"C:/a/a2/Report.pdf"}},
      {"a partial match before the real one in the same name", "o al", {}, {}, 10, {"C:/b/photo album"}},
      {"needle longer than every name", "photo album and more", {}, {}, 10, {}},
      {"extension list mode", "", {".MP4", " mp4 "}, {}, 10, {"C:/top.mp4", "C:/a/clip.MP4", "C:/a/a2/b.mp4"}},
      {"name and extension", "b", {"mp4", "pdf"}, {}, 10, {"C:/a/a2/b.mp4"}},
      {"single extension from a dotted needle", ".mp4", {}, {}, 10, {"C:/top.mp4", "C:/a/clip.MP4", "C:/a/a2/b.mp4"}},
      {"a lone dot finds nothing", ".", {}, {}, 10, {}},
      {"extensions normalised, blanks dropped",
       "",
       {"PDF", ".pdf", " ", ".."},
       {},
       10,
       {"C:/b/photo album/x.Pdf", "C:/a/a2/Report.pdf"}},
      {"limit", ".mp4", {}, {}, 2, {"C:/top.mp4", "C:/a/clip.MP4"}},
      {"limit zero", ".mp4", {}, {}, 0, {}},
      {"scope keeps only the outer folder", "", {"mp4"}, {"C:/a", "C:/a/a2"}, 10, {"C:/a/clip.MP4", "C:/a/a2/b.mp4"}},
      {"equivalent scope keeps the first spelling", "", {"mp4"}, {"C:/a/", "C:/a"}, 10, {}},
      {"letter case counts in a scope", "", {"mp4"}, {"c:/a", "C:/a"}, 10, {"C:/a/clip.MP4", "C:/a/a2/b.mp4"}},
      {"a scope with '\\' separators", "", {"mp4"}, {"C:\\a\\a2"}, 10, {"C:/a/a2/b.mp4"}},
      {"scope folders are never results", "a", {}, {"C:/a"}, 10, {"C:/a/a2"}},
      {"missing scope folders are ignored", "", {"pdf"}, {"C:/nope", "C:/b"}, 10, {"C:/b/photo album/x.Pdf"}},
  };
  for (const Case& c : cases) {
    auto r = search_scan_blocking(fixture(), "C", c.query, c.extensions, c.folders, c.limit);
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(paths(*r), c.expected) << c.what;
  }
  auto folder = search_scan_blocking(fixture(), "C", "album", {}, {}, 10);
  ASSERT_EQ(folder->size(), 1u);
  // A folder found by name comes back without its contents, although the album holds x.Pdf in the
  // cached tree.
  EXPECT_FALSE((*folder)[0].folder().children_loaded);
  EXPECT_TRUE((*folder)[0].folder().children.empty());
}

TEST(Search, NonAsciiNamesFoldFully) {
  ScannerState state;
  auto scan = std::make_shared<ScanResult>();
  scan->root = make_folder_entry("C:/", "C:/");
  // The stored capital is the bytes C3 84 and the needle below has the small letter, C3 A4.
  // Lowering ASCII letters alone would leave the two different and find nothing.
  scan->root.children.emplace_back(file("C:/\xC3\x84RGER.txt", 1, 1));  // ÄRGER
  put_cached_scan(state, "C", scan);
  EXPECT_EQ(search_scan_blocking(state, "C", "\xC3\xA4rg", {}, {}, 5)->size(), 1u);
}

TEST(Listings, LargestAndCategory) {
  EXPECT_EQ(paths(*list_largest_files_blocking(fixture(), "C", 3, false)),
            (std::vector<std::string>{"C:/top.mp4", "C:/a/Photo.JPG", "C:/a/clip.MP4"}));
  // The last argument switches from size to size on disk. Four of the six files tie at 4096, so
  // only the first and the last place are checked.
  auto by_disk = *list_largest_files_blocking(fixture(), "C", 10, true);
  ASSERT_EQ(by_disk.size(), 6u);
  EXPECT_EQ(by_disk[0].path(), "C:/a/a2/Report.pdf");
  EXPECT_EQ(by_disk.back().path(), "C:/a/Photo.JPG");  // online-only last
  EXPECT_TRUE(list_largest_files_blocking(fixture(), "C", 0, false)->empty());
  EXPECT_EQ(paths(*list_category_files_blocking(fixture(), "c:", "document", 10, false)),
            (std::vector<std::string>{"C:/a/a2/Report.pdf", "C:/b/photo album/x.Pdf"}));
  EXPECT_EQ(list_category_files_blocking(fixture(), "C", "Video", 10, false).error(), "Unknown file category: Video");
  // Both the drive and the category are wrong here, and the drive is the one reported: it is
  // checked first.
  EXPECT_EQ(list_category_files_blocking(fixture(), "CC", "Video", 10, false).error(), "Invalid drive letter: CC");
  EXPECT_EQ(list_category_files_blocking(fixture(), "D", "video", 10, false).error(), "No scan cached for drive D:");
  EXPECT_EQ(search_scan_blocking(fixture(), "D", "x", {}, {}, 1).error(), "No scan cached for drive D:");
}

namespace {
// A generated tree with its stored totals, large enough for the search to
// split it into units.
struct TreeShape {
  const char* what;
  int depth;       // levels of folders below the root
  int min_fanout;  // subfolders per folder above the last level
  int max_fanout;
  int max_files;    // files per folder: 0 to this many
  int wide_files;   // files of one extra wide folder under the root, with small folders among them
  int match_every;  // about one name in this many holds "key"
};

// Makes a tree from the top down: fill gives a folder its children, finish then adds up their
// counts, and only after that is the folder moved into its parent. finish reads the stored counts
// of direct children alone, so a folder moved in before it was finished would be missing from the
// counts above it.
class TreeMaker {
 public:
  TreeMaker(const TreeShape& shape, quillvane::test::Random& random) : shape_(shape), random_(random) {}

  FolderEntry make() {
    FolderEntry root = make_folder_entry("C:/", "C:/");
    fill(root, 0);
    if (shape_.wide_files > 0) {
      FolderEntry wide = make_folder_entry("C:/wide", "wide");
      for (int i = 0; i < shape_.wide_files; ++i) {
        add_file(wide, i);
        if (i % 25 == 0) {  // small folders among the files
          const std::string name = "s" + stem(i);
          FolderEntry sub = make_folder_entry(child_path(wide, name), name);
          // Filling at the deepest level gives files only, so these folders stay small.
          fill(sub, shape_.depth);
          finish(sub);
          wide.children.emplace_back(std::move(sub));
        }
      }
      finish(wide);
      root.children.emplace_back(std::move(wide));
    }
    finish(root);
    return root;
  }

 private:
  std::string child_path(const FolderEntry& parent, const std::string& name) {
    const std::string_view p = parent.path();
    // The root's path already ends in a slash: "C:/" and "f1" give "C:/f1", "C:/wide" and "f1"
    // give "C:/wide/f1".
    return std::string(p) + (p.ends_with('/') ? "" : "/") + name;
  }
  std::string stem(int i) {
    // The number keeps the names within a folder apart; the marks added to it are what the queries
    // look for.
    std::string s = std::to_string(i);
    if (random_.one_in(shape_.match_every)) s += random_.one_in(2) ? "-key" : "-KEY";
    if (random_.one_in(40)) s = "\xC3\x84rger " + s;  // Ärger: not ASCII
    return s;
  }
  void add_file(FolderEntry& folder, int i) {
    static const char* const kExts[] = {".txt", ".pdf", ".PDF", ".jpg", ".mp4", ".Mp4", ""};
    const std::string name = "f" + stem(i) + random_.pick(kExts);
    folder.children.emplace_back(make_file_entry(child_path(folder, name), name, 1));
  }
  void fill(FolderEntry& folder, int level) {
    const int files = shape_.max_files ? static_cast<int>(random_.below(shape_.max_files + 1)) : 0;
    // Both ends count: a fanout of 2 to 4 has a spread of 3, and 2 plus 0, 1 or 2 is drawn.
    const int spread = shape_.max_fanout - shape_.min_fanout + 1;
    const int subs = level < shape_.depth ? shape_.min_fanout + static_cast<int>(random_.below(spread)) : 0;
    // Files and folders interleaved, as a walk leaves them.
    for (int f = 0, s = 0; f < files || s < subs;) {
      // While both kinds are left, about one child in four is a folder. Once the files run out the
      // rest are folders. In the other branch a file is always left, since the loop ends when both
      // are used up.
      if (s < subs && (f == files || random_.one_in(4))) {
        const std::string name = "d" + std::to_string(level) + "-" + stem(s++);
        FolderEntry sub = make_folder_entry(child_path(folder, name), name);
        fill(sub, level + 1);
        finish(sub);
        folder.children.emplace_back(std::move(sub));
      } else {
        add_file(folder, f++);
      }
    }
  }
  static void finish(FolderEntry& folder) {
    // Adds to the counts the folder already has, so it may run only once for each folder.
    for (const TreeNode& n : folder.children) {
      if (n.is_file()) {
        ++folder.file_count;
      } else {
        folder.file_count += n.folder().file_count;
        folder.subfolder_count += 1 + n.folder().subfolder_count;
      }
    }
    folder.has_children = !folder.children.empty();
  }

  TreeShape shape_;
  // The caller's generator, not a copy: it must outlive the maker, and every draw moves it on.
  quillvane::test::Random& random_;
};

// The search as one thread walks it: an explicit stack of folders, each
// folder's children tested in stored order, its subfolders pushed.
std::vector<std::string> reference_search(const FolderEntry& root, const std::string& query,
                                          const std::vector<std::string>& extensions,
                                          const std::vector<std::string>& folders) {
  const std::string needle = text::to_lower(text::trim(query));
  const std::vector<std::string> exts = normalize_extensions(extensions);
  const auto has_ext = [&](const FileEntry& f) {
    const auto e = f.extension();
    if (!e) return false;
    for (const std::string& x : exts)
      if (text::ascii_lower(*e) == x) return true;
    return false;
  };
  const auto named = [&](std::string_view name) { return text::to_lower(name).find(needle) != std::string::npos; };
  std::vector<std::string> out;
  if (needle.empty() && exts.empty()) return out;
  // The scope folders come from the same function the library offers, so this reference checks the
  // walk and its order, not how scopes are matched.
  std::vector<const FolderEntry*> stack =
      folders.empty() ? std::vector<const FolderEntry*>{&root} : find_search_folders(root, folders);
  while (!stack.empty()) {
    const FolderEntry* folder = stack.back();
    // Last in, first out: the order of the results depends on it.
    stack.pop_back();
    for (const TreeNode& child : folder->children) {
      bool hit = false;
      if (const FileEntry* f = child.as_file()) {
        if (needle.empty())
          hit = has_ext(*f);
        else if (!exts.empty())
          hit = has_ext(*f) && named(f->name());
        else if (needle.front() == '.')
          hit = f->extension() && text::ascii_lower(*f->extension()) == needle.substr(1);
        else
          hit = named(f->name());
      } else {
        // Folders count as hits only in plain name mode. They are pushed whether they match or
        // not, as matches may lie below.
        hit = !needle.empty() && exts.empty() && needle.front() != '.' && named(child.name());
        stack.push_back(&child.folder());
      }
      if (hit) out.emplace_back(child.path());
    }
  }
  return out;
}

// Two folders of a tree for scopes: the first subfolder of the root, and the
// deepest folder down the root's last subfolder.
std::vector<std::string> scope_folders(const FolderEntry& root) {
  std::vector<std::string> out;
  const FolderEntry* last = nullptr;
  for (const TreeNode& n : root.children)
    if (const FolderEntry* f = n.as_folder()) {
      if (out.empty()) out.emplace_back(f->path());
      last = f;
    }
  // Follows the first subfolder at each level until a folder has none.
  while (last) {
    const FolderEntry* next = nullptr;
    for (const TreeNode& n : last->children)
      if (!next) next = n.as_folder();
    if (!next) break;
    last = next;
  }
  // The two may be one folder, which is then named once. In a tree with a single chain the second
  // lies inside the first, so a scope of both holds an outer folder and one nested in it.
  if (last && last->path() != out.front()) out.emplace_back(last->path());
  return out;
}
}  // namespace

TEST(Search, SplitWalkAnswersAsOneWalk) {
  const TreeShape shapes[] = {
      {"wide: a folder of 20,000 files and 800 small folders beside a small tree", 2, 2, 4, 40, 20000, 7},
      {"deep: a long chain of folders", 400, 1, 1, 60, 0, 11},
      {"bushy, many matches", 5, 2, 6, 40, 0, 2},
      {"bushy, few matches", 6, 2, 5, 20, 0, 5000},
  };
  struct Query {
    const char* what;
    std::string query;
    std::vector<std::string> extensions;
  };
  const Query queries[] = {
      {"name", "key", {}},
      {"name, non-ASCII needle", "\xC3\xA4rger 1", {}},
      {"name matching nothing", "no-such-name", {}},
      {"extension list", "", {"pdf", ".MP4"}},
      {"name and extension", " KEY ", {"pdf"}},
      {"single extension", ".jpg", {}},
  };
  unsigned seed = 1;
  for (const TreeShape& shape : shapes) {
    ScannerState state;
    auto scan = std::make_shared<ScanResult>();
    // A fixed seed for each shape, so a failure comes back on the next run.
    quillvane::test::Random random(seed++);
    scan->root = TreeMaker(shape, random).make();
    ASSERT_GT(scan->root.file_count + scan->root.subfolder_count, 10000u) << shape.what;
    const std::vector<std::string> two = scope_folders(scan->root);
    ASSERT_EQ(two.size(), 2u) << shape.what;
    // The whole tree, the deep folder alone, and both folders in either order.
    const std::vector<std::vector<std::string>> scopes = {{}, {two[1]}, two, {two[1], two[0]}};
    put_cached_scan(state, "C", scan);
    for (const Query& q : queries)
      for (const auto& scope : scopes) {
        // Made once without a limit. A limited search must give exactly the first paths of this
        // list, not just any matches of the right number, whichever part of the tree is finished
        // first.
        const auto all = reference_search(scan->root, q.query, q.extensions, scope);
        const uint64_t found = all.size();
        // The tree holds what every query but the last looks for.
        if (scope.empty()) {
          EXPECT_EQ(found > 0, q.query != "no-such-name") << shape.what << ", " << q.what;
        }
        for (const uint64_t limit : {uint64_t{0}, uint64_t{1}, uint64_t{137}, found / 3, found / 2, UINT64_MAX}) {
          auto r = search_scan_blocking(state, "C", q.query, q.extensions, scope, limit);
          ASSERT_TRUE(r.ok()) << shape.what << ", " << q.what;
          std::vector<std::string> expected = all;
          if (expected.size() > limit) expected.resize(limit);
          EXPECT_EQ(paths(*r), expected) << shape.what << ", " << q.what << ", " << scope.size()
                                         << " scope folders, limit " << limit;
        }
      }
  }
}
