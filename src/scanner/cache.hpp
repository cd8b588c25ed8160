#pragma once
// The scan cache: the latest full scan of every drive scanned or loaded in
// this run, and the queries over it. Every answer is a copy made while the
// cache lock is held. Callable from any thread.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/poison_mutex.hpp"
#include "base/result.hpp"
#include "records/records.hpp"
#include "scanner/drive_key.hpp"

namespace quillvane::scanner {

struct ActiveScan;

// Entries are shared so that a finished scan can be saved without the lock
// while the cache holds the same tree; a writer that changes an entry in
// place first takes a private copy when anyone else still holds it.
using ScanCache = std::map<std::string, std::shared_ptr<records::ScanResult>>;

struct ScannerState {
  base::PoisonMutex<std::shared_ptr<ActiveScan>> active_scan;
  base::PoisonMutex<ScanCache> scan_cache;
};

// Depth-first pre-order; stored paths compared byte for byte. A root marked
// `paths_follow_tree` is descended by path instead, with the same answer.
const records::FolderEntry* find_folder(const records::FolderEntry& folder, std::string_view path);
records::FolderEntry* find_folder(records::FolderEntry& folder, std::string_view path);

// The stored path of the one node of the tree whose shown form (each '/' a
// '\') is `shown`; none when no node has it, or more than one does (a name
// may hold '\' on Linux).
std::optional<std::string> stored_path_for_shown(const records::FolderEntry& root, std::string_view shown);

// Separator-, case- and trailing-separator-insensitive containment.
bool path_is_within(std::string_view path, std::string_view folder);

records::FolderEntry folder_to_depth(const records::FolderEntry& folder, uint64_t depth);
records::ScanResult scan_summary(const records::ScanResult& result);

std::string no_scan_cached_text(std::string_view key);

// Replies built from a tree are bounded (snapshots::reply_fits): a folder
// whose reply of `bytes` would not fit answers "Folder is too large to list:
// {path} holds {count} items" (the path as stored).
Status check_folder_reply(std::string_view path, uint64_t count, uint64_t bytes, uint64_t held = 0);
// The summary's reply, counted from the whole scan before the summary is made.
Status check_summary_reply(const records::ScanResult& full, uint64_t held = 0);

// None also when the summary's reply would be too large; `refused` then
// gets why.
std::optional<records::ScanResult> get_cached_scan(ScannerState& state, std::string_view drive_letter,
                                                   std::string* refused = nullptr);
std::optional<records::SnapshotMeta> get_snapshot_info(std::string_view drive_letter);
// A drive's key as the command read it, or its text, read here first
// ("Invalid drive letter: {}").
Result<records::ScanResult> load_snapshot_blocking(ScannerState& state, const DriveKey& key);
Result<records::ScanResult> load_snapshot_blocking(ScannerState& state, std::string_view drive_letter);
Status save_snapshot_blocking(ScannerState& state, const DriveKey& key);
Status save_snapshot_blocking(ScannerState& state, std::string_view drive_letter);
// Answers the paths whose size on disk changed other than by their removal:
// links that took over the blocks of a removed link of their file (only a
// tree walked in this run knows its files of several links), in stored order.
Result<std::vector<std::string>> prune_cache_blocking(ScannerState& state, const DriveKey& key,
                                                      const std::vector<std::string>& paths);
Result<std::vector<std::string>> prune_cache_blocking(ScannerState& state, std::string_view drive_letter,
                                                      const std::vector<std::string>& paths);
Result<std::vector<records::TreeNode>> get_folder_children_blocking(ScannerState& state, std::string_view drive_letter,
                                                                    std::string_view path);
Result<records::FolderEntry> get_subtree_blocking(ScannerState& state, std::string_view drive_letter,
                                                  std::string_view path, uint64_t max_depth);

// Runs f(key, entry) on the drive's cache entry with the cache lock held,
// after the checks every query makes, in their order: "cache lock poisoned",
// then "No scan cached for drive {}:". `entry` may be replaced (copy on write).
template <class F>
auto with_cached_key(ScannerState& state, const std::string& key, F&& f)
    -> decltype(f(key, std::declval<std::shared_ptr<records::ScanResult>&>())) {
  auto cache = state.scan_cache.lock();
  if (cache.poisoned()) return err("cache lock poisoned");
  auto it = cache->find(key);
  if (it == cache->end()) return err(no_scan_cached_text(key));
  return f(key, it->second);
}

// The same on a drive's key, or on its text after the key rule ("Invalid
// drive letter: {}" first).
template <class F>
auto with_cached_scan(ScannerState& state, const DriveKey& key, F&& f)
    -> decltype(f(key.text(), std::declval<std::shared_ptr<records::ScanResult>&>())) {
  return with_cached_key(state, key.text(), std::forward<F>(f));
}
template <class F>
auto with_cached_scan(ScannerState& state, std::string_view drive_letter, F&& f)
    -> decltype(f(std::declval<const std::string&>(), std::declval<std::shared_ptr<records::ScanResult>&>())) {
  return with_drive_key(drive_letter, [&](const DriveKey& key) { return with_cached_scan(state, key, f); });
}

// Whether every child's path below the root is its parent's path, '/' (none
// after the root when it ends in '/') and its name, a name neither empty nor
// holding '/'.
bool paths_follow_tree(const records::FolderEntry& root);

// Runs f(folder) on the cached folder with that stored path, with the cache
// lock held, after the checks get_folder_children_blocking makes in its
// order ("Folder not found: {}" last).
template <class T, class F>
Result<T> with_cached_folder(ScannerState& state, const DriveKey& key, std::string_view path, F&& f) {
  return with_cached_scan(state, key, [&](const std::string&, std::shared_ptr<records::ScanResult>& scan) -> Result<T> {
    const records::FolderEntry* folder = find_folder(static_cast<const records::FolderEntry&>(scan->root), path);
    if (!folder) return err("Folder not found: " + std::string(path));
    return f(*folder);
  });
}
template <class T, class F>
Result<T> with_cached_folder(ScannerState& state, std::string_view drive_letter, std::string_view path, F&& f) {
  return with_drive_key(drive_letter, [&](const DriveKey& key) { return with_cached_folder<T>(state, key, path, f); });
}

// Puts a full scan under the key, replacing any entry, and marks whether its
// paths follow its tree (a root marked already, as the walk marks its trees,
// is taken at its word); skipped when the lock is poisoned. Returns whether
// it was put.
bool put_cached_scan(ScannerState& state, const std::string& key, std::shared_ptr<records::ScanResult> scan);

// Recounts every folder bottom-up after removing the children whose stored
// path is in `paths` (already with '/' separators).
void prune_folder(records::FolderEntry& folder, const std::vector<std::string_view>& sorted_paths);

// The paths as a prune takes them: each as given where the tree holds a node
// of that stored path or it holds no '\', else with every '\' read as '/'.
std::vector<std::string> prune_forms(const records::FolderEntry& root, const std::vector<std::string>& paths);
// The same on the drive's cached tree, under the cache lock; none when the
// drive has no cached scan (or the lock's holder failed). Paths without '\'
// come back as they are, and no lock is taken.
std::optional<std::vector<std::string>> cached_prune_forms(ScannerState& state, const DriveKey& key,
                                                           const std::vector<std::string>& paths);
// After a prune that removed something: the largest files and the category
// totals made again from the tree, and the drive's used and free bytes moved
// by the size on disk the root lost, but for `kept_on_drive` of it (blocks
// that other links outside the tree still hold).
void derive_after_prune(records::ScanResult& scan, uint64_t allocated_before, uint64_t kept_on_drive = 0);

}  // namespace quillvane::scanner
