/*
 * Keeps each drive's latest scan tree in memory, answers queries by copying parts of it, and
 * updates it when items are removed. A query turns the drive's text into a key, takes the cache
 * lock, finds a folder by its stored path and copies it down to a given depth. A load reads a
 * snapshot file, checks the reply's size, caches the tree and answers with its summary. A prune
 * settles the form of the given paths, sorts them, removes the matching nodes and recounts the
 * totals. The root's paths_follow_tree mark decides how folders are searched, so it must be
 * settled before a tree enters the cache.
 */
#include "scanner/cache.hpp"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>

#include "app/logging.hpp"
#include "base/text.hpp"
#include "records/fields.hpp"
#include "records/json.hpp"
#include "scanner/folder_totals.hpp"
#include "scanner/links.hpp"
#include "scanner/path_index.hpp"
#include "scanner/scan_totals.hpp"
#include "snapshots/snapshot.hpp"

namespace quillvane::scanner {

using records::FileEntry;
using records::FolderEntry;
using records::ScanResult;
using records::SnapshotMeta;
using records::TreeNode;

std::string no_scan_cached_text(std::string_view key) { return "No scan cached for drive " + std::string(key) + ":"; }

namespace {
// Looks into every subfolder until one matches, whatever its path, so it also serves trees whose
// paths do not follow their nesting. F is the const or the mutable folder type, which lets one
// body serve both overloads of find_folder.
template <class F>
F* walk_for_folder(F& folder, std::string_view path) {
  if (folder.path() == path) return &folder;
  for (auto& child : folder.children)
    if (auto* sub = child.as_folder())
      if (F* hit = walk_for_folder<F>(*sub, path)) return hit;
  return nullptr;
}

// Below a folder that is not the root, every path is the folder's, '/' and
// more: only such subfolders can hold the path, tried in stored order as the
// walk would.
template <class F>
F* descend_for_folder(F& folder, std::string_view path) {
  if (folder.path() == path) return &folder;
  for (auto& child : folder.children) {
    auto* sub = child.as_folder();
    if (!sub) continue;
    const std::string_view p = sub->path();
    if (path.size() < p.size() || path.compare(0, p.size(), p) != 0) continue;
    // A common start is not enough. For the path "C:/ab", the child "C:/a" passes the test above,
    // but the next character is 'b' and not '/', so it is skipped; for "C:/a/b" it is entered.
    if (path.size() > p.size() && path[p.size()] != '/') continue;
    // A miss below one child does not end the search, since a later sibling may carry the same
    // path.
    if (F* hit = descend_for_folder<F>(*sub, path)) return hit;
  }
  return nullptr;
}

template <class F>
F* find_folder_impl(F& folder, std::string_view path) {
  // The mark is read from the folder the search starts at. One that lacks it gets the full walk,
  // which is slower but relies on nothing.
  return folder.paths_follow_tree ? descend_for_folder<F>(folder, path) : walk_for_folder<F>(folder, path);
}

bool child_path_follows(std::string_view parent, bool parent_is_root, const TreeNode& child) {
  const std::string_view p = child.path(), name = child.name();
  // Lookups tell children apart by their names, as the last part of a path.
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  // A root "/" with a child "a" gives "/a", without a second separator; a root "C:" gives "C:/a".
  // Below the root a separator is required in every case.
  const bool sep = !(parent_is_root && !parent.empty() && parent.back() == '/');
  // The lengths are compared first, which keeps the index and the offsets after it within p. For
  // "C:" and "a" the path must have 2 + 1 + 1 = 4 bytes.
  return p.size() == parent.size() + sep + name.size() && p.compare(0, parent.size(), parent) == 0 &&
         (!sep || p[parent.size()] == '/') && p.compare(parent.size() + sep, name.size(), name) == 0;
}
std::string lower_slashes(std::string_view s, bool convert) {
  std::string out(s);
  if (convert) std::replace(out.begin(), out.end(), '\\', '/');
  return text::to_lower(out);
}

// Expects both texts already in one case and with '/' as separator. "c:/a/" is within "c:/a",
// while "c:/ab" is not, because the byte after the folder's text is 'b'. A folder "/" is trimmed
// to nothing, and then each path that starts with '/' is within it.
bool within_normalized(std::string path, std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  std::string_view trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed == folder) return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}
}  // namespace

