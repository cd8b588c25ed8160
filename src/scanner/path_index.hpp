#pragma once
// The paths one call is given, indexed once: each candidate is then looked
// up by itself and by each of its ancestors, so a call costs its paths plus
// its candidates, never their product. Keys are the paths without trailing
// '/' (a drive root "C:/" is "C:"), compared byte for byte; a case-blind
// index lower-cases them once. Built and used on one thread; it holds views
// of the texts it is built from, which must outlive it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace quillvane::scanner {

// The path without its trailing '/'.
std::string_view path_key(std::string_view path);
// The path with every '\' read as '/'.
std::string slash_form(std::string_view path);

// The spellings of a text to try where it names nothing: its '/' form when
// it holds '\'.
std::vector<std::string> slash_respelling(std::string_view path);

// The paths, each holding '\' that names nothing as given with it read as
// '/'. `names` gets those holding '\' and answers, for each, whether it
// names something (asked once, only when there are any).
using NamedTest = std::function<std::vector<bool>(const std::vector<std::string_view>&)>;
std::vector<std::string> slash_forms_of_unnamed(const std::vector<std::string>& paths, const NamedTest& names);

enum class LetterCase { exact, blind };

// The texts of a list found by their value: open addressing over their
// positions in it, one array of numbers, no allocation per text. The list
// must outlive the table; texts added later are put with add().
class TextTable {
 public:
  explicit TextTable(const std::vector<std::string_view>& texts) : texts_(&texts) {}
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;
  void reserve(size_t n);
  // Puts texts[pos]; the first position put with that text.
  uint32_t add(uint32_t pos);
  std::optional<uint32_t> find(std::string_view text) const;

 private:
  struct Slot {
    uint32_t hash = 0;          // compared before the text
    uint32_t pos_plus_one = 0;  // 0: free
  };
  const std::vector<std::string_view>* texts_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

class PathIndex {
 public:
  explicit PathIndex(const std::vector<std::string_view>& paths, LetterCase letter_case = LetterCase::exact);
  explicit PathIndex(const std::vector<std::string>& paths, LetterCase letter_case = LetterCase::exact);
  // The index holds views of the texts: they must outlive it.
  explicit PathIndex(std::vector<std::string>&& paths, LetterCase letter_case = LetterCase::exact) = delete;
  PathIndex(const PathIndex&) = delete;
  PathIndex& operator=(const PathIndex&) = delete;

  size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  LetterCase letter_case() const { return case_; }
  // The key of given path i (lower case in a case-blind index).
  std::string_view key(size_t i) const { return keys_[i]; }
  // The first given path with the same key as path i.
  size_t first_of(size_t i) const { return first_of_[i]; }

  // The key a candidate is looked up by: `scratch` holds it when it had to
  // be made (a case-blind index lower-cases it).
  std::string_view key_of(std::string_view candidate, std::string& scratch) const;
  // The first given path with this key.
  std::optional<size_t> find_key(std::string_view key) const;
  std::optional<size_t> find(std::string_view candidate) const;
  // The first given path that is the candidate or holds it (the candidate cut
  // before one of its '/'), the candidate itself tried first, then its
  // ancestors nearest first.
  std::optional<size_t> covering(std::string_view candidate) const;
  // Like covering, but only the candidate's ancestors.
  std::optional<size_t> covering_ancestor(std::string_view candidate) const;

 private:
  void build(const std::vector<std::string_view>& paths);
  std::optional<size_t> covering_from(std::string_view key, bool self) const;

  LetterCase case_;
  std::vector<std::string> folded_;  // a case-blind index's keys
  std::vector<std::string_view> keys_;
  std::vector<uint32_t> first_of_;
  TextTable table_{keys_};
};

// The node one given path names in a tree: the folder (the root included)
// or the file whose key equals it.
struct FoundNode {
  const records::TreeNode* node = nullptr;       // none for the root
  const records::FolderEntry* folder = nullptr;  // set for a folder
  bool inside_given = false;                     // a folder it lies in is one of the given paths
  std::string_view path() const;
  explicit operator bool() const { return node || folder; }
};

// For each path of the index, the node of the tree with its key: the first
// folder in pre-order (the one find_folder answers, on any tree), or where no
// folder has the key, the first file. Where the tree's paths follow it
// (`paths_follow_tree`), only the folders on the given paths' way are read,
// each child by its name once (a case-blind index lower-cases each name
// once); otherwise every node is read once.
std::vector<FoundNode> find_nodes(const records::FolderEntry& root, const PathIndex& index);

// For each text, what find_folder answers for it, in one walk: where the
// tree's paths follow it, only the folders on the texts' way are read.
// `index` is the index of the texts; `inside_given` tells a folder below one
// of them.
std::vector<FoundNode> find_folders(const records::FolderEntry& root, const PathIndex& index,
                                    const std::vector<std::string_view>& texts);
std::vector<const records::FolderEntry*> find_folders(const records::FolderEntry& root,
                                                      const std::vector<std::string_view>& texts);

}  // namespace quillvane::scanner
