#include "scanner/search.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <queue>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "base/text.hpp"
#include "scanner/path_index.hpp"

namespace quillvane::scanner {

using records::category_from_name;
using records::FileCategory;
using records::FileEntry;
using records::FolderEntry;
using records::ScanResult;
using records::TreeNode;

std::vector<std::string> normalize_extensions(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const std::string& e : extensions) {
    std::string_view s = text::trim(e);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    if (s.empty()) continue;
    out.push_back(text::ascii_lower(s));
  }
  return out;
}

std::vector<const FolderEntry*> find_search_folders(const FolderEntry& root, const std::vector<std::string>& folders,
                                                    Spellings spellings) {
  // The folders as given, in one pass; where a text names nothing, its
  // further spellings stand in, in turn, each turn one more pass. A found
  // folder's stored path equals its spelling byte for byte.
  std::vector<std::string_view> texts(folders.begin(), folders.end());
  std::optional<PathIndex> listed(std::in_place, texts);
  std::vector<FoundNode> found = find_folders(root, *listed, texts);
  std::vector<std::vector<std::string>> further(folders.size());
  bool respelled = false;
  for (size_t k = 0;; ++k) {
    std::vector<size_t> again;
    std::vector<std::string_view> respelt;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (found[i]) continue;
      if (k == 0) further[i] = spellings(folders[i]);
      if (k >= further[i].size()) continue;
      texts[i] = further[i][k];
      again.push_back(i);
      respelt.push_back(texts[i]);
    }
    if (again.empty()) break;
    respelled = true;
    const std::vector<FoundNode> more = find_folders(root, PathIndex(respelt), respelt);
    for (size_t j = 0; j < again.size(); ++j) found[again[j]] = more[j];
  }
  if (respelled) {
    listed.emplace(texts);
    for (FoundNode& f : found)
      if (f) f.inside_given = listed->covering_ancestor(f.path()).has_value();
  }
  // A folder inside another listed one, or listed before, adds nothing.
  std::vector<const FolderEntry*> out;
  for (size_t i = 0; i < texts.size(); ++i)
    if (found[i] && !found[i].inside_given && listed->first_of(i) == i) out.push_back(found[i].folder);
  return out;
}