namespace {
// Whether `stored` shown with '\' for '/' is the start of `shown`, and all of
// it or followed by a '\' when `whole` is false.
bool shows_as(std::string_view stored, std::string_view shown, bool whole) {
  if (stored.size() > shown.size() || (whole && stored.size() != shown.size())) return false;
  // A '\' inside a stored name matches itself as well, so the stored paths "a/b" and "a\b" are
  // both shown as "a\b". This is why a shown path can have more than one owner.
  for (size_t i = 0; i < stored.size(); ++i)
    if ((stored[i] == '/' ? '\\' : stored[i]) != shown[i]) return false;
  // The stored folder "C:/a" is a start of "C:\a\b" because a '\' follows it. A root such as "C:/"
  // already ends in its separator, so what follows is the first letter of a name.
  return whole || stored.size() == shown.size() || shown[stored.size()] == '\\' || stored.back() == '/';
}

// Counts the nodes shown as `shown`, up to two; where paths follow the tree,
// only folders shown as a start of it are entered.
void count_shown(const FolderEntry& folder, std::string_view shown, bool prune, int& count, std::string_view& hit) {
  if (shows_as(folder.path(), shown, true) && ++count == 1) hit = folder.path();
  for (const TreeNode& child : folder.children) {
    // Two matches already make the answer ambiguous, so the rest of the tree need not be read.
    if (count > 1) return;
    if (const FolderEntry* sub = child.as_folder()) {
      // Skipping a folder is correct only where each path below it begins with the folder's own,
      // which is what `prune` stands for. Without it every folder is entered.
      if (!prune || shows_as(sub->path(), shown, false)) count_shown(*sub, shown, prune, count, hit);
    } else if (shows_as(child.path(), shown, true) && ++count == 1) {
      hit = child.path();
    }
  }
}
}  // namespace

std::optional<std::string> stored_path_for_shown(const FolderEntry& root, std::string_view shown) {
  int count = 0;
  std::string_view hit;
  count_shown(root, shown, root.paths_follow_tree, count, hit);
  if (count != 1) return std::nullopt;
  // `hit` is a view into the tree, so the text is copied before the caller can let go of the tree.
  return std::string(hit);
}

const FolderEntry* find_folder(const FolderEntry& folder, std::string_view path) {
  return find_folder_impl<const FolderEntry>(folder, path);
}
FolderEntry* find_folder(FolderEntry& folder, std::string_view path) {
  return find_folder_impl<FolderEntry>(folder, path);
}

bool path_is_within(std::string_view path, std::string_view folder) {
  // '\' is an ordinary character of a Linux name: the texts as given are
  // compared first, then with '\' read as a separator.
  if (within_normalized(lower_slashes(path, false), lower_slashes(folder, false))) return true;
  // "D:\Data\x" is found within "d:/data" only by this second reading.
  return within_normalized(lower_slashes(path, true), lower_slashes(folder, true));
}

// Copies the folder and `depth` levels below it. Depth 0 gives the folder alone; depth 1 adds its
// files and its subfolders, the latter without their children.
FolderEntry folder_to_depth(const FolderEntry& folder, uint64_t depth) {
  FolderEntry out;
  // The two keys left out depend on the depth and are set below. Copying the children here would
  // duplicate the whole subtree only to cut it again.
  records::copy_fields(folder, out, [](std::string_view key) { return key == "children" || key == "childrenLoaded"; });
  // Also true for an empty folder when depth is above 0, so a reader can tell "has no children"
  // from "children not included".
  out.children_loaded = depth > 0;
  if (depth > 0) {
    out.children.reserve(folder.children.size());
    for (const TreeNode& child : folder.children) {
      if (const FileEntry* f = child.as_file())
        out.children.emplace_back(*f);
      else
        out.children.emplace_back(folder_to_depth(child.folder(), depth - 1));
    }
  }
  return out;
}

