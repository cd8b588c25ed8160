// The tools that act: they ask the page (through events) to scan a drive or
// to change its deletion queue, or set the running scan's cancel flag. None
// deletes anything, and none holds a lock while it sends an event.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/json_text.hpp"
#include "base/text.hpp"
#include "mcp/tools/tool_views.hpp"
#include "mcp/tools/tools_internal.hpp"
#include "scanner/drives.hpp"
#include "scanner/scan_run.hpp"
#include "system/locations.hpp"

namespace quillvane::mcp::tools {
namespace {

constexpr std::string_view kNotFullPath = "not a full path like C:/folder/file";
constexpr std::string_view kWholeDrive = "a whole drive cannot be staged";
constexpr std::string_view kProtected = "protected Windows location; AI may not stage it";
constexpr std::string_view kNotInScan = "not found in the scan";
constexpr std::string_view kAiMayNot = "; AI may not stage it";
constexpr std::string_view kStageNote =
    "Nothing has been deleted. The user must review the queue in Quillvane and type a confirmation phrase to delete.";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// The protection rules on one spelling of a path; the refusal reason, if any.
std::optional<std::string> protection_reason(std::string_view path) {
  if (system::is_protected_location(path)) return std::string(kProtected);
  if (auto reason = system::classify_system_folder(path)) return std::string(*reason) + std::string(kAiMayNot);
  return std::nullopt;
}

// The entry whose stored path is the path byte for byte (trailing '/'
// aside), reached through the folders whose stored path is a byte prefix of
// it. On a case-sensitive file system two entries can differ only in case:
// the one the assistant spelled exactly wins.
const records::TreeNode* find_exact_entry(const records::FolderEntry& root, std::string_view path) {
  path = without_trailing_slashes(path);
  const std::vector<records::TreeNode>* list = &root.children;
  for (;;) {
    const records::TreeNode* into = nullptr;
    for (const records::TreeNode& child : *list) {
      const std::string_view stored = without_trailing_slashes(child.path());
      if (stored == path) return &child;
      if (child.is_folder() && path.size() > stored.size() && path.substr(0, stored.size()) == stored &&
          path[stored.size()] == '/') {
        into = &child;
        break;
      }
    }
    if (!into) return nullptr;
    list = &into->folder().children;
  }
}

// The first entry, in stored order, equal to the path apart from letter case
// and trailing '/'; the search descends into the first folder that contains
// the path and never returns to its siblings.
const records::TreeNode* find_entry_ignoring_case(const records::FolderEntry& root, std::string_view path) {
  const std::vector<records::TreeNode>* list = &root.children;
  for (;;) {
    const records::TreeNode* into = nullptr;
    for (const records::TreeNode& child : *list) {
      if (scanner::path_is_within(child.path(), path) && scanner::path_is_within(path, child.path())) return &child;
      if (child.is_folder() && scanner::path_is_within(path, child.path())) {
        into = &child;
        break;
      }
    }
    if (!into) return nullptr;
    list = &into->folder().children;
  }
}

StagedItem staged_item_of(const records::TreeNode& node) {
  return {std::string(node.path()), std::string(node.name()), node.node_size(), node.is_folder()};
}

// The last 8 bytes of a text (all of a shorter one) as a number.
uint64_t tail_word(std::string_view s) {
  uint64_t w = 0;
  const size_t n = std::min<size_t>(8, s.size());
  if (n) std::memcpy(&w, s.data() + s.size() - n, n);
  return w;
}

// Texts that may be equal, by their length and last bytes: a child whose
// mark is not among the wanted paths' is passed over without hashing its
// whole path. In a folder of 100,000 that hashing was most of a call.
class TailMarks {
 public:
  static uint16_t mark(std::string_view s) {
    return static_cast<uint16_t>(((tail_word(s) ^ (s.size() * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull) >> 48);
  }
  void add(uint16_t m) { bits_[m / 64] |= uint64_t{1} << (m % 64); }
  bool has(uint16_t m) const { return (bits_[m / 64] >> (m % 64)) & 1; }

 private:
  std::array<uint64_t, 65536 / 64> bits_{};
};

// Folders with fewer children are not worth keeping marks of.
constexpr size_t kMarkedChildren = 1024;
constexpr size_t kMarkedFolders = 4;

// The kept marks of the folder as it is now, moved to the front; none when
// none fit. Drops those of scans gone and those of the folder as it was.
const FolderMarks* kept_marks(std::vector<FolderMarks>& kept, const std::shared_ptr<records::ScanResult>& scan,
                              const records::FolderEntry& folder) {
  auto fits = [&](const FolderMarks& m) {
    return !m.scan.owner_before(scan) && !scan.owner_before(m.scan) && m.folder == &folder &&
           m.first == folder.children.data() && m.count == folder.children.size();
  };
  std::erase_if(kept, [&](const FolderMarks& m) { return m.scan.expired() || (m.folder == &folder && !fits(m)); });
  const auto it = std::find_if(kept.begin(), kept.end(), fits);
  if (it == kept.end()) return nullptr;
  std::rotate(kept.begin(), it, it + 1);
  return &kept.front();
}

void keep_marks(std::vector<FolderMarks>& kept, const std::shared_ptr<records::ScanResult>& scan,
                const records::FolderEntry& folder, std::vector<uint16_t> marks) {
  if (kept.size() >= kMarkedFolders) kept.resize(kMarkedFolders - 1);
  kept.insert(kept.begin(), FolderMarks{scan, &folder, folder.children.data(), folder.children.size(), std::move(marks)});
}

// The exact lookups of one call. The paths wanted in one folder are looked
// for in a single pass over its children (the first in stored order
// winning), so 200 paths in a folder of 100,000 read the folder once, not
// 200 times; a wide folder's marks are kept for the calls after. It finds
// what find_exact_entry finds; a miss asks find_exact_entry itself. Valid
// while the cache lock is held and while the wanted paths' texts live.
class ExactLookup {
 public:
  void want(const std::shared_ptr<records::ScanResult>& scan, std::string_view path) {
    path = without_trailing_slashes(path);
    if (const records::TreeNode* folder = folder_of(scan->root, path)) {
      Wanted& in = wanted_[folder];
      in.scan = &scan;
      in.paths.try_emplace(path, nullptr);
    }
  }

  // One pass over each folder a wanted path lies in; `kept` (none when its
  // lock's holder failed) has the marks of wide folders.
  void resolve(std::vector<FolderMarks>* kept) {
    for (auto& [folder, wanted] : wanted_) {
      TailMarks marks;
      for (const auto& [path, node] : wanted.paths) marks.add(TailMarks::mark(path));
      const records::FolderEntry& entry = folder->folder();
      const std::vector<records::TreeNode>& children = entry.children;
      const bool wide = kept && children.size() >= kMarkedChildren;
      if (const FolderMarks* known = wide ? kept_marks(*kept, *wanted.scan, entry) : nullptr) {
        size_t left = wanted.paths.size();
        for (size_t i = 0; i < children.size() && left; ++i)
          if (marks.has(known->marks[i])) take(wanted, children[i], without_trailing_slashes(children[i].path()), left);
        continue;
      }
      std::vector<uint16_t> made;
      if (wide) made.reserve(children.size());
      size_t left = wanted.paths.size();
      // A few paths read ahead of their test, and their last bytes asked
      // for: each is a read from memory of its own, and in a row they
      // overlap instead of waiting in turn. Marks being made, every child
      // is read.
      std::array<std::string_view, 32> ahead;
      for (size_t from = 0; from < children.size() && (left || wide); from += ahead.size()) {
        const size_t n = std::min(ahead.size(), children.size() - from);
        for (size_t i = 0; i < n; ++i) {
          ahead[i] = children[from + i].path();
          if (!ahead[i].empty()) __builtin_prefetch(&ahead[i].back());
        }
        for (size_t i = 0; i < n; ++i) {
          const std::string_view stored = without_trailing_slashes(ahead[i]);
          const uint16_t m = TailMarks::mark(stored);
          if (wide) made.push_back(m);
          if (left && marks.has(m)) take(wanted, children[from + i], stored, left);
        }
      }
      if (wide) keep_marks(*kept, *wanted.scan, entry, std::move(made));
    }
  }

  const records::TreeNode* find(const records::FolderEntry& root, std::string_view path) {
    path = without_trailing_slashes(path);
    if (const records::TreeNode* folder = folder_of(root, path)) {
      const auto in = wanted_.find(folder);
      if (in != wanted_.end()) {
        const auto hit = in->second.paths.find(path);
        if (hit != in->second.paths.end() && hit->second) return hit->second;
      }
    }
    return find_exact_entry(root, path);
  }

 private:
  struct Wanted {
    const std::shared_ptr<records::ScanResult>* scan = nullptr;
    std::unordered_map<std::string_view, const records::TreeNode*> paths;
  };

  // The child for its wanted path when it is one and the first so stored.
  static void take(Wanted& wanted, const records::TreeNode& child, std::string_view stored, size_t& left) {
    const auto it = wanted.paths.find(stored);
    if (it == wanted.paths.end() || it->second) return;
    it->second = &child;
    --left;
  }

  // The folder entry the path's parent names; none for a drive's top level.
  const records::TreeNode* folder_of(const records::FolderEntry& root, std::string_view path) {
    const size_t cut = path.rfind('/');
    if (cut == std::string_view::npos || cut <= 2) return nullptr;
    const std::string key(path.substr(0, cut));
    const auto known = folders_.find(key);
    if (known != folders_.end()) return known->second;
    const records::TreeNode* node = find_exact_entry(root, key);
    if (node && !node->is_folder()) node = nullptr;
    folders_.emplace(key, node);
    return node;
  }

  std::unordered_map<std::string, const records::TreeNode*> folders_;
  std::unordered_map<const records::TreeNode*, Wanted> wanted_;
};

// The drive's cache entry of a full path's letter; none when it has none.
const std::shared_ptr<records::ScanResult>* scanned(const scanner::ScanCache& cache, std::string_view path) {
  if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != ':') return nullptr;
  const auto it = cache.find(std::string(1, text::ascii_upper(path[0])));
  return it == cache.end() || !it->second ? nullptr : &it->second;
}

// The drive's scan of a full path's letter; none when it has none.
const records::FolderEntry* scanned_root(const scanner::ScanCache& cache, std::string_view path) {
  const auto* scan = scanned(cache, path);
  return scan ? &(*scan)->root : nullptr;
}

// One path of stage_for_deletion: the item, or the reason it is refused.
struct Checked {
  std::optional<StagedItem> item;
  std::string reason;
};

// `cache` is none when its lock's holder failed.
Checked check_path(const scanner::ScanCache* cache, ExactLookup& lookup, const std::string& path) {
  if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != ':') return {std::nullopt, std::string(kNotFullPath)};
  if (without_trailing_slashes(path).size() < 3) return {std::nullopt, std::string(kWholeDrive)};
  if (auto reason = protection_reason(path)) return {std::nullopt, std::move(*reason)};

