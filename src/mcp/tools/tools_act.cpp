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
#include "mcp/tools/tool_views.hpp"
#include "mcp/tools/tools_internal.hpp"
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

// Every folder whose stored path, trailing '/' aside, is the key, in
// pre-order, the root included; only the folders on the key's way are
// entered, as the tree's paths follow it. Mostly one: a tree may hold two
// folders of one path (names made alike by their lossy reading).
std::vector<const records::FolderEntry*> folders_named(const records::FolderEntry& root, std::string_view key) {
  if (without_trailing_slashes(root.path()) == key) return {&root};
  std::vector<const records::FolderEntry*> out;
  records::walk_preorder(root, [&](const records::TreeNode& child) {
    const records::FolderEntry* sub = child.as_folder();
    if (!sub) return records::Walk::pass;
    const std::string_view k = without_trailing_slashes(sub->path());
    if (k == key) {
      out.push_back(sub);
      return records::Walk::pass;
    }
    const bool on_way = key.size() > k.size() && key.compare(0, k.size(), k) == 0 && key[k.size()] == '/';
    return on_way ? records::Walk::enter : records::Walk::pass;
  });
  return out;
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
  kept.insert(kept.begin(),
              FolderMarks{scan, &folder, folder.children.data(), folder.children.size(), std::move(marks)});
}