ScanResult scan_summary(const ScanResult& r) {
  ScanResult s;
  // The root is left out for the same reason as the children in folder_to_depth: only its first
  // level is wanted, and the next line makes it.
  records::copy_fields(r, s, [](std::string_view key) { return key == "root"; });
  s.root = folder_to_depth(r.root, 1);
  return s;
}

// `count` has no part in the decision and only goes into the message; `bytes` and `held` decide.
Status check_folder_reply(std::string_view path, uint64_t count, uint64_t bytes, uint64_t held) {
  if (snapshots::reply_fits(bytes, held)) return {};
  return err("Folder is too large to list: " + std::string(path) + " holds " + std::to_string(count) + " items");
}

// The items counted are the root's direct children, since a summary reaches no deeper.
Status check_summary_reply(const ScanResult& full, uint64_t held) {
  return check_folder_reply(full.root.path(), full.root.children.size(), records::scan_summary_json_size(full), held);
}

// The text is normalized without the one-byte test, so a malformed drive is simply looked up and a
// miss answers none. `refused` is written only when the size check fails: a caller that passes it
// in empty can tell a scan that is too large from one that is not cached.
std::optional<ScanResult> get_cached_scan(ScannerState& state, std::string_view drive_letter, std::string* refused) {
  const std::string key = normalize_drive_text(drive_letter);
  auto cache = state.scan_cache.lock();
  if (cache.poisoned()) return std::nullopt;
  auto it = cache->find(key);
  if (it == cache->end()) return std::nullopt;
  // On the window's thread: refused before anything is copied.
  if (auto fits = check_summary_reply(*it->second); !fits) {
    if (refused) *refused = fits.error();
    return std::nullopt;
  }
  return scan_summary(*it->second);
}

// Takes no scanner state: the answer comes from the snapshot store and not from the cache. A text
// that breaks the key rule answers none, the same as nothing found.
std::optional<SnapshotMeta> get_snapshot_info(std::string_view drive_letter) {
  auto key = parse_drive_letter(drive_letter);
  if (!key) return std::nullopt;
  return snapshots::read_snapshot_meta(key->text());
}

bool paths_follow_tree(const FolderEntry& root) {
  // A stack of its own replaces recursion, so a deeply nested tree does not use up the thread's
  // call stack. The order of visits does not matter, as one child that breaks the rule settles the
  // answer.
  std::vector<const FolderEntry*> stack{&root};
  while (!stack.empty()) {
    const FolderEntry* f = stack.back();
    stack.pop_back();
    for (const TreeNode& child : f->children) {
      // The root is recognized by its address, because only the root may end in '/' and so do
      // without a separator before the child's name.
      if (!child_path_follows(f->path(), f == &root, child)) return false;
      if (const FolderEntry* sub = child.as_folder()) stack.push_back(sub);
    }
  }
  return true;
}

// The mark is written through the shared pointer before the lock is taken, so nobody else may be
// using the scan during this call. A null scan is stored as it is.
bool put_cached_scan(ScannerState& state, const std::string& key, std::shared_ptr<ScanResult> scan) {
  // A walked tree comes marked; one read from a file is checked.
  if (scan && !scan->root.paths_follow_tree) scan->root.paths_follow_tree = paths_follow_tree(scan->root);
  // Locked only after the tree was checked, so a long walk over it keeps no other user of the
  // cache waiting.
  auto cache = state.scan_cache.lock();
  if (cache.poisoned()) return false;
  (*cache)[key] = std::move(scan);
  return true;
}

Result<ScanResult> load_snapshot_blocking(ScannerState& state, const DriveKey& drive) {
  const std::string& key = drive.text();
  uint64_t held = 0;
  auto loaded = snapshots::load_snapshot_file(key, &held);
  if (!loaded) return std::move(loaded).take_error();
  // The load has three outcomes: an error, success without a value when there is no snapshot, and
  // a scan. The middle one becomes an error only here.
  if (!loaded->has_value()) return err("No saved snapshot for drive " + key + ":");
  // The reply counts into the memory bound of the load: a file too large to
  // answer is refused whole, and not cached.
  if (auto fits = check_summary_reply(**loaded, held); !fits) return std::move(fits).take_error();
  app::write_log("Snapshot loaded for " + key + ":");
  auto scan = std::make_shared<ScanResult>(std::move(**loaded));
  // The result is not looked at: with a poisoned lock the scan stays out of the cache, but the
  // caller still gets its summary.
  put_cached_scan(state, key, scan);
  // Read without the lock. The local pointer keeps the use count above one, so a prune running
  // meanwhile changes a copy of its own and not the tree being read here.
  return scan_summary(*scan);
}

