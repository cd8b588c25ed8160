#include "scanner/search.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <queue>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "base/text.hpp"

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

std::vector<const FolderEntry*> find_search_folders(const FolderEntry& root, const std::vector<std::string>& folders) {
  std::vector<const FolderEntry*> out;
  for (size_t i = 0; i < folders.size(); ++i) {
    bool drop = false;
    for (size_t j = 0; j < folders.size() && !drop; ++j) {
      if (i == j) continue;
      const bool inside = path_is_within(folders[i], folders[j]);
      const bool contains = path_is_within(folders[j], folders[i]);
      if (inside && !contains) drop = true;          // strictly inside another
      if (inside && contains && j < i) drop = true;  // equivalent to an earlier one
    }
    if (drop) continue;
    if (const FolderEntry* f = find_folder(root, folders[i])) out.push_back(f);
  }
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

uint64_t segment_entries(const Segment& s) { return s.whole ? entries_below(*s.folder) : s.end - s.begin; }

// The walk's order: a folder's children in stored order, then its subfolders'
// subtrees last first (an explicit stack). Folders larger than a unit give
// their own children in slices and are split further; smaller ones stay whole.
std::vector<Segment> plan_walk(const std::vector<const FolderEntry*>& roots, uint64_t unit_entries) {
  std::vector<Segment> out;
  std::vector<const FolderEntry*> stack = roots;
  while (!stack.empty()) {
    const FolderEntry* folder = stack.back();
    stack.pop_back();
    if (entries_below(*folder) <= unit_entries) {
      out.push_back({folder, 0, 0, true});
      continue;
    }
    const size_t n = folder->children.size();
    for (size_t b = 0; b < n; b += unit_entries) out.push_back({folder, b, std::min<size_t>(n, b + unit_entries)});
    for (const TreeNode& child : folder->children)
      if (const FolderEntry* sub = child.as_folder()) stack.push_back(sub);
  }
  return out;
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

std::vector<Unit> group_units(const std::vector<Segment>& segments, uint64_t unit_entries) {
  std::vector<Unit> out;
  size_t first = 0;
  uint64_t held = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    held += std::min(segment_entries(segments[i]), unit_entries);
    if (held >= unit_entries || i + 1 == segments.size()) {
      out.push_back({first, i + 1});
      first = i + 1;
      held = 0;
    }
  }
  return out;
}

// Trees below this stay on the calling thread; units are never smaller.
constexpr uint64_t kMinUnitEntries = 2048;
constexpr uint64_t kMaxUnitEntries = 32768;

// The hits of the walk from `roots`, in its order, cut at `limit`. Large
// trees run as units on the work pool, taken in order by whichever thread is
// free; once the finished units at the front hold `limit` hits, later units
// stop.
std::vector<Hits> search_units(const std::vector<const FolderEntry*>& roots, const Matcher& m, uint64_t limit) {
  uint64_t total = 0;
  for (const FolderEntry* r : roots) {
    const uint64_t e = entries_below(*r);
    total = total + e < total ? UINT64_MAX : total + e;
  }
  const auto workers = static_cast<size_t>(std::max(1, oneapi::tbb::this_task_arena::max_concurrency()));
  if (workers == 1 || total < 2 * kMinUnitEntries) {
    std::string scratch;
    std::vector<Hits> one(1);
    std::vector<Segment> whole;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) whole.push_back({*it, 0, 0, true});
    run_segments(whole.data(), whole.data() + whole.size(), m, limit, one[0], scratch, [] { return false; });
    return one;
  }
  const uint64_t unit_entries = std::clamp<uint64_t>(total / (workers * 16), kMinUnitEntries, kMaxUnitEntries);
  const std::vector<Segment> segments = plan_walk(roots, unit_entries);
  const std::vector<Unit> units = group_units(segments, unit_entries);
  std::vector<Hits> hits(units.size());

  std::atomic<size_t> next{0};
  std::atomic<size_t> needed{units.size()};  // units at or after this index are not needed
  std::mutex front_mutex;
  std::vector<char> done(units.size(), 0);
  size_t front = 0;  // units before it are done
  uint64_t front_hits = 0;
  const auto finish = [&](size_t u) {
    std::lock_guard lock(front_mutex);
    done[u] = 1;
    if (needed.load(std::memory_order_relaxed) < units.size()) return;
    while (front < units.size() && done[front]) {
      front_hits += hits[front].size();
      ++front;
      if (front_hits >= limit) {
        needed.store(front, std::memory_order_relaxed);
        return;
      }
    }
  };
  const auto drain = [&](size_t) {
    std::string scratch;
    for (size_t u; (u = next.fetch_add(1, std::memory_order_relaxed)) < units.size();) {
      if (u >= needed.load(std::memory_order_relaxed)) break;
      const Segment* base = segments.data();
      run_segments(base + units[u].first, base + units[u].last, m, limit, hits[u], scratch,
                   [&] { return u >= needed.load(std::memory_order_relaxed); });
      finish(u);
    }
  };
  // Isolated: while it waits, the calling thread (which holds the cache lock)
  // takes no other work of the pool.
  oneapi::tbb::this_task_arena::isolate([&] {
    oneapi::tbb::parallel_for(size_t{0}, std::min(workers, units.size()), drain, oneapi::tbb::simple_partitioner());
  });
  hits.resize(needed.load());
  return hits;
}
}  // namespace

Result<std::vector<TreeNode>> search_scan_blocking(ScannerState& state, std::string_view drive_letter,
                                                   std::string_view query, const std::vector<std::string>& extensions,
                                                   const std::vector<std::string>& folders, uint64_t limit) {
  return with_cached_scan(state, drive_letter,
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
                              roots = find_search_folders(root, folders);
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

Result<std::vector<FileEntry>> list_largest_files_blocking(ScannerState& state, std::string_view drive_letter,
                                                           uint64_t limit, bool by_allocated) {
  auto key = parse_drive_letter(drive_letter);
  if (!key) return std::move(key).take_error();
  return largest(state, *key, limit, by_allocated, std::nullopt);
}

Result<std::vector<FileEntry>> list_category_files_blocking(ScannerState& state, std::string_view drive_letter,
                                                            std::string_view category, uint64_t limit,
                                                            bool by_allocated) {
  auto key = parse_drive_letter(drive_letter);
  if (!key) return std::move(key).take_error();
  const auto cat = category_from_name(category);
  if (!cat) return err("Unknown file category: " + std::string(category));
  return largest(state, *key, limit, by_allocated, cat);
}

}  // namespace quillvane::scanner
