// The index of one call's paths, and the lookups built on it: the tree's
// nodes a list of paths names, the search's scope folders and the forms a
// prune takes.
#include <gtest/gtest.h>

#include <optional>

#include "base/text.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "scanner/path_index.hpp"
#include "scanner/search.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;

namespace {

FileEntry file(std::string path) {
  const auto slash = path.rfind('/');
  return make_file_entry(path, path.substr(slash + 1), 1);
}

// C:/ { a/ { b.txt, B.txt }, a\b.txt, q\one/ { f }, q/ { one }, Docs/ { x }, docs/ { y }, x/ {}, x/ { y/ } }
FolderEntry tree() {
  FolderEntry a = make_folder_entry("C:/a", "a");
  a.children.emplace_back(file("C:/a/b.txt"));
  a.children.emplace_back(file("C:/a/B.txt"));
  FolderEntry qb = make_folder_entry("C:/q\\one", "q\\one");
  qb.children.emplace_back(file("C:/q\\one/f"));
  FolderEntry q = make_folder_entry("C:/q", "q");
  q.children.emplace_back(file("C:/q/one"));
  FolderEntry upper = make_folder_entry("C:/Docs", "Docs");
  upper.children.emplace_back(file("C:/Docs/x"));
  FolderEntry lower = make_folder_entry("C:/docs", "docs");
  lower.children.emplace_back(file("C:/docs/y"));
  FolderEntry second_x = make_folder_entry("C:/x", "x");
  second_x.children.emplace_back(make_folder_entry("C:/x/y", "y"));
  FolderEntry root = make_folder_entry("C:/", "C:/");
  root.children.emplace_back(std::move(a));
  root.children.emplace_back(file("C:/a\\b.txt"));
  root.children.emplace_back(std::move(qb));
  root.children.emplace_back(std::move(q));
  root.children.emplace_back(std::move(upper));
  root.children.emplace_back(std::move(lower));
  root.children.emplace_back(make_folder_entry("C:/x", "x"));  // leads nowhere
  root.children.emplace_back(std::move(second_x));
  root.paths_follow_tree = paths_follow_tree(root);
  return root;
}

// The first node in pre-order whose path, trailing '/' aside, is the key;
// lower case on both sides when blind.
std::optional<std::string> reference(const FolderEntry& folder, std::string_view path, bool blind) {
  const auto key = [&](std::string_view p) {
    return blind ? text::to_lower(path_key(p)) : std::string(path_key(p));
  };
  if (key(folder.path()) == key(path)) return std::string(folder.path());
  for (const TreeNode& child : folder.children) {
    if (const FolderEntry* sub = child.as_folder()) {
      if (auto hit = reference(*sub, path, blind)) return hit;
    } else if (key(child.path()) == key(path)) {
      return std::string(child.path());
    }
  }
  return std::nullopt;
}

}  // namespace

TEST(PathIndex, KeysAndCovering) {
  const std::vector<std::string> given = {"C:/a/", "C:/q\\one", "C:/B/P.txt", "C:/a/", "C:/x/y"}, one = {"C:/B/P.txt"},
                                 empty;
  const PathIndex exact(given);
  const PathIndex blind(one, LetterCase::blind);
  const PathIndex none(empty);
  struct Case {
    const PathIndex* index;
    std::string candidate;
    std::optional<size_t> find, covering, ancestor;
  };
  const Case cases[] = {
      {&exact, "C:/a", 0, 0, std::nullopt},                 // trailing '/' aside
      {&exact, "C:/a/", 0, 0, std::nullopt},
      {&exact, "C:/a/deep/er.txt", std::nullopt, 0, 0},     // a descendant
      {&exact, "C:/ab", std::nullopt, std::nullopt, std::nullopt},  // whole names only
      {&exact, "C:/q\\one", 1, 1, std::nullopt},            // '\' is a character of the name
      {&exact, "C:/q/one", std::nullopt, std::nullopt, std::nullopt},
      {&exact, "C:/q\\one/f", std::nullopt, 1, 1},
      {&exact, "C:/q", std::nullopt, std::nullopt, std::nullopt},
      {&exact, "C:/b/p.txt", std::nullopt, std::nullopt, std::nullopt},  // case counts
      {&exact, "C:/B/P.txt", 2, 2, std::nullopt},
      {&exact, "C:/x", std::nullopt, std::nullopt, std::nullopt},  // an ancestor is not covered
      {&blind, "C:/b/p.txt", 0, 0, std::nullopt},
      {&blind, "c:/B/P.TXT/in", std::nullopt, 0, 0},
      {&blind, "C:/b/p.txt2", std::nullopt, std::nullopt, std::nullopt},
      {&none, "C:/a", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.index->find(c.candidate), c.find) << c.candidate;
    EXPECT_EQ(c.index->covering(c.candidate), c.covering) << c.candidate;
    EXPECT_EQ(c.index->covering_ancestor(c.candidate), c.ancestor) << c.candidate;
  }
  EXPECT_EQ(exact.size(), 5u);
  EXPECT_TRUE(none.empty());
}