Result<ScanResult> load_snapshot_blocking(ScannerState& state, std::string_view drive_letter) {
  return with_drive_key(drive_letter, [&](const DriveKey& key) { return load_snapshot_blocking(state, key); });
}

// The cache lock is held until the file is written. The tree cannot be pruned halfway through the
// save, but other queries wait for as long as it takes.
Status save_snapshot_blocking(ScannerState& state, const DriveKey& drive) {
  return with_cached_scan(state, drive, [](const std::string& key, std::shared_ptr<ScanResult>& scan) -> Status {
    if (auto saved = snapshots::save_snapshot_file(key, *scan); !saved) return saved;
    app::write_log("Snapshot re-saved for " + key + ":");
    return {};
  });
}

Status save_snapshot_blocking(ScannerState& state, std::string_view drive_letter) {
  return with_drive_key(drive_letter, [&](const DriveKey& key) { return save_snapshot_blocking(state, key); });
}

namespace {
// `sorted` must be in the byte order of std::string_view, or the binary search misses entries.
bool in_sorted(const std::vector<std::string_view>& sorted, std::string_view p) {
  return std::binary_search(sorted.begin(), sorted.end(), p);
}

}  // namespace

std::vector<std::string> prune_forms(const FolderEntry& root, const std::vector<std::string>& paths) {
  return slash_forms_of_unnamed(paths, [&](const std::vector<std::string_view>& given) {
    const std::vector<FoundNode> found = find_nodes(root, PathIndex(given));
    std::vector<bool> named(given.size());
    // The answer for each given path stands at the path's own index. A node that was found counts
    // only when its stored path equals the given text byte for byte.
    for (size_t k = 0; k < given.size(); ++k) named[k] = found[k] && found[k].path() == given[k];
    return named;
  });
}

std::optional<std::vector<std::string>> cached_prune_forms(ScannerState& state, const DriveKey& key,
                                                           const std::vector<std::string>& paths) {
  if (std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return p.find('\\') != std::string::npos; }))
    return paths;
  auto cache = state.scan_cache.lock();
  if (cache.poisoned()) return std::nullopt;
  auto it = cache->find(key.text());
  if (it == cache->end() || !it->second) return std::nullopt;
  return prune_forms(it->second->root, paths);
}

void derive_after_prune(ScanResult& scan, uint64_t allocated_before, uint64_t kept_on_drive) {
  // With 1000 allocated before, 700 after and 100 kept on the drive, 300 were lost and 200 freed:
  // used falls by 200 and free rises by 200. Each subtraction is tested first, so an unsigned
  // value stops at 0 instead of wrapping.
  const uint64_t lost = allocated_before > scan.root.allocated_size ? allocated_before - scan.root.allocated_size : 0;
  const uint64_t freed = lost > kept_on_drive ? lost - kept_on_drive : 0;
  scan.drive_used = scan.drive_used > freed ? scan.drive_used - freed : 0;
  // Compared with the room left below UINT64_MAX before adding, because the sum itself could wrap
  // to a small number.
  scan.drive_free = freed > UINT64_MAX - scan.drive_free ? UINT64_MAX : scan.drive_free + freed;
  // Isolated: the thread holding the cache lock takes no other work of the
  // pool while it waits for the parts.
  TreeTotals totals;
  oneapi::tbb::this_task_arena::isolate([&] { totals = collect_tree_totals(scan.root); });
  // Made again instead of having entries struck out: a removed file leaves room for one that was
  // not large enough to be listed before.
  scan.largest_files = std::move(totals.largest_files);
  scan.category_totals = std::move(totals.category_totals);
}

