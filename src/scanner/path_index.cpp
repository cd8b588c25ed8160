#include "scanner/path_index.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/text.hpp"

namespace quillvane::scanner {

using records::FolderEntry;
using records::TreeNode;

std::string_view path_key(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string slash_form(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

namespace {
constexpr uint32_t kNone = UINT32_MAX;

// Lower case into `out`, without a new allocation for an ASCII text.
std::string_view fold_into(std::string_view s, std::string& out) {
  if (text::is_ascii(s)) {
    out.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = text::ascii_lower(s[i]);
  } else {
    out = text::to_lower(s);
  }
  return out;
}
}  // namespace

PathIndex::PathIndex(const std::vector<std::string_view>& paths, LetterCase letter_case) : case_(letter_case) {
  build(paths);
}

PathIndex::PathIndex(const std::vector<std::string>& paths, LetterCase letter_case) : case_(letter_case) {
  build(std::vector<std::string_view>(paths.begin(), paths.end()));
}

void PathIndex::build(const std::vector<std::string_view>& paths) {
  keys_.reserve(paths.size());
  if (case_ == LetterCase::blind) {
    folded_.reserve(paths.size());
    for (const std::string_view p : paths) folded_.push_back(text::to_lower(path_key(p)));
    for (const std::string& f : folded_) keys_.push_back(f);
  } else {
    for (const std::string_view p : paths) keys_.push_back(path_key(p));
  }
  first_.reserve(keys_.size());
  for (size_t i = 0; i < keys_.size(); ++i) first_.try_emplace(keys_[i], static_cast<uint32_t>(i));
}

std::string_view PathIndex::key_of(std::string_view candidate, std::string& scratch) const {
  candidate = path_key(candidate);
  return case_ == LetterCase::blind ? fold_into(candidate, scratch) : candidate;
}

std::optional<size_t> PathIndex::find_key(std::string_view key) const {
  const auto it = first_.find(key);
  if (it == first_.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> PathIndex::find(std::string_view candidate) const {
  std::string scratch;
  return find_key(key_of(candidate, scratch));
}

std::optional<size_t> PathIndex::covering_from(std::string_view key, bool self) const {
  if (self)
    if (auto hit = find_key(key)) return hit;
  for (size_t cut = key.rfind('/'); cut != std::string_view::npos; cut = key.rfind('/')) {
    key = path_key(key.substr(0, cut));
    if (auto hit = find_key(key)) return hit;
  }
  return std::nullopt;
}

std::optional<size_t> PathIndex::covering(std::string_view candidate) const {
  if (first_.empty()) return std::nullopt;
  std::string scratch;
  return covering_from(key_of(candidate, scratch), true);
}

std::optional<size_t> PathIndex::covering_ancestor(std::string_view candidate) const {
  if (first_.empty()) return std::nullopt;
  std::string scratch;
  return covering_from(key_of(candidate, scratch), false);
}

std::string_view FoundNode::path() const { return node ? node->path() : folder ? folder->path() : std::string_view(); }

namespace {

FoundNode found_of(const TreeNode& child) { return FoundNode{&child, child.as_folder()}; }

// Which names may be wanted, by their length and last bytes: most children
// of a wide folder are passed over without a hash of their name.
class NameMarks {
 public:
  static uint16_t mark(std::string_view s) {
    uint64_t w = 0;
    const size_t n = std::min<size_t>(8, s.size());
    if (n) std::memcpy(&w, s.data() + s.size() - n, n);
    return static_cast<uint16_t>(((w ^ (s.size() * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull) >> 48);
  }
  void add(std::string_view s) {
    const uint16_t m = mark(s);
    bits_[m / 64] |= uint64_t{1} << (m % 64);
  }
  bool has(std::string_view s) const {
    const uint16_t m = mark(s);
    return (bits_[m / 64] >> (m % 64)) & 1;
  }

 private:
  std::array<uint64_t, 65536 / 64> bits_{};
};

struct Group;
// A name below one folder: a given path's, a folder on a given path's way, or both.
struct Entry {
  uint32_t wanted = kNone;
  Group* way = nullptr;
  FoundNode found;
};
struct Group {
  std::unordered_map<std::string_view, Entry> names;
};

// Trees whose paths do not follow them: every node read once, in pre-order.
std::vector<FoundNode> find_everywhere(const FolderEntry& root, const PathIndex& index) {
  std::vector<FoundNode> first(index.size());
  std::string scratch;
  auto take = [&](std::string_view path, FoundNode found) {
    if (auto i = index.find_key(index.key_of(path, scratch)); i && !first[*i]) first[*i] = found;
  };
  take(root.path(), FoundNode{nullptr, &root});
  std::vector<const FolderEntry*> stack{&root};
  std::vector<const FolderEntry*> subs;
  while (!stack.empty()) {
    const FolderEntry* folder = stack.back();
    stack.pop_back();
    subs.clear();
    for (const TreeNode& child : folder->children) {
      take(child.path(), found_of(child));
      if (const FolderEntry* sub = child.as_folder()) subs.push_back(sub);
    }
    stack.insert(stack.end(), subs.rbegin(), subs.rend());
  }
  std::vector<FoundNode> out(index.size());
  for (size_t i = 0; i < index.size(); ++i) out[i] = first[*index.find_key(index.key(i))];
  return out;
}

}  // namespace

std::vector<FoundNode> find_nodes(const FolderEntry& root, const PathIndex& index) {
  std::vector<FoundNode> out(index.size());
  if (index.empty()) return out;
  if (!root.paths_follow_tree) return find_everywhere(root, index);
  const bool blind = index.letter_case() == LetterCase::blind;
  std::string scratch;
  const std::string root_key(index.key_of(root.path(), scratch));

  // Every given path's name is put under its parent's key, and each folder
  // on its way under its own parent's, up to the root.
  std::unordered_map<std::string_view, Group> groups;
  std::vector<Entry*> entry_of(index.size(), nullptr);
  NameMarks marks;
  const auto split = [](std::string_view key, std::string_view& parent, std::string_view& name) {
    const size_t cut = key.rfind('/');
    if (cut == std::string_view::npos) return false;
    parent = key.substr(0, cut);
    name = key.substr(cut + 1);
    return !name.empty();
  };
  for (size_t i = 0; i < index.size(); ++i) {
    const std::string_view key = index.key(i);
    if (key == root_key) {
      out[i] = FoundNode{nullptr, &root};
      continue;
    }
    std::string_view parent, name;
    if (!split(key, parent, name)) continue;
    Entry& e = groups[parent].names[name];
    if (e.wanted == kNone) e.wanted = static_cast<uint32_t>(i);
    entry_of[i] = &e;
    marks.add(name);
    while (parent != root_key) {
      Group* opened = &groups[parent];
      std::string_view up, folder_name;
      if (!split(parent, up, folder_name)) break;
      Entry& w = groups[up].names[folder_name];
      if (w.way) break;  // the rest of the way is in already
      w.way = opened;
      marks.add(folder_name);
      parent = up;
    }
  }

  const auto top = groups.find(root_key);
  if (top != groups.end()) {
    std::vector<std::pair<const FolderEntry*, Group*>> stack{{&root, &top->second}};
    std::vector<std::pair<const FolderEntry*, Group*>> subs;
    while (!stack.empty()) {
      const auto [folder, group] = stack.back();
      stack.pop_back();
      subs.clear();
      for (const TreeNode& child : folder->children) {
        const std::string_view name = blind ? fold_into(child.name(), scratch) : child.name();
        if (!marks.has(name)) continue;
        const auto it = group->names.find(name);
        if (it == group->names.end()) continue;
        Entry& e = it->second;
        if (e.wanted != kNone && !e.found) e.found = found_of(child);
        if (e.way)
          if (const FolderEntry* sub = child.as_folder()) subs.emplace_back(sub, e.way);
      }
      stack.insert(stack.end(), subs.rbegin(), subs.rend());
    }
  }
  for (size_t i = 0; i < index.size(); ++i)
    if (entry_of[i]) out[i] = entry_of[i]->found;
  return out;
}

}  // namespace quillvane::scanner
