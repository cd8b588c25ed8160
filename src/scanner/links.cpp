#include "scanner/links.hpp"

#include <algorithm>
#include <limits>

#include "scanner/folder_totals.hpp"

namespace quillvane::scanner {

using records::FileEntry;
using records::FolderEntry;
using records::LinkIndex;
using records::TreeNode;

namespace {

// Where a file's blocks stand as the pass meets its links in stored order.
enum class Blocks : uint8_t { unmet, counted, owed };

// One pass over the tree in stored order, removed subtrees included, so
// every file is met at its place.
struct Pass {
  Pass(const std::vector<std::string_view>& targets_, const LinkIndex& old_)
      : targets(targets_), old(old_), blocks(old_.outside.size(), Blocks::unmet), owed(old_.outside.size(), 0) {
    kept_links.places.reserve(old.places.size());
    kept_links.groups.reserve(old.groups.size());
  }

  const std::vector<std::string_view>& targets;
  const LinkIndex& old;
  size_t cursor = 0;           // the first link of `old` not yet met
  uint64_t place = 0;          // the next file's place before the prune
  uint64_t kept = 0;           // and after it
  std::vector<Blocks> blocks;  // by group
  std::vector<uint64_t> owed;  // by group: the blocks of a removed first link
  LinkIndex kept_links;        // the links that stay, at their new places, by their old numbers
  LinkedPrune out;

  bool removed(const TreeNode& node) const { return std::binary_search(targets.begin(), targets.end(), node.path()); }

  void file(FileEntry& f, bool gone) {
    const uint64_t at = place++;
    const uint64_t new_at = gone ? 0 : kept++;
    while (cursor < old.places.size() && old.places[cursor] < at) ++cursor;
    if (cursor == old.places.size() || old.places[cursor] != at || cursor >= old.groups.size()) return;
    const uint32_t group = old.groups[cursor++];
    if (group >= blocks.size()) return;
    Blocks& b = blocks[group];
    if (b == Blocks::unmet) {
      // The first link met is the one that counts the blocks.
      b = gone ? Blocks::owed : Blocks::counted;
      if (gone) owed[group] = f.allocated_size;
    } else if (b == Blocks::owed && !gone) {
      b = Blocks::counted;
      if (f.allocated_size != owed[group]) {
        f.allocated_size = owed[group];
        out.moved.emplace_back(f.path());
      }
    }
    if (!gone) {
      kept_links.places.push_back(new_at);
      kept_links.groups.push_back(group);
    }
  }

  void removed_folder(FolderEntry& folder) {
    // A subtree without a link is passed over by its count of files.
    const uint64_t end = place + folder.file_count;
    if (cursor == old.places.size() || old.places[cursor] >= end) {
      place = end;
      return;
    }
    for (TreeNode& child : folder.children) {
      if (FolderEntry* sub = child.as_folder())
        removed_folder(*sub);
      else
        file(child.file(), true);
    }
  }

  void folder(FolderEntry& f) {
    auto& kids = f.children;
    bool any_gone = false;
    for (TreeNode& child : kids) {
      const bool gone = removed(child);
      any_gone = any_gone || gone;
      if (FolderEntry* sub = child.as_folder()) {
        if (gone)
          removed_folder(*sub);
        else
          folder(*sub);
      } else {
        file(child.file(), gone);
      }
    }
    if (any_gone)
      kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const TreeNode& n) { return removed(n); }), kids.end());
    set_totals(f, sum_children(kids));
    f.has_children = !kids.empty();
  }
};

}  // namespace

LinkedPrune prune_linked(FolderEntry& root, const std::vector<std::string_view>& sorted_paths, LinkIndex& index) {
  Pass pass(sorted_paths, index);
  pass.folder(root);
  LinkedPrune out = std::move(pass.out);
  for (size_t g = 0; g < pass.blocks.size(); ++g)
    if (pass.blocks[g] == Blocks::owed && index.outside[g] > 0) out.kept_on_drive += pass.owed[g];
  // The files that keep a link in the tree, numbered anew.
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> renumbered(index.outside.size(), kNone);
  LinkIndex& next = pass.kept_links;
  for (uint32_t& old_group : next.groups) {
    uint32_t& group = renumbered[old_group];
    if (group == kNone) {
      group = static_cast<uint32_t>(next.outside.size());
      next.outside.push_back(index.outside[old_group]);
    }
    old_group = group;
  }
  index = std::move(next);
  return out;
}

}  // namespace quillvane::scanner
