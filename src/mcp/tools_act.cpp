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
#include <unordered_set>

#include "app/events.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"
#include "mcp/tool_views.hpp"
#include "mcp/tools_internal.hpp"
#include "scanner/drives.hpp"
#include "scanner/path_index.hpp"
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
// what find_exact_entry finds; where the tree's paths do not follow it, a
// miss asks find_exact_entry itself. Valid while the cache lock is held and
// while the wanted paths' texts live.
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
        if (hit != in->second.paths.end() && (hit->second || root.paths_follow_tree)) return hit->second;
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

// The second try of one call, apart from letter case, for the paths the
// exact lookups missed: per drive one index of them and one pass over the
// folders on their way, each name lower-cased once per call, not per path.
// The root itself is never an answer. Valid while the cache lock is held.
class CaseBlindLookup {
 public:
  void want(const records::FolderEntry& root, std::string_view path) {
    auto it = std::find_if(drives_.begin(), drives_.end(), [&](const Drive& d) { return d.root == &root; });
    if (it == drives_.end()) it = drives_.insert(drives_.end(), Drive{&root, {}, {}});
    it->paths.push_back(path);
  }

  void resolve() {
    for (Drive& d : drives_) {
      const scanner::PathIndex index(d.paths, scanner::LetterCase::blind);
      d.found = scanner::find_nodes(*d.root, index);
    }
  }

  const records::TreeNode* find(const records::FolderEntry& root, std::string_view path) const {
    for (const Drive& d : drives_) {
      if (d.root != &root) continue;
      for (size_t i = 0; i < d.paths.size(); ++i)
        if (d.paths[i].data() == path.data() && d.paths[i].size() == path.size()) return d.found[i].node;
    }
    return nullptr;
  }

 private:
  struct Drive {
    const records::FolderEntry* root;
    std::vector<std::string_view> paths;
    std::vector<scanner::FoundNode> found;
  };
  std::vector<Drive> drives_;
};

// One path of stage_for_deletion: its spellings, and what became of it.
struct Checked {
  std::string given;       // trimmed, as the assistant wrote it
  std::string normalized;  // every '\' read as '/'
  const records::FolderEntry* root = nullptr;
  const records::TreeNode* node = nullptr;
  std::optional<StagedItem> item;
  std::string reason;
};

// The rules that read the path alone, with '/' separators: false, with the
// reason set, when one refuses it.
bool passes_rules(Checked& c) {
  const std::string& path = c.normalized;
  if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != ':') {
    c.reason = kNotFullPath;
  } else if (without_trailing_slashes(path).size() < 3) {
    c.reason = kWholeDrive;
  } else if (auto reason = protection_reason(path)) {
    c.reason = std::move(*reason);
  } else {
    return true;
  }
  return false;
}

// Under the cache lock (none when its holder failed): the root of the
// path's drive, or the reason it has none.
void find_drive(const scanner::ScanCache* cache, Checked& c) {
  if (!cache) {
    c.reason = kCacheUnavailable;
  } else if (!(c.root = scanned_root(*cache, c.normalized))) {
    c.reason = "drive " + std::string(1, text::ascii_upper(c.normalized[0])) + ": has not been scanned";
  }
}

// The path as given, byte for byte, then its '/' form; letter case is
// ignored only where neither names an entry, in the same order.
void look_up(const std::vector<Checked*>& checked, const scanner::ScanCache* cache, std::vector<FolderMarks>* kept) {
  ExactLookup exact;
  for (Checked* p : checked) {
    Checked& c = *p;
    if (!c.root) continue;
    const auto* scan = scanned(*cache, c.normalized);
    exact.want(*scan, c.given);
    if (c.given != c.normalized) exact.want(*scan, c.normalized);
  }
  exact.resolve(kept);
  CaseBlindLookup blind;
  bool missed = false;
  for (Checked* p : checked) {
    Checked& c = *p;
    if (!c.root) continue;
    c.node = exact.find(*c.root, c.given);
    if (!c.node && c.given != c.normalized) c.node = exact.find(*c.root, c.normalized);
    if (c.node) continue;
    missed = true;
    blind.want(*c.root, c.given);
    if (c.given != c.normalized) blind.want(*c.root, c.normalized);
  }
  if (!missed) return;
  blind.resolve();
  for (Checked* p : checked) {
    Checked& c = *p;
    if (!c.root || c.node) continue;
    c.node = blind.find(*c.root, c.given);
    if (!c.node && c.given != c.normalized) c.node = blind.find(*c.root, c.normalized);
  }
}

