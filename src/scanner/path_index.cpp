/*
 * Finds many given paths in a scanned tree in one walk. Each path becomes a key, without trailing
 * slashes and in lower case when case is ignored, and a hash table maps a key to the first
 * position that has it. PathIndex answers from these whether a path, or a folder above it, was
 * given. find_nodes uses the index to enter only folders that lead to a given path, or reads every
 * node when the tree's paths do not follow its shape. find_folders then narrows the matches to
 * folders with exactly the given text.
 */
#include "scanner/path_index.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/text.hpp"

namespace quillvane::scanner {

using records::FolderEntry;
using records::TreeNode;

// "/mnt//" becomes "/mnt" and "/" becomes the empty key, which is also what cutting "/mnt" at its
// last slash leaves.
std::string_view path_key(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string slash_form(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::vector<std::string> slash_respelling(std::string_view path) {
  // An empty result means the path has no backslash, so there is no second spelling to try.
  if (path.find('\\') == std::string_view::npos) return {};
  return {slash_form(path)};
}

// A backslash may be a real byte of a Linux file name, so a path is respelled only when the test
// does not report it as named. The test is asked once for all such paths and must answer one flag
// for each, in their order.
std::vector<std::string> slash_forms_of_unnamed(const std::vector<std::string>& paths, const NamedTest& names) {
  std::vector<std::string> out(paths);
  std::vector<size_t> marked;
  std::vector<std::string_view> given;
  for (size_t i = 0; i < paths.size(); ++i)
    if (paths[i].find('\\') != std::string::npos) {
      marked.push_back(i);
      // A view into the input, not into the copy, whose strings are replaced below.
      given.push_back(paths[i]);
    }
  if (marked.empty()) return out;
  const std::vector<bool> named = names(given);
  for (size_t k = 0; k < marked.size(); ++k)
    if (!named[k]) out[marked[k]] = slash_form(given[k]);
  return out;
}

namespace {
// Lower case into `out`, without a new allocation for an ASCII text.
std::string_view fold_into(std::string_view s, std::string& out) {
  // The result is a view of the buffer, so the next fold into the same buffer overwrites it.
  if (text::is_ascii(s)) {
    out.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = text::ascii_lower(s[i]);
  } else {
    out = text::to_lower(s);
  }
  return out;
}

// Cut to 32 bits to keep slots small; clashes are settled by comparing the texts.
uint32_t hash_of(std::string_view text) { return static_cast<uint32_t>(std::hash<std::string_view>()(text)); }
size_t slot_of(uint32_t hash, size_t mask) { return (static_cast<size_t>(hash) * 0x9e3779b97f4a7c15ull >> 32) & mask; }
}  // namespace

// Keeps at least half of the slots free, with a power of two as the size so that a mask can wrap
// the probe. For 100 texts the size doubles from 16 to 256. It never shrinks.
void TextTable::reserve(size_t n) {
  size_t want = 16;
  while (want < 2 * n) want *= 2;
  if (want <= slots_.size()) return;
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(want));
  const size_t mask = want - 1;
  for (const Slot& s : old) {
    if (!s.pos_plus_one) continue;
    // The stored hash is enough to place an entry again, and stored texts are distinct, so no text
    // is read here.
    size_t i = slot_of(s.hash, mask);
    while (slots_[i].pos_plus_one) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

// Returns the position of the first equal text, which is pos itself when the text is new. The text
// must already stand at pos in the list the table reads.
uint32_t TextTable::add(uint32_t pos) {
  // Must come before the mask is taken, as growing changes it. Asking for the present slot count
  // at least doubles the table: the ninth text in 16 slots leads to 32.
  if (2 * (count_ + 1) > slots_.size()) reserve(std::max<size_t>(count_ + 1, slots_.size()));
  const std::string_view text = (*texts_)[pos];
  const uint32_t h = hash_of(text);
  const size_t mask = slots_.size() - 1;
  for (size_t i = slot_of(h, mask);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.pos_plus_one) {
      // Stored one higher, so that 0 can mean an empty slot.
      s = Slot{h, pos + 1};
      ++count_;
      return pos;
    }
    if (s.hash == h && (*texts_)[s.pos_plus_one - 1] == text) return s.pos_plus_one - 1;
  }
}

std::optional<uint32_t> TextTable::find(std::string_view text) const {
  // Without this, a table that has no slots yet would be probed with a wrapped mask.
  if (count_ == 0) return std::nullopt;
  const uint32_t h = hash_of(text);
  const size_t mask = slots_.size() - 1;
  for (size_t i = slot_of(h, mask);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.pos_plus_one) return std::nullopt;
    if (s.hash == h && (*texts_)[s.pos_plus_one - 1] == text) return s.pos_plus_one - 1;
  }
}

PathIndex::PathIndex(const std::vector<std::string_view>& paths, LetterCase letter_case) : case_(letter_case) {
  build(paths);
}

PathIndex::PathIndex(const std::vector<std::string>& paths, LetterCase letter_case) : case_(letter_case) {
  // The list of views is temporary, but the strings behind it are the caller's. When case counts,
  // the keys go on pointing into them, so they must outlive the index.
  build(std::vector<std::string_view>(paths.begin(), paths.end()));
}

void PathIndex::build(const std::vector<std::string_view>& paths) {
  keys_.reserve(paths.size());
  if (case_ == LetterCase::blind) {
    // All folded strings are made before a key is taken from them, because growing the list could
    // move the strings the keys point into.
    folded_.reserve(paths.size());
    for (const std::string_view p : paths) folded_.push_back(text::to_lower(path_key(p)));
    for (const std::string& f : folded_) keys_.push_back(f);
  } else {
    for (const std::string_view p : paths) keys_.push_back(path_key(p));
  }
  table_.reserve(keys_.size());
  first_of_.reserve(keys_.size());
  // Repeated keys share the earliest position: "/a", "/b", "/a/" give 0, 1, 0.
  for (size_t i = 0; i < keys_.size(); ++i) first_of_.push_back(table_.add(static_cast<uint32_t>(i)));
}

// The result points into the candidate or into scratch, so both must stay unchanged while it is
// used.
std::string_view PathIndex::key_of(std::string_view candidate, std::string& scratch) const {
  candidate = path_key(candidate);
  return case_ == LetterCase::blind ? fold_into(candidate, scratch) : candidate;
}

// Expects text already made by key_of; a raw path with a trailing slash would miss.
std::optional<size_t> PathIndex::find_key(std::string_view key) const {
  if (auto hit = table_.find(key)) return *hit;
  return std::nullopt;
}

std::optional<size_t> PathIndex::find(std::string_view candidate) const {
  std::string scratch;
  return find_key(key_of(candidate, scratch));
}

// Tries the nearest folder first. "/a/b/c" asks for "/a/b", then "/a", then the empty key, which
// stands for "/". Each cut shortens the key, so the climb ends.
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
  if (keys_.empty()) return std::nullopt;
  std::string scratch;
  return covering_from(key_of(candidate, scratch), true);
}

// The path itself does not count, even if it was given.
std::optional<size_t> PathIndex::covering_ancestor(std::string_view candidate) const {
  if (keys_.empty()) return std::nullopt;
  std::string scratch;
  return covering_from(key_of(candidate, scratch), false);
}

// The root has a folder but no node, so the folder serves as the second source; a result that
// found nothing gives an empty path.
std::string_view FoundNode::path() const { return node ? node->path() : folder ? folder->path() : std::string_view(); }

namespace {

FoundNode found_of(const TreeNode& child) { return FoundNode{&child, child.as_folder()}; }

// Which names may be wanted, by their length and last bytes: most children
// of a wide folder are passed over without a hash of their name.
class NameMarks {
 public:
  // Mixes the length with up to the last eight bytes into 16 bits. Two names may share a mark, so
  // has() can say yes wrongly but never no wrongly; a yes must still be checked by key.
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

// Where a key is found more than once, the first folder in pre-order wins
// (the folder find_folder answers), else the first file.
void take_first(FoundNode& slot, FoundNode found) {
  // A later folder replaces a file, but nothing replaces a folder.
  if (!slot || (!slot.folder && found.folder)) slot = found;
}

// Trees whose paths do not follow them: every node read once, in pre-order.
std::vector<FoundNode> find_everywhere(const FolderEntry& root, const PathIndex& index) {
  std::vector<FoundNode> first(index.size());
  std::string scratch;
  auto take = [&](std::string_view path, FoundNode found) {
    if (auto i = index.find_key(index.key_of(path, scratch))) take_first(first[*i], found);
  };
  // The root is not a child of any folder, so the walk below does not report it and it has no
  // node.
  take(root.path(), FoundNode{nullptr, &root, false});
  records::walk_preorder(root, [&](const TreeNode& child) {
    take(child.path(), found_of(child));
    return records::Walk::enter;
  });
  std::vector<FoundNode> out(index.size());
  for (size_t i = 0; i < index.size(); ++i) {
    out[i] = first[index.first_of(i)];
    // Decided from the path text, since the position in such a tree says nothing about which path
    // lies inside which.
    if (out[i]) out[i].inside_given = index.covering_ancestor(out[i].path()).has_value();
  }
  return out;
}

}  // namespace

// Gives one result for each given path, in the order of the index, and an empty one where nothing
// was found.
std::vector<FoundNode> find_nodes(const FolderEntry& root, const PathIndex& index) {
  std::vector<FoundNode> out(index.size());
  if (index.empty()) return out;
  if (!root.paths_follow_tree) return find_everywhere(root, index);
  const bool blind = index.letter_case() == LetterCase::blind;
  std::string scratch, child_key;
  const std::string root_key(index.key_of(root.path(), scratch));

  // The keys of the folders on the given paths' way, each once, and the
  // names a wanted child may have.
  std::vector<std::string_view> way_keys{root_key};
  // The table reads way_keys itself, so a key is appended there before add is called with its
  // position.
  TextTable ways(way_keys);
  // With the root in the table, climbs from paths below it stop there.
  ways.add(0);
  NameMarks marks, way_marks;  // the names of wanted children, of folders on a way
  const auto split = [](std::string_view key, std::string_view& parent, std::string_view& name) {
    const size_t cut = key.rfind('/');
    if (cut == std::string_view::npos) return false;
    parent = key.substr(0, cut);
    name = key.substr(cut + 1);
    return !name.empty();
  };
  bool root_wanted = false;
  std::string_view last_parent;
  bool have_last = false;
  for (size_t i = 0; i < index.size(); ++i) {
    const std::string_view key = index.key(i);
    // The root is nobody's child, so it is only noted here and filled in at the end.
    if (key == root_key) {
      root_wanted = true;
      continue;
    }
    std::string_view parent, name;
    if (!split(key, parent, name)) continue;
    marks.add(name);
    // Paths given together mostly share their parent: its way is in already.
    if (have_last && parent == last_parent) continue;
    last_parent = parent;
    have_last = true;
    // Stops at the first folder already known, as those above it went in with it. For root "/data"
    // and "/data/a/b/x" it adds "/data/a/b" and "/data/a". A path outside the root climbs until it
    // cannot be split; its folders do no harm, as the walk starts at the root.
    for (std::string_view at = parent; !ways.find(at);) {
      way_keys.push_back(at);
      ways.add(static_cast<uint32_t>(way_keys.size() - 1));
      std::string_view up, folder_name;
      if (!split(at, up, folder_name)) break;
      way_marks.add(folder_name);
      at = up;
    }
  }

  // Found nodes go to the first given path with their key; the folders on
  // the way are entered in pre-order, as find_folder descends.
  struct Open {
    const FolderEntry* folder;
    // Points at root_key or at a key in way_keys, whose texts outlast the walk.
    std::string_view key;
    bool inside;  // it or a folder above it is given
    size_t next = 0;
  };
  std::vector<Open> stack{{&root, root_key, root_wanted}};
  while (!stack.empty()) {
    Open& at = stack.back();
    if (at.next == at.folder->children.size()) {
      stack.pop_back();
      continue;
    }
    // Counts on before the child may be pushed: a push can move the stack, after which the
    // reference to the top is no longer valid.
    const TreeNode& child = at.folder->children[at.next++];
    const std::string_view name = blind ? fold_into(child.name(), scratch) : child.name();
    const bool may_want = marks.has(name), may_open = child.is_folder() && way_marks.has(name);
    // Most children end here, before a key is built or hashed.
    if (!may_want && !may_open) continue;
    std::string_view key;
    if (blind) {
      // Extends the parent's folded key instead of folding the whole path again. It needs a buffer
      // of its own, because name still points into scratch.
      child_key.assign(at.key);
      child_key += '/';
      child_key += name;
      key = child_key;
    } else {
      key = path_key(child.path());
    }
    const bool inside = at.inside;
    const auto wanted = may_want ? index.find_key(key) : std::nullopt;
    if (wanted) take_first(out[*wanted], FoundNode{&child, child.as_folder(), inside});
    // The open folder keeps the key from way_keys, not the local one, which may lie in child_key
    // and be overwritten by the next child.
    if (may_open)
      if (const auto way = ways.find(key)) stack.push_back({&child.folder(), way_keys[*way], inside || wanted});
  }
  // The walk filled only the first position of each key. That position never comes after i, so a
  // repeat copies a finished result.
  for (size_t i = 0; i < index.size(); ++i) {
    if (index.key(i) == root_key)
      out[i] = FoundNode{nullptr, &root, false};
    else if (index.first_of(i) != i)
      out[i] = out[index.first_of(i)];
  }
  return out;
}

// The index must be built from the same texts in the same order, since results are matched to
// texts by position. Keys ignore trailing slashes and perhaps case, so a match counts only if the
// folder's path equals the text byte for byte.
std::vector<FoundNode> find_folders(const FolderEntry& root, const PathIndex& index,
                                    const std::vector<std::string_view>& texts) {
  std::vector<FoundNode> out(texts.size());
  if (texts.empty()) return out;
  if (root.paths_follow_tree) {
    // Below the root every path is its key: the first folder with the key
    // is the first with the text, when it has the text at all.
    std::vector<FoundNode> found = find_nodes(root, index);
    for (size_t i = 0; i < texts.size(); ++i)
      if (found[i].folder && found[i].path() == texts[i])
        out[i] = FoundNode{nullptr, found[i].folder, found[i].inside_given};
    return out;
  }
  // Keyed by the raw texts, not by the index keys, because the match must be exact.
  TextTable table(texts);
  table.reserve(texts.size());
  std::vector<uint32_t> first_of(texts.size());
  size_t left = 0;
  // Counts distinct texts: "/a", "/a", "/b" give first positions 0, 0, 2 and leave 2 to find.
  for (size_t i = 0; i < texts.size(); ++i) left += (first_of[i] = table.add(static_cast<uint32_t>(i))) == i;
  std::vector<const FolderEntry*> hit(texts.size(), nullptr);
  const auto visit = [&](const FolderEntry& f) {
    if (const auto i = table.find(f.path()); i && !hit[*i]) {
      hit[*i] = &f;
      --left;
    }
  };
  // Pre-order over the folders, as find_folder walks, until every text has its first.
  visit(root);
  // The walk is skipped when the root alone answered every text, and it stops as soon as the last
  // one is found.
  if (left)
    records::walk_preorder(root, [&](const TreeNode& child) {
      const FolderEntry* sub = child.as_folder();
      if (!sub) return records::Walk::pass;
      visit(*sub);
      return left ? records::Walk::enter : records::Walk::stop;
    });
  for (size_t i = 0; i < texts.size(); ++i)
    if (const FolderEntry* f = hit[first_of[i]])
      out[i] = FoundNode{nullptr, f, index.covering_ancestor(f->path()).has_value()};
  return out;
}

std::vector<const FolderEntry*> find_folders(const FolderEntry& root, const std::vector<std::string_view>& texts) {
  // The index is gone after this line, but the results point into the tree. A text without a
  // folder yields a null pointer at its position.
  const std::vector<FoundNode> found = find_folders(root, PathIndex(texts), texts);
  std::vector<const FolderEntry*> out;
  out.reserve(found.size());
  for (const FoundNode& f : found) out.push_back(f.folder);
  return out;
}

}  // namespace quillvane::scanner