// Only children are matched, so naming the folder passed in removes nothing. A removed child takes
// everything below it along, and paths given for its descendants then need no work.
void prune_folder(FolderEntry& folder, const std::vector<std::string_view>& sorted_paths) {
  auto& kids = folder.children;
  kids.erase(
      std::remove_if(kids.begin(), kids.end(), [&](const TreeNode& n) { return in_sorted(sorted_paths, n.path()); }),
      kids.end());
  ChildTotals totals;
  for (TreeNode& child : kids) {
    // The subfolder is pruned before it is added, so that this folder's totals are built from its
    // new numbers and not from the old ones.
    if (FolderEntry* sub = child.as_folder()) prune_folder(*sub, sorted_paths);
    add_child(totals, child);
  }
  set_totals(folder, totals);
  folder.has_children = !kids.empty();
}

Result<std::vector<std::string>> prune_cache_blocking(ScannerState& state, const DriveKey& key,
                                                      const std::vector<std::string>& paths) {
  auto cache = state.scan_cache.lock();
  if (cache.poisoned()) return err("cache lock poisoned");
  auto it = cache->find(key.text());
  // Nothing cached means nothing to prune, which is a success with an empty answer, unlike the
  // queries that report a missing scan.
  if (it == cache->end()) return std::vector<std::string>{};
  // Copy on write: a finished scan may still be saving from the same tree.
  if (it->second.use_count() > 1) it->second = std::make_shared<ScanResult>(*it->second);
  // Taken only after the possible copy above; a reference taken earlier would still name the tree
  // that others hold.
  ScanResult& scan = *it->second;
  const std::vector<std::string> forms = prune_forms(scan.root, paths);
  // The targets are views into `forms`, which must stay unchanged while they are in use. They are
  // sorted next because the removal searches them by halves.
  std::vector<std::string_view> targets(forms.begin(), forms.end());
  std::sort(targets.begin(), targets.end());
  // Noted before the prune, which overwrites the root's totals. The comparison further down needs
  // the old values.
  const uint64_t files = scan.root.file_count, folders = scan.root.subfolder_count;
  const uint64_t allocated = scan.root.allocated_size;
  // A tree read from a file knows none of its files of several links.
  LinkedPrune linked;
  if (scan.links.empty())
    prune_folder(scan.root, targets);
  else
    linked = prune_linked(scan.root, targets, scan.links);
  // Every item removed takes a file or a folder from the root's counts.
  if (scan.root.file_count != files || scan.root.subfolder_count != folders)
    derive_after_prune(scan, allocated, linked.kept_on_drive);
  return std::move(linked.moved);
}

Result<std::vector<std::string>> prune_cache_blocking(ScannerState& state, std::string_view drive_letter,
                                                      const std::vector<std::string>& paths) {
  return with_drive_key(drive_letter, [&](const DriveKey& key) { return prune_cache_blocking(state, key, paths); });
}

Result<std::vector<TreeNode>> get_folder_children_blocking(ScannerState& state, std::string_view drive_letter,
                                                           std::string_view path) {
  // One level is copied: files whole, subfolders at depth 0 with children_loaded false, to be
  // asked for later by their own paths.
  return with_cached_folder<std::vector<TreeNode>>(state, drive_letter, path, [](const FolderEntry& folder) {
    std::vector<TreeNode> out;
    out.reserve(folder.children.size());
    for (const TreeNode& child : folder.children) {
      if (const FileEntry* f = child.as_file())
        out.emplace_back(*f);
      else
        out.emplace_back(folder_to_depth(child.folder(), 0));
    }
    return out;
  });
}

// A max_depth of 0 gives the folder alone, and one beyond the deepest level gives the whole
// subtree.
Result<FolderEntry> get_subtree_blocking(ScannerState& state, std::string_view drive_letter, std::string_view path,
                                         uint64_t max_depth) {
  return with_cached_folder<FolderEntry>(state, drive_letter, path,
                                         [&](const FolderEntry& folder) { return folder_to_depth(folder, max_depth); });
}

}  // namespace quillvane::scanner