namespace {
enum class Mode { Name, ExtensionList, NameAndExtension, SingleExtension };

// Finds an already lower-cased ASCII needle in an ASCII name without copying it: the search
// runs once per name of the drive, so an allocation per name is most of its time.
bool ascii_contains_lowered(std::string_view name, std::string_view needle) {
  if (needle.size() > name.size()) return false;
  const char first = needle.front();
  const char first_upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const size_t last = name.size() - needle.size();
  for (size_t i = 0; i <= last; ++i) {
    if (name[i] != first && name[i] != first_upper) continue;
    size_t k = 1;
    while (k < needle.size() && text::ascii_lower(name[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// Lower-cases names for the search; ASCII names take the fast path.
bool name_contains(std::string_view name, std::string_view needle, bool needle_ascii, std::string& scratch) {
  if (text::is_ascii(name)) {
    // A non-ASCII needle cannot lie in an ASCII name.
    return needle_ascii && ascii_contains_lowered(name, needle);
  }
  scratch = text::to_lower(name);
  return scratch.find(needle) != std::string::npos;
}

bool extension_in(const FileEntry& f, const std::vector<std::string>& exts) {
  const auto e = f.extension();
  if (!e) return false;
  for (const std::string& x : exts)
    if (text::ascii_iequals(*e, x)) return true;
  return false;
}

struct Matcher {
  Mode mode = Mode::Name;
  std::string needle;
  bool needle_ascii = true;
  std::vector<std::string> exts;
  std::string single;

  bool file_hit(const FileEntry& f, std::string& scratch) const {
    switch (mode) {
      case Mode::Name:
        return name_contains(f.name(), needle, needle_ascii, scratch);
      case Mode::ExtensionList:
        return extension_in(f, exts);
      case Mode::NameAndExtension:
        return extension_in(f, exts) && name_contains(f.name(), needle, needle_ascii, scratch);
      case Mode::SingleExtension: {
        const auto e = f.extension();
        return e && text::ascii_iequals(*e, single);
      }
    }
    return false;
  }
  bool folder_hit(const FolderEntry& f, std::string& scratch) const {
    return mode == Mode::Name && name_contains(f.name(), needle, needle_ascii, scratch);
  }
};

// The children that matched, in walk order; copied only once they are answered.
using Hits = std::vector<const TreeNode*>;

// A stretch of the walk: children [begin, end) of a folder, or its whole subtree.
struct Segment {
  const FolderEntry* folder;
  size_t begin = 0, end = 0;
  bool whole = false;
};

// Entries below a folder by its stored totals; only the split depends on them.
uint64_t entries_below(const FolderEntry& f) {
  const uint64_t n = f.file_count + f.subfolder_count;
  return n < f.file_count ? UINT64_MAX : n;
}

// Tests children [begin, end) of a folder, pushing its subfolders when a
// stack is given. False once the hits reach the limit.
bool test_children(const FolderEntry& folder, size_t begin, size_t end, const Matcher& m, uint64_t limit, Hits& hits,
                   std::vector<const FolderEntry*>* stack, std::string& scratch) {
  for (size_t i = begin; i < end; ++i) {
    if (hits.size() >= limit) return false;
    const TreeNode& child = folder.children[i];
    if (const FileEntry* f = child.as_file()) {
      if (m.file_hit(*f, scratch)) hits.push_back(&child);
    } else {
      const FolderEntry& sub = child.folder();
      if (m.folder_hit(sub, scratch)) hits.push_back(&child);
      if (stack) stack->push_back(&sub);
    }
  }
  return true;
}

// Runs segments in order into one unit's hits, until the limit or until
// `stop` says the unit's hits are no longer needed.
template <class Stop>
void run_segments(const Segment* first, const Segment* last, const Matcher& m, uint64_t limit, Hits& hits,
                  std::string& scratch, Stop stop) {
  std::vector<const FolderEntry*> stack;
  for (const Segment* s = first; s != last; ++s) {
    if (stop()) return;
    if (!s->whole) {
      if (!test_children(*s->folder, s->begin, s->end, m, limit, hits, nullptr, scratch)) return;
      continue;
    }
    stack.assign(1, s->folder);
    while (!stack.empty()) {
      const FolderEntry* folder = stack.back();
      stack.pop_back();
      if (!test_children(*folder, 0, folder->children.size(), m, limit, hits, &stack, scratch) || stop()) return;
    }
  }
}

// A unit of work: segments [first, last) of the plan.
struct Unit {
  size_t first, last;
};

// The rest of the walk cut into units, in its order: a folder's children in
// stored order, then its subfolders' subtrees last first (an explicit stack).
// A subtree no larger than the unit being filled stays whole; a larger one
// gives its own children in slices and is split further. Units grow from
// `first` entries, doubling every `workers` units, to `most`: a query that
// meets its limit soon waits only for small units.
class Planner {
 public:
  Planner(uint64_t first, uint64_t most, size_t workers) : first_(first), most_(most), workers_(workers) {}

  void add_children(const FolderEntry& folder, size_t begin, size_t end) {
    while (begin < end) {
      const size_t slice = static_cast<size_t>(std::min<uint64_t>(end - begin, target()));
      add({&folder, begin, begin + slice}, slice);
      begin += slice;
    }
  }

  void add_walk(std::vector<const FolderEntry*> stack) {
    while (!stack.empty()) {
      const FolderEntry* folder = stack.back();
      stack.pop_back();
      if (const uint64_t n = entries_below(*folder); n <= target()) {
        add({folder, 0, 0, true}, n);
        continue;
      }
      add_children(*folder, 0, folder->children.size());
      for (const TreeNode& child : folder->children)
        if (const FolderEntry* sub = child.as_folder()) stack.push_back(sub);
    }
  }

  // The units, the last one closed.
  std::vector<Unit> units() {
    if (open_ < segments.size()) units_.push_back({open_, segments.size()});
    open_ = segments.size();
    return units_;
  }

  std::vector<Segment> segments;

 private:
  uint64_t target() const { return std::min(most_, first_ << std::min<size_t>(units_.size() / workers_, 16)); }
  void add(const Segment& s, uint64_t entries) {
    segments.push_back(s);
    held_ += std::min(entries, most_);
    if (held_ >= target()) {
      units_.push_back({open_, segments.size()});
      open_ = segments.size();
      held_ = 0;
    }
  }

  uint64_t first_, most_;
  size_t workers_;
  std::vector<Unit> units_;
  size_t open_ = 0;
  uint64_t held_ = 0;
};

// The walk's first entries are tested on the calling thread: a query that
// meets its limit early, or a small tree, never wakes the pool.
constexpr uint64_t kInlineEntries = 8192;
constexpr uint64_t kMinUnitEntries = 2048;
constexpr uint64_t kMaxUnitEntries = 32768;

// The hits of the walk from `roots`, in its order, cut at `limit`: first
// what the calling thread found, then one list per unit of the rest. The
// rest runs as units on the work pool, taken in order by whichever thread is
// free; once the finished units at the front hold `limit` hits, later units
// stop.
std::vector<Hits> search_units(const std::vector<const FolderEntry*>& roots, const Matcher& m, uint64_t limit) {
  const auto workers = static_cast<size_t>(std::max(1, oneapi::tbb::this_task_arena::max_concurrency()));
  std::vector<Hits> hits(1);
  std::string scratch;
  std::vector<const FolderEntry*> stack = roots;
  const FolderEntry* folder = nullptr;  // its children from `at` on are not tested yet
  size_t at = 0;
  uint64_t tested = 0;
  // Walks on until `budget` entries are tested; false once the limit is met.
  const auto walk_until = [&](uint64_t budget) {
    while (tested < budget) {
      if (!folder) {
        if (stack.empty()) return true;
        folder = stack.back();
        stack.pop_back();
        at = 0;
      }
      const size_t n = folder->children.size();
      const size_t k = at + static_cast<size_t>(std::min<uint64_t>(n - at, budget - tested));
      if (!test_children(*folder, at, k, m, limit, hits[0], &stack, scratch)) return false;
      tested += k - at;
      at = k;
      if (at == n) folder = nullptr;
    }
    return true;
  };
  const auto finished = [&] { return hits[0].size() >= limit || (!folder && stack.empty()); };
  if (!walk_until(workers == 1 ? UINT64_MAX : kInlineEntries) || finished()) return hits;
  // Half the limit found already: the rest probably comes as soon again.
  if (2 * hits[0].size() >= limit && (!walk_until(2 * kInlineEntries) || finished())) return hits;

  uint64_t total = 0;
  for (const FolderEntry* r : roots) {
    const uint64_t e = entries_below(*r);
    total = total + e < total ? UINT64_MAX : total + e;
  }
  Planner plan(kMinUnitEntries, std::clamp<uint64_t>(total / (workers * 16), kMinUnitEntries, kMaxUnitEntries),
               workers);
  if (folder) {
    // The rest of its children come next, then all its subfolders' subtrees.
    plan.add_children(*folder, at, folder->children.size());
    for (size_t i = at; i < folder->children.size(); ++i)
      if (const FolderEntry* sub = folder->children[i].as_folder()) stack.push_back(sub);
  }
  plan.add_walk(std::move(stack));
  const std::vector<Unit> units = plan.units();
  const std::vector<Segment>& segments = plan.segments;
  hits.resize(1 + units.size());  // unit u's hits at u + 1

  std::atomic<size_t> next{0};
  std::atomic<size_t> needed{units.size()};  // units at or after this index are not needed
  std::mutex front_mutex;
  std::vector<char> done(units.size(), 0);
  size_t front = 0;  // units before it are done
  uint64_t front_hits = hits[0].size();
  const auto finish = [&](size_t u) {
    std::lock_guard lock(front_mutex);
    done[u] = 1;
    if (needed.load(std::memory_order_relaxed) < units.size()) return;
    while (front < units.size() && done[front]) {
      front_hits += hits[front + 1].size();
      ++front;
      if (front_hits >= limit) {
        needed.store(front, std::memory_order_relaxed);
        return;
      }
    }
  };
  const auto drain = [&](size_t) {
    std::string unit_scratch;
    for (size_t u; (u = next.fetch_add(1, std::memory_order_relaxed)) < units.size();) {
      if (u >= needed.load(std::memory_order_relaxed)) break;
      const Segment* base = segments.data();
      run_segments(base + units[u].first, base + units[u].last, m, limit, hits[u + 1], unit_scratch,
                   [&] { return u >= needed.load(std::memory_order_relaxed); });
      finish(u);
    }
  };
  // Isolated: while it waits, the calling thread (which holds the cache lock)
  // takes no other work of the pool.
  oneapi::tbb::this_task_arena::isolate([&] {
    oneapi::tbb::parallel_for(size_t{0}, std::min(workers, units.size()), drain, oneapi::tbb::simple_partitioner());
  });
  hits.resize(1 + needed.load());
  return hits;
}
}  // namespace

Result<std::vector<TreeNode>> search_scan_blocking(ScannerState& state, const DriveKey& key, std::string_view query,
                                                   const std::vector<std::string>& extensions,
                                                   const std::vector<std::string>& folders, uint64_t limit,
                                                   Spellings spellings) {
  return with_cached_scan(state, key,
                          [&](const std::string&, std::shared_ptr<ScanResult>& scan) -> Result<std::vector<TreeNode>> {
                            const FolderEntry& root = scan->root;

                            Matcher m;
                            m.exts = normalize_extensions(extensions);
                            m.needle = text::to_lower(text::trim(query));
                            std::vector<TreeNode> out;
                            if (m.needle.empty() && m.exts.empty()) return out;
                            if (m.needle.empty())
                              m.mode = Mode::ExtensionList;
                            else if (!m.exts.empty())
                              m.mode = Mode::NameAndExtension;
                            else if (m.needle.front() == '.') {
                              m.mode = Mode::SingleExtension;
                              m.single = m.needle.substr(1);
                            }
                            m.needle_ascii = text::is_ascii(m.needle);

                            std::vector<const FolderEntry*> roots;
                            if (folders.empty()) {
                              roots.push_back(&root);
                            } else {
                              roots = find_search_folders(root, folders, spellings);
                              if (roots.empty()) return out;
                            }
                            if (limit == 0) return out;

                            const std::vector<Hits> units = search_units(roots, m, limit);
                            size_t found = 0;
                            for (const Hits& h : units) found += h.size();
                            out.reserve(static_cast<size_t>(std::min<uint64_t>(found, limit)));
                            for (const Hits& h : units)
                              for (const TreeNode* n : h) {
                                if (out.size() >= limit) return out;
                                if (const FileEntry* f = n->as_file())
                                  out.emplace_back(*f);
                                else
                                  out.emplace_back(folder_to_depth(n->folder(), 0));
                              }
                            return out;
                          });
}

Result<std::vector<TreeNode>> search_scan_blocking(ScannerState& state, std::string_view drive_letter,
                                                   std::string_view query, const std::vector<std::string>& extensions,
                                                   const std::vector<std::string>& folders, uint64_t limit,
                                                   Spellings spellings) {
  return with_drive_key(drive_letter, [&](const DriveKey& key) {
    return search_scan_blocking(state, key, query, extensions, folders, limit, spellings);
  });
}

void sort_file_entries(std::vector<FileEntry>& files, bool by_allocated) {
  std::stable_sort(files.begin(), files.end(), [by_allocated](const FileEntry& a, const FileEntry& b) {
    return by_allocated ? a.allocated_size > b.allocated_size : a.size > b.size;
  });
}

namespace {
Result<std::vector<FileEntry>> largest(ScannerState& state, const std::string& key, uint64_t limit, bool by_allocated,
                                       std::optional<FileCategory> category) {
  return with_cached_key(state, key,
                         [&](const std::string&, std::shared_ptr<ScanResult>& scan) -> Result<std::vector<FileEntry>> {
                           std::vector<FileEntry> out;
                           if (limit == 0) return out;

                           struct Held {
                             uint64_t key;
                             const FileEntry* file;
                           };
                           // Smallest on top; only pointers are held until the end, so nothing is
                           // copied but what is answered.
                           auto greater = [](const Held& a, const Held& b) { return a.key > b.key; };
                           std::priority_queue<Held, std::vector<Held>, decltype(greater)> heap(greater);
                           std::vector<const FolderEntry*> stack{&scan->root};
                           while (!stack.empty()) {
                             const FolderEntry* folder = stack.back();
                             stack.pop_back();
                             for (const TreeNode& child : folder->children) {
                               if (const FileEntry* f = child.as_file()) {
                                 if (category && f->category != *category) continue;
                                 const uint64_t k = by_allocated ? f->allocated_size : f->size;
                                 if (heap.size() < limit) {
                                   heap.push({k, f});
                                 } else if (k > heap.top().key) {
                                   heap.pop();
                                   heap.push({k, f});
                                 }
                               } else {
                                 stack.push_back(&child.folder());
                               }
                             }
                           }
                           out.reserve(heap.size());
                           while (!heap.empty()) {
                             out.push_back(*heap.top().file);
                             heap.pop();
                           }
                           std::reverse(out.begin(), out.end());
                           sort_file_entries(out, by_allocated);
                           return out;
                         });
}
}  // namespace

Result<std::vector<FileEntry>> list_largest_files_blocking(ScannerState& state, const DriveKey& key, uint64_t limit,
                                                           bool by_allocated) {
  return largest(state, key.text(), limit, by_allocated, std::nullopt);
}

Result<std::vector<FileEntry>> list_largest_files_blocking(ScannerState& state, std::string_view drive_letter,
                                                           uint64_t limit, bool by_allocated) {
  return with_drive_key(
      drive_letter, [&](const DriveKey& key) { return list_largest_files_blocking(state, key, limit, by_allocated); });
}

Result<std::vector<FileEntry>> list_category_files_blocking(ScannerState& state, const DriveKey& key,
                                                            std::string_view category, uint64_t limit,
                                                            bool by_allocated) {
  const auto cat = category_from_name(category);
  if (!cat) return err("Unknown file category: " + std::string(category));
  return largest(state, key.text(), limit, by_allocated, cat);
}

Result<std::vector<FileEntry>> list_category_files_blocking(ScannerState& state, std::string_view drive_letter,
                                                            std::string_view category, uint64_t limit,
                                                            bool by_allocated) {
  return with_drive_key(drive_letter, [&](const DriveKey& key) {
    return list_category_files_blocking(state, key, category, limit, by_allocated);
  });
}

}  // namespace quillvane::scanner
