#include <gtest/gtest.h>

#include "scanner/filters.hpp"
#include "scanner/search.hpp"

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
  static ScannerState state;
  static bool made = false;
  if (made) return state;
  made = true;
  FolderEntry a2 = make_folder_entry("C:/a/a2", "a2");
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
      {"equivalent scope keeps the first spelling", "", {"mp4"}, {"c:/a", "C:/a"}, 10, {}},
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
  EXPECT_FALSE((*folder)[0].folder().children_loaded);
  EXPECT_TRUE((*folder)[0].folder().children.empty());
}

TEST(Search, NonAsciiNamesFoldFully) {
  ScannerState state;
  auto scan = std::make_shared<ScanResult>();
  scan->root = make_folder_entry("C:/", "C:/");
  scan->root.children.emplace_back(file("C:/\xC3\x84RGER.txt", 1, 1));  // ÄRGER
  put_cached_scan(state, "C", scan);
  EXPECT_EQ(search_scan_blocking(state, "C", "\xC3\xA4rg", {}, {}, 5)->size(), 1u);
}

TEST(Listings, LargestAndCategory) {
  EXPECT_EQ(paths(*list_largest_files_blocking(fixture(), "C", 3, false)),
            (std::vector<std::string>{"C:/top.mp4", "C:/a/Photo.JPG", "C:/a/clip.MP4"}));
  auto by_disk = *list_largest_files_blocking(fixture(), "C", 10, true);
  ASSERT_EQ(by_disk.size(), 6u);
  EXPECT_EQ(by_disk[0].path(), "C:/a/a2/Report.pdf");
  EXPECT_EQ(by_disk.back().path(), "C:/a/Photo.JPG");  // online-only last
  EXPECT_TRUE(list_largest_files_blocking(fixture(), "C", 0, false)->empty());
  EXPECT_EQ(paths(*list_category_files_blocking(fixture(), "c:", "document", 10, false)),
            (std::vector<std::string>{"C:/a/a2/Report.pdf", "C:/b/photo album/x.Pdf"}));
  EXPECT_EQ(list_category_files_blocking(fixture(), "C", "Video", 10, false).error(), "Unknown file category: Video");
  EXPECT_EQ(list_category_files_blocking(fixture(), "CC", "Video", 10, false).error(), "Invalid drive letter: CC");
  EXPECT_EQ(list_category_files_blocking(fixture(), "D", "video", 10, false).error(), "No scan cached for drive D:");
  EXPECT_EQ(search_scan_blocking(fixture(), "D", "x", {}, {}, 1).error(), "No scan cached for drive D:");
}
