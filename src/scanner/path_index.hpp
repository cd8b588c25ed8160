#pragma once
// The paths one call is given, indexed once: each candidate is then looked
// up by itself and by each of its ancestors, so a call costs its paths plus
// its candidates, never their product. Keys are the paths without trailing
// '/' (a drive root "C:/" is "C:"), compared byte for byte; a case-blind
// index lower-cases them once. Built and used on one thread; it holds views
// of the texts it is built from, which must outlive it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/records.hpp"

namespace quillvane::scanner {

// The path without its trailing '/'.
std::string_view path_key(std::string_view path);
// The path with every '\' read as '/'.
std::string slash_form(std::string_view path);

enum class LetterCase { exact, blind };

class PathIndex {
 public:
  explicit PathIndex(const std::vector<std::string_view>& paths, LetterCase letter_case = LetterCase::exact);
  explicit PathIndex(const std::vector<std::string>& paths, LetterCase letter_case = LetterCase::exact);

  size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  LetterCase letter_case() const { return case_; }
  // The key of given path i (lower case in a case-blind index).
  std::string_view key(size_t i) const { return keys_[i]; }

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
  std::unordered_map<std::string_view, uint32_t> first_;
};

// The node one given path names in a tree: the folder (the root included)
// or the file whose key equals it.
struct FoundNode {
  const records::TreeNode* node = nullptr;      // none for the root
  const records::FolderEntry* folder = nullptr;  // set for a folder
  std::string_view path() const;
  explicit operator bool() const { return node || folder; }
};

// For each path of the index, the first node of the tree found with its key.
// Where the tree's paths follow it (`paths_follow_tree`), only the folders on
// the given paths' way are read, each child by its name once (a case-blind
// index lower-cases each name once); otherwise every node is read once.
std::vector<FoundNode> find_nodes(const records::FolderEntry& root, const PathIndex& index);

}  // namespace quillvane::scanner
