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

// C:/ { a/ { b.txt, B.txt }, a\b.txt, q\one/ { f }, q/ { one }, Docs/ { x }, docs/ { y }, x/ {}, x/ { y/ },
//       ff (a file), ff/ { z } }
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
  FolderEntry twin = make_folder_entry("C:/ff", "ff");
  twin.children.emplace_back(file("C:/ff/z"));
  root.children.emplace_back(file("C:/ff"));  // a file and a folder of one name, as lossy names may make them
  root.children.emplace_back(std::move(twin));
  root.paths_follow_tree = paths_follow_tree(root);
  return root;
}

std::string key_of(std::string_view p, bool blind) {
  return blind ? text::to_lower(path_key(p)) : std::string(path_key(p));
}

// The first folder (`folders`) or file below `folder` in pre-order whose
// path, trailing '/' aside, is the key; lower case on both sides when blind.
const TreeNode* reference_in(const FolderEntry& folder, const std::string& key, bool blind, bool folders) {
  for (const TreeNode& child : folder.children) {
    if (const FolderEntry* sub = child.as_folder()) {
      if (folders && key_of(sub->path(), blind) == key) return &child;
      if (const TreeNode* hit = reference_in(*sub, key, blind, folders)) return hit;
    } else if (!folders && key_of(child.path(), blind) == key) {
      return &child;
    }
  }
  return nullptr;
}

// The node a path names: the root, the first folder with its key, else the
// first file with it.
const void* reference(const FolderEntry& root, std::string_view path, bool blind) {
  const std::string key = key_of(path, blind);
  if (key_of(root.path(), blind) == key) return &root;
  if (const TreeNode* folder = reference_in(root, key, blind, true)) return folder;
  return reference_in(root, key, blind, false);
}

const void* node_of(const FoundNode& n) { return n.node ? static_cast<const void*>(n.node) : n.folder; }

// T:/ as a damaged or hand-made snapshot may hold it, its paths not following
// its folders: { a/ { T:/dup { in.txt } }, T:/dup { out.txt }, T:/f (a file),
// T:/f/ { g }, e/ (stored T:/e/), e/ }
FolderEntry crafted() {
  FolderEntry nested = make_folder_entry("T:/dup", "dup");
  nested.children.emplace_back(file("T:/dup/in.txt"));
  FolderEntry a = make_folder_entry("T:/a", "a");
  a.children.emplace_back(std::move(nested));
  FolderEntry outer = make_folder_entry("T:/dup", "dup");
  outer.children.emplace_back(file("T:/dup/out.txt"));
  FolderEntry f = make_folder_entry("T:/f", "f");
  f.children.emplace_back(file("T:/f/g"));
  FolderEntry root = make_folder_entry("T:/", "T:/");
  root.children.emplace_back(std::move(a));
  root.children.emplace_back(std::move(outer));
  root.children.emplace_back(file("T:/f"));
  root.children.emplace_back(std::move(f));
  root.children.emplace_back(make_folder_entry("T:/e/", "e"));
  root.children.emplace_back(make_folder_entry("T:/e", "e"));
  root.paths_follow_tree = paths_follow_tree(root);
  return root;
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
      {&exact, "C:/a", 0, 0, std::nullopt},  // trailing '/' aside
      {&exact, "C:/a/", 0, 0, std::nullopt},
      {&exact, "C:/a/deep/er.txt", std::nullopt, 0, 0},             // a descendant
      {&exact, "C:/ab", std::nullopt, std::nullopt, std::nullopt},  // whole names only
      {&exact, "C:/q\\one", 1, 1, std::nullopt},                    // '\' is a character of the name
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
      "C:/",      "C:",        "C:/a",        "C:/a/b.txt", "C:/a/B.txt", "C:/A/b.txt", "C:/a\\b.txt", "C:/a/b.txt",
      "C:/q/one", "C:/q\\one", "C:/q\\one/f", "C:/q/one/f", "C:/docs",    "C:/DOCS/Y",  "C:/Docs/y",   "C:/x/y",
      "C:/x",     "C:/nope",   "C:/a/b.txt/", "",           "D:/a",       "C:/a/",      "c:/Q\\ONE/F",
  };
  FolderEntry follows = tree();
  ASSERT_TRUE(follows.paths_follow_tree);
  FolderEntry loose = tree();
  loose.paths_follow_tree = false;  // every node read, as for a tree whose paths do not follow it
  FolderEntry odd = crafted();
  ASSERT_FALSE(odd.paths_follow_tree);
  std::vector<std::string> all = paths;
  for (const char* p : {"T:/dup", "T:/dup/in.txt", "T:/dup/out.txt", "T:/f", "T:/f/g", "T:/e", "T:/e/", "t:/DUP"})
    all.emplace_back(p);
  for (const FolderEntry* root : {&follows, &loose, &odd})
    for (const LetterCase letter_case : {LetterCase::exact, LetterCase::blind}) {
      const bool blind = letter_case == LetterCase::blind;
      const PathIndex index(all, letter_case);
      const std::vector<FoundNode> found = find_nodes(*root, index);
      ASSERT_EQ(found.size(), all.size());
      for (size_t i = 0; i < all.size(); ++i) {
        const std::string label = all[i] + (blind ? " blind" : " exact") + (root->paths_follow_tree ? "" : " loose");
        EXPECT_EQ(node_of(found[i]), reference(*root, all[i], blind)) << label;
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

TEST(PathIndex, FoldersFoundTogetherAreThoseFindFolderFindsAlone) {
  FolderEntry follows = tree();
  FolderEntry loose = tree();
  loose.paths_follow_tree = false;
  FolderEntry odd = crafted();
  const std::vector<std::string> texts = {"C:/",   "C:",        "C:/a",         "C:/a/",   "C:/x/y",     "C:/x",
                                          "C:/ff", "C:/q\\one", "C:/docs",      "C:/nope", "C:/a/b.txt", "T:/",
                                          "T:/a",  "T:/dup",    "T:/f",         "T:/e",    "T:/e/",      "T:/dup/",
                                          "",      "C:/x",      "T:/dup/in.txt"};
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  for (const FolderEntry* root : {&follows, &loose, &odd}) {
    const std::vector<const FolderEntry*> found = find_folders(*root, views);
    ASSERT_EQ(found.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(found[i], find_folder(*root, texts[i])) << texts[i];
      // A search scoped to one folder searches that folder.
      const std::vector<const FolderEntry*> scope = find_search_folders(*root, {texts[i]});
      EXPECT_EQ(scope.empty() ? nullptr : scope[0], find_folder(*root, texts[i])) << texts[i];
    }
  }
  // Of the two folders stored as T:/dup, the one met first in pre-order, inside T:/a.
  const FolderEntry* dup = find_folder(odd, "T:/dup");
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->children[0].path(), "T:/dup/in.txt");
  EXPECT_EQ(find_folder(odd, "T:/f")->children[0].path(), "T:/f/g");  // a folder, not the file before it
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
            (std::vector<std::string>{"C:/a\\b.txt", "C:/a/B.txt", "C:/q\\one/f", "C:/q/one", "C:/a", "C:/a/b.txt"}));
  EXPECT_TRUE(prune_forms(root, {}).empty());
}