TEST(PathIndex, FindNodesAnswersAsAWalk) {
  const std::vector<std::string> paths = {
      "C:/",     "C:",         "C:/a",       "C:/a/b.txt", "C:/a/B.txt", "C:/A/b.txt", "C:/a\\b.txt", "C:/a/b.txt",
      "C:/q/one", "C:/q\\one", "C:/q\\one/f", "C:/q/one/f", "C:/docs",    "C:/DOCS/Y",  "C:/Docs/y",   "C:/x/y",
      "C:/x",    "C:/nope",    "C:/a/b.txt/", "",           "D:/a",       "C:/a/",      "c:/Q\\ONE/F",
  };
  FolderEntry follows = tree();
  ASSERT_TRUE(follows.paths_follow_tree);
  FolderEntry loose = tree();
  loose.paths_follow_tree = false;  // every node read, as for a tree whose paths do not follow it
  for (const FolderEntry* root : {&follows, &loose})
    for (const LetterCase letter_case : {LetterCase::exact, LetterCase::blind}) {
      const bool blind = letter_case == LetterCase::blind;
      const PathIndex index(paths, letter_case);
      const std::vector<FoundNode> found = find_nodes(*root, index);
      ASSERT_EQ(found.size(), paths.size());
      for (size_t i = 0; i < paths.size(); ++i) {
        const auto want = reference(*root, paths[i], blind);
        const std::string label = paths[i] + (blind ? " blind" : " exact") + (root->paths_follow_tree ? "" : " loose");
        ASSERT_EQ(bool(found[i]), want.has_value()) << label;
        if (want) {
          EXPECT_EQ(found[i].path(), *want) << label;
        }
        if (found[i]) {
          EXPECT_EQ(found[i].folder != nullptr, !found[i].node || found[i].node->is_folder()) << label;
          // Inside a given path: one of the listed paths holds it ("C:/" holds them all).
          EXPECT_EQ(found[i].inside_given, index.covering_ancestor(found[i].path()).has_value()) << label;
        }
      }
    }
  // Inside a given folder, without the root among them.
  for (const FolderEntry* root : {&follows, &loose}) {
    const std::vector<std::string> listed = {"C:/x/y", "C:/a/b.txt", "C:/x", "C:/q", "C:/q/one"};
    const std::vector<FoundNode> inside = find_nodes(*root, PathIndex(listed));
    std::vector<bool> flags;
    for (const FoundNode& n : inside) flags.push_back(n.inside_given);
    EXPECT_EQ(flags, (std::vector<bool>{true, false, false, false, true}));
  }
  // Past the first x, which leads nowhere, to the second; the root has no node.
  const std::vector<std::string> two = {"C:/x/y", "C:/"}, none;
  const std::vector<FoundNode> found = find_nodes(follows, PathIndex(two));
  EXPECT_EQ(found[0].path(), "C:/x/y");
  EXPECT_EQ(found[1].node, nullptr);
  EXPECT_EQ(found[1].folder, &follows);
  EXPECT_TRUE(find_nodes(follows, PathIndex(none)).empty());
}

TEST(PathIndex, SearchScopeTakesTheSlashFormOnlyWhereTheTextNamesNothing) {
  FolderEntry root = tree();
  struct Case {
    std::string label;
    std::vector<std::string> folders;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"a name holding '\\'", {"C:/q\\one"}, {"C:/q\\one"}},
      {"its '/' form names a folder only when the text names nothing", {"C:\\x\\y"}, {"C:/x/y"}},
      {"case twins are two folders", {"C:/docs", "C:/Docs"}, {"C:/docs", "C:/Docs"}},
      {"no case folding", {"c:/DOCS"}, {}},
      {"inside another listed folder", {"C:/x/y", "C:/x"}, {"C:/x"}},
      {"the same folder twice", {"C:/a", "C:/a"}, {"C:/a"}},
      {"the first spelling kept, trailing '/' and all", {"C:/a/", "C:/a"}, {}},
      {"a '\\' name is not inside the folder its '/' form would be", {"C:/q\\one", "C:/q"}, {"C:/q\\one", "C:/q"}},
      {"a file is no scope", {"C:/a\\b.txt"}, {}},
      {"an empty list", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const FolderEntry* f : find_search_folders(root, c.folders)) got.emplace_back(f->path());
    EXPECT_EQ(got, c.found) << c.label;
  }
}

TEST(PathIndex, PruneFormsReadBackslashAsSlashOnlyWhereTheTreeLacksThePath) {
  const FolderEntry root = tree();
  EXPECT_EQ(prune_forms(root, {"C:/a\\b.txt", "C:\\a\\B.txt", "C:/q\\one/f", "C:\\q\\one", "C:/a", "C:\\a\\b.txt"}),
            (std::vector<std::string>{"C:/a\\b.txt", "C:/a/B.txt", "C:/q\\one/f", "C:/q/one", "C:/a",
                                      "C:/a/b.txt"}));
  EXPECT_TRUE(prune_forms(root, {}).empty());
}