  std::optional<StagedItem> item;
  {
    if (!cache) return {std::nullopt, std::string(kCacheUnavailable)};
    const records::FolderEntry* root = scanned_root(*cache, path);
    if (!root) return {std::nullopt, "drive " + std::string(1, text::ascii_upper(path[0])) + ": has not been scanned"};
    const records::TreeNode* node = lookup.find(*root, path);
    if (!node) node = find_entry_ignoring_case(*root, path);
    if (!node) return {std::nullopt, std::string(kNotInScan)};
    item = staged_item_of(*node);
  }
  // The rules read names case-sensitively where the file system does: the
  // entry the spelling matched is checked as stored, too.
  if (item->path != path)
    if (auto reason = protection_reason(item->path)) return {std::nullopt, std::move(*reason)};
  return {std::move(item), {}};
}

Result<std::vector<std::string>> tool_paths(const json& args) {
  const json* v = base::json_member(args, "paths");
  std::vector<std::string> paths = v ? collect_string_args(*v) : std::vector<std::string>{};
  if (paths.empty()) return err("Give at least one path.");
  if (paths.size() > kMaxToolPaths) return err("At most " + std::to_string(kMaxToolPaths) + " paths per call.");
  return paths;
}

uint64_t add_saturating(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

ToolResult start_scan(const ToolContext& ctx, const json& args) {
  auto drive = required_string_arg(args, "drive");
  if (!drive) return std::move(drive).take_error();
  auto key = scanner::parse_drive_letter(*drive);
  if (!key) return std::move(key).take_error();
  bool listed = false;
  for (const records::DriveInfo& d : scanner::list_drives_blocking(false))
    if (text::ascii_iequals(d.letter, *key)) listed = true;
  if (!listed) return err("There is no drive " + *key + ": on this PC.");
  {
    auto slot = ctx.scanner->active_scan.lock();
    if (!slot.poisoned() && *slot) return err("A scan is already running. Wait for it, or call cancel_scan.");
  }
  std::string payload;
  json_text::append_string(payload, *key);
  if (auto sent = ctx.app.emit("mcp-start-scan", std::move(payload)); !sent) return std::move(sent).take_error();
  json result = json::object();
  result["requested"] = true;
  result["drive"] = *key;
  result["next"] = "Poll get_status until scanInProgress is false.";
  return result;
}

ToolResult cancel_scan(const ToolContext& ctx, const json&) {
  scanner::cancel_scan(*ctx.scanner);
  json result = json::object();
  result["cancelRequested"] = true;
  return result;
}

ToolResult stage_for_deletion(const ToolContext& ctx, const json& args) {
  auto paths = tool_paths(args);
  if (!paths) return std::move(paths).take_error();
  std::vector<StagedItem> staged;
  uint64_t staged_bytes = 0;
  json refused = json::array();
  {
    // One hold of the cache for the whole call: the lookups point into its
    // trees.
    auto cache = ctx.scanner->scan_cache.lock();
    const scanner::ScanCache* scans = cache.poisoned() ? nullptr : &*cache;
    std::vector<std::string> normalized;
    normalized.reserve(paths->size());
    for (const std::string& given : *paths) normalized.push_back(normalize_tool_path(given));
    ExactLookup lookup;
    if (scans) {
      for (const std::string& path : normalized)
        if (const auto* scan = scanned(*scans, path)) lookup.want(*scan, path);
      auto kept = ctx.mcp->folder_marks.lock();
      lookup.resolve(kept.poisoned() ? nullptr : &*kept);
    }
    for (size_t i = 0; i < paths->size(); ++i) {
      const std::string& given = (*paths)[i];
      Checked c = check_path(scans, lookup, normalized[i]);
      if (c.item) {
        staged_bytes = add_saturating(staged_bytes, c.item->size);
        staged.push_back(std::move(*c.item));
      } else {
        json r = json::object();
        r["path"] = given;
        r["reason"] = std::move(c.reason);
        refused.push_back(std::move(r));
      }
    }
  }
  if (!staged.empty()) {
    std::string payload;
    write_staged_items_json(staged, payload);
    if (auto sent = ctx.app.emit("mcp-stage", std::move(payload)); !sent) return std::move(sent).take_error();
  }
  json result = json::object();
  result["staged"] = static_cast<uint64_t>(staged.size());
  result["stagedBytes"] = staged_bytes;
  result["refused"] = std::move(refused);
  result["note"] = std::string(kStageNote);
  return result;
}

ToolResult unstage(const ToolContext& ctx, const json& args) {
  auto paths = tool_paths(args);
  if (!paths) return std::move(paths).take_error();
  std::string payload = "[";
  for (size_t i = 0; i < paths->size(); ++i) {
    if (i) payload.push_back(',');
    json_text::append_string(payload, normalize_tool_path((*paths)[i]));
  }
  payload.push_back(']');
  if (auto sent = ctx.app.emit("mcp-unstage", std::move(payload)); !sent) return std::move(sent).take_error();
  json result = json::object();
  result["unstageRequested"] = static_cast<uint64_t>(paths->size());
  return result;
}

}  // namespace quillvane::mcp::tools