// The exact lookups of one call on a tree whose paths follow it. The paths
// wanted in one folder are looked for in a single pass over its children,
// so 200 paths in a folder of 100,000 read the folder once, not 200 times;
// a wide folder's marks are kept for the calls after. A path names the first
// folder so stored (trailing '/' aside) in pre-order, else the first file,
// as the path index answers. Valid while the cache lock is held and while
// the wanted paths' texts live.
class ExactLookup {
 public:
  void want(const std::shared_ptr<records::ScanResult>& scan, std::string_view path) {
    path = without_trailing_slashes(path);
    for (const records::FolderEntry* folder : parents_of(scan->root, path)) {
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
      const records::FolderEntry& entry = *folder;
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
    const records::TreeNode* file = nullptr;
    for (const records::FolderEntry* folder : parents_of(root, path)) {
      const auto in = wanted_.find(folder);
      if (in == wanted_.end()) continue;
      const auto hit = in->second.paths.find(path);
      if (hit == in->second.paths.end() || !hit->second) continue;
      if (hit->second->is_folder()) return hit->second;
      if (!file) file = hit->second;
    }
    return file;
  }

 private:
  struct Wanted {
    const std::shared_ptr<records::ScanResult>* scan = nullptr;
    std::unordered_map<std::string_view, const records::TreeNode*> paths;
  };

  // The first child so stored that is a folder, else the first file: only
  // a folder ends the look for its path.
  static void take(Wanted& wanted, const records::TreeNode& child, std::string_view stored, size_t& left) {
    const auto it = wanted.paths.find(stored);
    if (it == wanted.paths.end()) return;
    const records::TreeNode*& hit = it->second;
    if (hit && (hit->is_folder() || !child.is_folder())) return;
    hit = &child;
    if (child.is_folder()) --left;
  }

  // The folders the path's parent names, in pre-order; none for a path
  // without a parent.
  const std::vector<const records::FolderEntry*>& parents_of(const records::FolderEntry& root, std::string_view path) {
    static const std::vector<const records::FolderEntry*> kNone;
    const size_t cut = path.rfind('/');
    if (cut == std::string_view::npos) return kNone;
    const std::string key(without_trailing_slashes(path.substr(0, cut)));
    auto known = folders_.find(key);
    if (known == folders_.end()) known = folders_.emplace(key, folders_named(root, key)).first;
    return known->second;
  }

  std::unordered_map<std::string, std::vector<const records::FolderEntry*>> folders_;
  std::unordered_map<const records::FolderEntry*, Wanted> wanted_;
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

// The lookups of one call through the path index: per drive one index of
// the paths and one pass over the folders on their way (every node of a
// tree whose paths do not follow it). Case-blind, the second try for the
// paths the exact lookups missed, each name lower-cased once per call, not
// per path. The root itself is never an answer. Valid while the cache lock
// is held.
class TreeLookup {
 public:
  explicit TreeLookup(scanner::LetterCase letter_case) : case_(letter_case) {}

  void want(const records::FolderEntry& root, std::string_view path) {
    auto it = std::find_if(drives_.begin(), drives_.end(), [&](const Drive& d) { return d.root == &root; });
    if (it == drives_.end()) it = drives_.insert(drives_.end(), Drive{&root, {}, {}});
    it->paths.push_back(path);
  }

  void resolve() {
    for (Drive& d : drives_) {
      const scanner::PathIndex index(d.paths, case_);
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
  scanner::LetterCase case_;
  std::vector<Drive> drives_;
};

// One path of stage_for_deletion: its spellings, and what became of it.
struct Checked {
  std::vector<std::string> spellings;  // tried in turn (tool_path_spellings)
  std::string normalized;              // what the rules read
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

// Each spelling in turn, byte for byte (trailing '/' aside); letter case is
// ignored only where none names an entry, in the same order.
void look_up(const std::vector<Checked*>& checked, const scanner::ScanCache* cache, std::vector<FolderMarks>* kept) {
  ExactLookup exact;
  TreeLookup loose(scanner::LetterCase::exact);
  for (Checked* c : checked) {
    if (!c->root) continue;
    const auto* scan = scanned(*cache, c->normalized);
    for (const std::string& s : c->spellings)
      if (c->root->paths_follow_tree)
        exact.want(*scan, s);
      else
        loose.want(*c->root, s);
  }
  exact.resolve(kept);
  loose.resolve();
  TreeLookup blind(scanner::LetterCase::blind);
  bool missed = false;
  for (Checked* c : checked) {
    if (!c->root) continue;
    for (const std::string& s : c->spellings)
      if ((c->node = c->root->paths_follow_tree ? exact.find(*c->root, s) : loose.find(*c->root, s))) break;
    if (c->node) continue;
    missed = true;
    for (const std::string& s : c->spellings) blind.want(*c->root, s);
  }
  if (!missed) return;
  blind.resolve();
  for (Checked* c : checked) {
    if (!c->root || c->node) continue;
    for (const std::string& s : c->spellings)
      if ((c->node = blind.find(*c->root, s))) break;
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
    if (text::ascii_iequals(d.letter, key->text())) listed = true;
  if (!listed) return err("There is no drive " + key->text() + ": on this PC.");
  {
    auto slot = ctx.scanner->active_scan.lock();
    if (!slot.poisoned() && *slot) return err("A scan is already running. Wait for it, or call cancel_scan.");
  }
  std::string payload;
  json_text::append_string(payload, key->text());
  if (auto sent = ctx.app.emit(app::kMcpStartScanEvent, std::move(payload)); !sent) return std::move(sent).take_error();
  json result = json::object();
  result["requested"] = true;
  result["drive"] = key->text();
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
    checked[i].spellings = tool_path_spellings((*paths)[i]);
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
  // The first spelling the queue holds goes (a name may end in white space
  // or hold '\'); where it holds none, the normalised path, as the queue's
  // paths are written.
  std::vector<std::vector<std::string>> spellings(paths->size());
  std::vector<std::string> sent(paths->size());
  {
    std::unordered_set<std::string_view> wanted;
    for (size_t i = 0; i < paths->size(); ++i) {
      spellings[i] = tool_path_spellings((*paths)[i]);
      wanted.insert(spellings[i].begin(), spellings[i].end());
    }
    std::unordered_set<std::string_view> queued;
    {
      auto queue = ctx.mcp->queue.lock();
      if (!queue.poisoned())
        for (const QueueItem& item : *queue)
          if (const auto it = wanted.find(item.path); it != wanted.end()) queued.insert(*it);
    }
    for (size_t i = 0; i < paths->size(); ++i) {
      const auto held = std::find_if(spellings[i].begin(), spellings[i].end(),
                                     [&](const std::string& s) { return queued.count(s) > 0; });
      sent[i] = held != spellings[i].end() ? *held : normalize_tool_path((*paths)[i]);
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