// After the lock: the entry the spelling matched is checked as stored too,
// as the rules read names case-sensitively where the file system does.
std::optional<StagedItem> staged_or_refused(Checked& c) {
  if (!c.reason.empty()) return std::nullopt;
  if (!c.item) {
    c.reason = kNotInScan;
    return std::nullopt;
  }
  if (c.item->path != c.normalized)
    if (auto reason = protection_reason(c.item->path)) {
      c.reason = std::move(*reason);
      return std::nullopt;
    }
  return std::move(c.item);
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
  if (auto sent = ctx.app.emit(app::kMcpStartScanEvent, std::move(payload)); !sent) return std::move(sent).take_error();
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
  std::vector<Checked> checked(paths->size());
  std::vector<Checked*> looked;
  for (size_t i = 0; i < paths->size(); ++i) {
    checked[i].given = std::string(text::trim((*paths)[i]));
    checked[i].normalized = normalize_tool_path((*paths)[i]);
    if (passes_rules(checked[i])) looked.push_back(&checked[i]);
  }
  if (!looked.empty()) {
    // The cache is held for the lookups and the copies of what they found.
    auto cache = ctx.scanner->scan_cache.lock();
    const scanner::ScanCache* scans = cache.poisoned() ? nullptr : &*cache;
    for (Checked* c : looked) find_drive(scans, *c);
    if (scans) {
      auto kept = ctx.mcp->folder_marks.lock();
      look_up(looked, scans, kept.poisoned() ? nullptr : &*kept);
    }
    for (Checked* c : looked)
      if (c->node) c->item = staged_item_of(*c->node);
  }
  for (size_t i = 0; i < paths->size(); ++i) {
    if (auto item = staged_or_refused(checked[i])) {
      staged_bytes = add_saturating(staged_bytes, item->size);
      staged.push_back(std::move(*item));
    } else {
      json r = json::object();
      r["path"] = (*paths)[i];
      r["reason"] = std::move(checked[i].reason);
      refused.push_back(std::move(r));
    }
  }
  if (!staged.empty()) {
    std::string payload;
    write_staged_items_json(staged, payload);
    if (auto sent = ctx.app.emit(app::kMcpStageEvent, std::move(payload)); !sent) return std::move(sent).take_error();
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
  // A path the queue holds as given (a name may hold '\') goes as it is;
  // any other in its '/' form, as the queue's paths are written.
  std::vector<std::string> sent(paths->size());
  {
    std::unordered_set<std::string_view> wanted;
    for (const std::string& p : *paths) wanted.insert(text::trim(p));
    std::unordered_set<std::string_view> queued;
    auto queue = ctx.mcp->queue.lock();
    if (!queue.poisoned())
      for (const QueueItem& item : *queue)
        if (wanted.count(item.path)) queued.insert(item.path);
    for (size_t i = 0; i < paths->size(); ++i) {
      const std::string_view given = text::trim((*paths)[i]);
      sent[i] = queued.count(given) ? std::string(given) : normalize_tool_path(given);
    }
  }
  std::string payload = "[";
  for (size_t i = 0; i < sent.size(); ++i) {
    if (i) payload.push_back(',');
    json_text::append_string(payload, sent[i]);
  }
  payload.push_back(']');
  if (auto sent = ctx.app.emit(app::kMcpUnstageEvent, std::move(payload)); !sent) return std::move(sent).take_error();
  json result = json::object();
  result["unstageRequested"] = static_cast<uint64_t>(paths->size());
  return result;
}

}  // namespace quillvane::mcp::tools
