#include "scanner/walk.hpp"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"
#include "platform/drives.hpp"
#include "platform/files.hpp"
#include "scanner/filters.hpp"
#include "scanner/folder_totals.hpp"

namespace quillvane::scanner {

using records::FileEntry;
using records::FolderBox;
using records::FolderEntry;
using records::ScanError;
using records::TreeNode;
namespace {

// Progress counters are shared by every walker; adding per file would make
// all threads fight over one cache line, so files are added in small batches.
constexpr uint64_t kCountBatch = 64;

struct Subfolder {
  std::string raw_name;  // as the file system gave it, for the native path
  uint64_t device = 0;
};

// One file of several links, by its place among its folder's files (a
// folder's places fit 32 bits, as its sort takes them).
struct LinkedFile {
  uint32_t file = 0;
  uint32_t links = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Where the files of more than one link lie below a folder: its children
// that are such files or folders holding some, by their place among the
// sorted children, in that order. Only folders with such files below get
// one, so a tree without hard links costs nothing.
struct SharedBlocks {
  struct Item {
    uint32_t child = 0;
    uint32_t links = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::unique_ptr<SharedBlocks> below;  // set for a folder
  };
  std::vector<Item> items;
};
using SharedBlocksPtr = std::unique_ptr<SharedBlocks>;

// The files of several links met so far, each with its links in the tree
// and its link count; `index`, when kept, gets every link by its place.
struct LinkCount {
  std::unordered_map<platform::FileId, uint32_t, platform::FileIdHash> groups;
  std::vector<uint32_t> in_tree;     // by group
  std::vector<uint32_t> link_count;  // by group, as the file system counts them
  records::LinkIndex* index = nullptr;
};

uint64_t files_in(const TreeNode& node) { return node.is_file() ? 1 : node.folder().file_count; }

size_t links_below(const SharedBlocks& shared) {
  size_t n = 0;
  for (const SharedBlocks::Item& item : shared.items) n += item.below ? links_below(*item.below) : 1;
  return n;
}

// The blocks of a file with several links count once, in the first link a
// depth-first walk of the stored tree meets (children in stored order);
// the others get 0 and their folders' totals follow, so no folder counts
// the same blocks twice. `first_file` is the place of the folder's first
// file among the tree's. Answers what was taken off below `folder`.
uint64_t count_shared_blocks_once(FolderEntry& folder, const SharedBlocks& shared, uint64_t first_file,
                                  LinkCount& count) {
  uint64_t dropped = 0;
  size_t child = 0;
  uint64_t place = first_file;  // of the first file at or below children[child]
  for (const SharedBlocks::Item& item : shared.items) {
    for (; child < item.child; ++child) place += files_in(folder.children[child]);
    TreeNode& node = folder.children[item.child];
    if (item.below) {
      FolderEntry& sub = node.folder();
      const uint64_t below = count_shared_blocks_once(sub, *item.below, place, count);
      sub.allocated_size -= below;
      dropped += below;
      continue;
    }
    const auto [at, first] = count.groups.try_emplace(platform::FileId{item.device, item.inode},
                                                      static_cast<uint32_t>(count.in_tree.size()));
    const uint32_t group = at->second;
    if (first) {
      count.in_tree.push_back(0);
      count.link_count.push_back(item.links);
    } else {
      FileEntry& f = node.file();
      dropped += f.allocated_size;
      f.allocated_size = 0;
    }
    ++count.in_tree[group];
    if (count.index) {
      count.index->places.push_back(place);
      count.index->groups.push_back(group);
    }
  }
  return dropped;
}

// Reused from folder to folder on one thread: a folder is read to its end,
// and its files moved out, before any of its subfolders runs here.
struct Scratch {
  std::vector<FileEntry> files;
  std::vector<Subfolder> subfolders;
  std::vector<LinkedFile> linked;
  records::RecordTextBatch texts;  // of `files`, in their order
  std::string path;
  std::string extension;
};
thread_local Scratch t_scratch;

// A walking thread's share of a large tree, readied in its heap once per
// thread: growing it step by step cost an mprotect every few files.
constexpr size_t kThreadHeapBytes = size_t{32} << 20;
thread_local bool t_heap_ready = false;

std::string depth_message() {
  return "Maximum scan depth (" + std::to_string(kMaxScanDepth) + ") reached; deeper folders were skipped";
}

// The last component of a drive path; none for "C:" or "C:/".
std::optional<std::string_view> last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    if (path.empty() || (path.size() == 2 && path[1] == ':')) return std::nullopt;
    return path;
  }
  const std::string_view last = path.substr(slash + 1);
  if (last == "..") return std::nullopt;
  return last;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string lossy(std::string_view raw) {
  return text::is_valid_utf8(raw) ? std::string(raw) : text::sanitize_utf8(raw);
}

// Largest first; equal sizes keep their order (files before folders). The
// sizes are sorted with their places, then each child moves once: moving the
// nodes themselves about while sorting cost more than all else of a folder.
// The sort's own lists. Those of small folders (nearly all) are kept per
// thread for the next folder, which then allocates none; a large folder's
// are its own, so no thread holds on to much.
struct SortLists {
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  std::vector<uint32_t> order;
};
constexpr size_t kKeptSortLists = 4096;
thread_local SortLists t_sort_lists;

std::vector<uint32_t>& size_order(const std::vector<TreeNode>& children, SortLists& lists) {
  std::vector<std::pair<uint64_t, uint32_t>>& keys = lists.keys;
  keys.resize(children.size());
  for (size_t i = 0; i < children.size(); ++i) keys[i] = {children[i].node_size(), static_cast<uint32_t>(i)};
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  lists.order.resize(children.size());
  for (size_t i = 0; i < keys.size(); ++i) lists.order[i] = keys[i].second;
  return lists.order;
}

// Puts children[order[k]] at k in place, a cycle of the permutation at a
// time: a second list as long as the folder cost an allocation and a pass
// over fresh memory per folder. `order` is used up.
void move_in_order(std::vector<TreeNode>& children, std::vector<uint32_t>& order) {
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    TreeNode held = std::move(children[start]);
    uint32_t at = start;
    while (order[at] != start) {
      const uint32_t from = order[at];
      children[at] = std::move(children[from]);
      order[at] = at;
      at = from;
    }
    children[at] = std::move(held);
    order[at] = at;
  }
}

void sort_children_by_size(std::vector<TreeNode>& children) {
  if (children.size() < 2) return;
  SortLists own;
  std::vector<uint32_t>& order = size_order(children, children.size() <= kKeptSortLists ? t_sort_lists : own);
  bool in_place = true;
  for (size_t i = 0; i < order.size() && in_place; ++i) in_place = order[i] == i;
  if (!in_place) move_in_order(children, order);
}

// The same order, also giving each child's new place by its old one.
std::vector<size_t> sort_children_by_size_tracked(std::vector<TreeNode>& children) {
  SortLists own;
  std::vector<uint32_t>& order = size_order(children, children.size() <= kKeptSortLists ? t_sort_lists : own);
  std::vector<size_t> place(children.size());
  for (size_t i = 0; i < order.size(); ++i) place[order[i]] = i;
  move_in_order(children, order);
  return place;
}

// A folder read whose subfolders are still being walked. No thread waits
// for it: the one that finishes its last subfolder finishes it, and then
// its parent if that was the last one there, and so on up.
struct OpenFolder {
  FolderEntry* node = nullptr;
  SharedBlocksPtr* shared = nullptr;
  OpenFolder* parent = nullptr;  // none for the walk's first folder
  std::string native;
  unsigned depth = 0;
  size_t file_count = 0;
  std::vector<TreeNode> children;  // files, then a box per subfolder
  std::vector<Subfolder> subfolders;
  std::vector<SharedBlocksPtr> shared_below;
  std::vector<LinkedFile> linked;
  std::atomic<size_t> left{0};  // subfolders not yet finished
};

// Where a folder's walk puts its result, and whose subfolder it is.
struct Place {
  FolderEntry* node = nullptr;
  SharedBlocksPtr* shared = nullptr;
  OpenFolder* parent = nullptr;
};

// A folder waiting to be walked: subfolder `index` of `parent`, or the
// walk's first folder when there is no parent.
struct Pending {
  OpenFolder* parent = nullptr;
  size_t index = 0;
};

// The walk runs as one task per thread of the work pool, each taking
// folders from one stack and sleeping while it is empty. A task per folder
// left the pool's idle threads spinning and yielding for work on a tree of
// many small folders (a tenth of the walk's processor time).
class Walk {
 public:
  Walk(ActiveScan& scan, const Place& root, const std::string& stored, const std::string& native, std::string_view name,
       unsigned depth)
      : scan_(scan),
        factory_(platform::directory_reader_factory()),
        root_(root),
        root_stored_(stored),
        root_native_(native),
        root_name_(name),
        root_depth_(depth) {}

  // Walks the whole tree on the work pool and returns once every folder is
  // finished. A failure inside a task (out of memory) stops the walk and is
  // thrown here, after the last task has ended.
  void run() {
    stack_.push_back(Pending{});
    const int threads = std::max(1, oneapi::tbb::this_task_arena::max_concurrency());
    oneapi::tbb::task_group group;
    for (int i = 1; i < threads; ++i) group.run([this] { drain(); });
    group.run_and_wait([this] { drain(); });
    if (failed_.load(std::memory_order_relaxed)) {
      std::lock_guard lock(failure_mutex_);
      std::rethrow_exception(failure_);
    }
  }

 private:
  bool cancelled() const {
    return scan_.cancelled.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed);
  }

  void fail() noexcept {
    std::lock_guard lock(failure_mutex_);
    if (!failure_) failure_ = std::current_exception();
    failed_.store(true, std::memory_order_relaxed);
  }

  // Takes folders until the stack is empty and no thread is still walking
  // one (whose subfolders could come next). Each folder's first subfolder
  // goes on on the same thread, the others onto the stack.
  void drain() {
    std::unique_ptr<platform::DirectoryReader> reader;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stack_.empty()) {
        if (busy_ == 0) break;
        ++sleeping_;
        more_.wait(lock, [this] { return !stack_.empty() || busy_ == 0; });
        --sleeping_;
        continue;
      }
      Pending next = stack_.back();
      stack_.pop_back();
      ++busy_;
      lock.unlock();
      for (std::optional<Pending> at = next; at;) at = walk(*at, reader);
      lock.lock();
      --busy_;
    }
    // The last one out wakes the sleepers, which then find the walk over.
    more_.notify_all();
  }

  // Walks one folder; answers its first subfolder, to be walked next on
  // this thread, after putting the others on the stack. Every folder tells
  // its parent once that it is finished, whatever happened to it, so each
  // parent is finished exactly once.
  std::optional<Pending> walk(const Pending& pending, std::unique_ptr<platform::DirectoryReader>& reader) {
    OpenFolder* const parent = pending.parent;
    OpenFolder* open = nullptr;
    try {
      if (!reader) reader = factory_();
      if (!parent) {
        open = read(root_, root_stored_, root_native_, root_name_, std::nullopt, root_depth_, *reader);
      } else {
        const Subfolder& sub = parent->subfolders[pending.index];
        const std::string name = lossy(sub.raw_name);
        const Place at{parent->children[parent->file_count + pending.index].as_folder(),
                       &parent->shared_below[pending.index], parent};
        open = read(at, join(parent->node->path(), name), join(parent->native, sub.raw_name), name, sub.device,
                    parent->depth + 1, *reader);
      }
    } catch (...) {
      fail();
    }
    if (!open) {
      finished(parent);
      return std::nullopt;
    }
    const size_t count = open->subfolders.size();
    if (count > 1) {
      bool room = false;
      size_t wake = 0, asleep = 0;
      {
        std::lock_guard lock(mutex_);
        try {
          const size_t needed = stack_.size() + count - 1;
          if (needed > stack_.capacity()) stack_.reserve(std::max(needed, 2 * stack_.capacity()));
          room = true;
        } catch (...) {
          fail();
        }
        if (room) {
          // Pushed last first, so the stack hands them out in listing order.
          for (size_t i = count - 1; i > 0; --i) stack_.push_back(Pending{open, i});
          asleep = sleeping_;
          wake = std::min(asleep, count - 1);
        }
      }
      if (!room) {
        for (size_t i = 1; i < count; ++i) finished(open);
      } else if (wake > 0 && wake == asleep) {
        more_.notify_all();
      } else {
        for (size_t w = 0; w < wake; ++w) more_.notify_one();
      }
    }
    return Pending{open, 0};
  }

  // One subfolder of `open` is finished; the last one finishes `open`.
  void finished(OpenFolder* open) {
    while (open && open->left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      OpenFolder* parent = open->parent;
      try {
        finish(*open->node, open->children, open->file_count, open->linked, open->shared_below, *open->shared);
      } catch (...) {
        fail();
      }
      delete open;
      open = parent;
    }
  }

  // Reads the folder at `at`. Answers the folder to walk the subfolders of,
  // or none when the folder is finished already (no subfolders, an error,
  // a cancel).
  OpenFolder* read(const Place& at, const std::string& stored, const std::string& native, std::string_view name,
                   std::optional<uint64_t> device, unsigned depth, platform::DirectoryReader& reader) {
    {
      auto current = scan_.current_path.lock();
      if (!current.poisoned()) current->assign(stored);
    }
    if (!t_heap_ready) {
      t_heap_ready = true;
      platform::reserve_thread_heap(kThreadHeapBytes);
    }
    FolderEntry& node = *at.node;
    node.set_text(stored, name);
    node.children_loaded = true;
    if (cancelled()) return nullptr;

    if (const int code = reader.open(native, device)) {
      node.error = platform::os_error_text(code);
      record_error(stored, *node.error);
      return nullptr;
    }
    const bool read_whole = read_entries(reader, stored);
    // Closed before any subfolder is walked, so open descriptors stay
    // bounded by the number of threads, however deep the tree.
    reader.close();
    if (!read_whole) return nullptr;

    Scratch& scratch = t_scratch;
    if (depth >= kMaxScanDepth && !scratch.subfolders.empty()) {
      record_error(stored, depth_message());
      scratch.subfolders.clear();
    }
    const size_t file_count = scratch.files.size();
    const size_t subfolder_count = scratch.subfolders.size();
    std::vector<TreeNode> children;
    children.reserve(file_count + subfolder_count);
    for (FileEntry& f : scratch.files) children.emplace_back(std::move(f));
    scratch.files.clear();
    scratch.texts.seal([&children](size_t i, records::RecordText&& t) { children[i].file().text = std::move(t); });
    for (size_t i = 0; i < subfolder_count; ++i) children.emplace_back(FolderBox());

    if (subfolder_count == 0) {
      std::vector<SharedBlocksPtr> none;
      finish(node, children, file_count, scratch.linked, none, *at.shared);
      scratch.linked.clear();
      return nullptr;
    }
    auto open = std::make_unique<OpenFolder>();
    open->node = at.node;
    open->shared = at.shared;
    open->parent = at.parent;
    open->native = native;
    open->depth = depth;
    open->file_count = file_count;
    open->children = std::move(children);
    open->subfolders.reserve(subfolder_count);
    std::move(scratch.subfolders.begin(), scratch.subfolders.end(), std::back_inserter(open->subfolders));
    scratch.subfolders.clear();
    open->shared_below.resize(subfolder_count);
    if (!scratch.linked.empty()) {
      open->linked = scratch.linked;
      scratch.linked.clear();
    }
    open->left.store(subfolder_count, std::memory_order_relaxed);
    return open.release();
  }

  // Totals and sorts a folder whose subfolders are all finished.
  void finish(FolderEntry& node, std::vector<TreeNode>& children, size_t file_count,
              const std::vector<LinkedFile>& linked, std::vector<SharedBlocksPtr>& shared_below,
              SharedBlocksPtr& shared) const {
    const ChildTotals totals = sum_children(children);
    set_totals(node, totals);
    node.set_modified(totals.newest_modified);
    const bool any_below =
        std::any_of(shared_below.begin(), shared_below.end(), [](const SharedBlocksPtr& p) { return p != nullptr; });
    if (linked.empty() && !any_below) {
      sort_children_by_size(children);
    } else {
      const std::vector<size_t> place = sort_children_by_size_tracked(children);
      shared = std::make_unique<SharedBlocks>();
      for (const LinkedFile& l : linked)
        shared->items.push_back({static_cast<uint32_t>(place[l.file]), l.links, l.device, l.inode, nullptr});
      for (size_t i = 0; i < shared_below.size(); ++i)
        if (shared_below[i])
          shared->items.push_back({static_cast<uint32_t>(place[file_count + i]), 0, 0, 0, std::move(shared_below[i])});
      std::sort(shared->items.begin(), shared->items.end(),
                [](const SharedBlocks::Item& a, const SharedBlocks::Item& b) { return a.child < b.child; });
    }
    node.children = std::move(children);
    node.has_children = !node.children.empty();
    scan_.folders_scanned.fetch_add(1, std::memory_order_relaxed);
  }

  void record_error(std::string_view path, std::string message) const {
    auto errors = scan_.errors.lock();
    if (!errors.poisoned()) errors->push_back(ScanError{std::string(path), std::move(message)});
  }

  // Reads every entry into the thread's scratch; false when a cancel request
  // came (the folder's gatherings are then dropped).
  bool read_entries(platform::DirectoryReader& reader, const std::string& stored) const {
    Scratch& scratch = t_scratch;
    scratch.files.clear();
    scratch.subfolders.clear();
    scratch.linked.clear();
    scratch.texts.clear();
    scratch.path.assign(stored);
    if (scratch.path.empty() || scratch.path.back() != '/') scratch.path.push_back('/');
    const size_t prefix = scratch.path.size();
    // Asked before each entry, so a cancel stops every reader within one;
    // a failure elsewhere in the walk waits for the next folder.
    const std::atomic<bool>& cancel = scan_.cancelled;
    const uint64_t cluster = scan_.cluster_size;

    uint64_t pending_files = 0;
    uint64_t pending_bytes = 0;
    const auto flush = [&] {
      if (pending_files) scan_.files_scanned.fetch_add(pending_files, std::memory_order_relaxed);
      if (pending_bytes) scan_.bytes_scanned.fetch_add(pending_bytes, std::memory_order_relaxed);
      pending_files = pending_bytes = 0;
    };

    platform::DirEntry entry;
    std::string fixed_name;
    for (;;) {
      const platform::ReadStatus status = reader.next(entry);
      if (status == platform::ReadStatus::End) break;
      if (status == platform::ReadStatus::Failed) continue;
      if (cancel.load(std::memory_order_relaxed)) {
        flush();
        scratch.files.clear();
        scratch.subfolders.clear();
        scratch.linked.clear();
        scratch.texts.clear();
        return false;
      }
      if (entry.kind == platform::EntryKind::Reparse) continue;
      if (entry.kind == platform::EntryKind::Folder) {
        scratch.subfolders.push_back(Subfolder{std::string(entry.name), entry.device});
        continue;
      }
      std::string_view name = entry.name;
      if (!text::is_valid_utf8(name)) {
        fixed_name = text::sanitize_utf8(name);
        name = fixed_name;
      }
      scratch.path.resize(prefix);
      scratch.path.append(name);
      const std::string_view stored_name = std::string_view(scratch.path).substr(prefix);
      // A slice of the path where it is lower case already: the text then
      // keeps no copy of it.
      std::optional<std::string_view> ext_view = file_extension_slice(stored_name);
      if (ext_view && std::any_of(ext_view->begin(), ext_view->end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        scratch.extension.assign(*ext_view);
        for (char& c : scratch.extension) c = text::ascii_lower(c);
        ext_view = scratch.extension;
      }
      if (entry.links > 1)
        scratch.linked.push_back({static_cast<uint32_t>(scratch.files.size()), entry.links, entry.device, entry.inode});
      FileEntry& f = scratch.files.emplace_back();
      scratch.texts.add(scratch.path, stored_name, ext_view);
      f.size = entry.size;
      f.category = category_for_file(ext_view, entry.executable);
      f.set_modified(entry.modified_ms);
      f.set_accessed(entry.accessed_ms);
      f.set_created(entry.created_ms);
      f.is_hidden = entry.hidden;
      f.is_system = entry.system;
      f.is_readonly = entry.readonly;
      f.cloud_only = entry.cloud_only;
      f.allocated_size = size_on_disk(entry, cluster);
      ++pending_files;
      pending_bytes += entry.size;
      if (pending_files == kCountBatch) flush();
    }
    flush();
    return true;
  }

  ActiveScan& scan_;
  const platform::DirectoryReaderFactory& factory_;
  const Place root_;
  const std::string& root_stored_;
  const std::string& root_native_;
  const std::string_view root_name_;
  const unsigned root_depth_;

  std::mutex mutex_;  // guards the stack and the two counts
  std::condition_variable more_;
  std::vector<Pending> stack_;
  size_t busy_ = 0;      // threads walking a folder or a run of first subfolders
  size_t sleeping_ = 0;  // threads waiting for the stack
  std::atomic<bool> failed_{false};
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

}  // namespace

FolderEntry scan_directory(std::string_view path, const std::shared_ptr<ActiveScan>& scan, unsigned depth,
                           records::LinkIndex* links) {
  if (links) *links = records::LinkIndex{};
  const std::string stored = path_to_slash_string(path);
  const std::optional<std::string_view> last = last_component(path);
  const std::string name = last ? lossy(*last) : stored;
  // A path outside the drive table names nothing; opening "" fails as a
  // missing folder does.
  const std::string native = platform::drive_path_to_native(path).value_or(std::string());
  FolderEntry root;
  SharedBlocksPtr shared;
  Walk(*scan, Place{&root, &shared, nullptr}, stored, native, name, depth).run();
  // Every path below is its parent's joined with its name, so lookups may
  // descend by path without the cache checking a million of them first.
  root.paths_follow_tree = true;
  // Only a whole tree tells which link comes first.
  if (shared && !scan->cancelled.load(std::memory_order_relaxed)) {
    LinkCount count;
    count.index = links;
    if (links) {
      // Sized once: the index stays for the life of the scan.
      const size_t n = links_below(*shared);
      links->places.reserve(n);
      links->groups.reserve(n);
    }
    root.allocated_size -= count_shared_blocks_once(root, *shared, 0, count);
    if (links) {
      links->outside.reserve(count.link_count.size());
      for (size_t g = 0; g < count.link_count.size(); ++g) {
        const uint32_t all = count.link_count[g], in_tree = count.in_tree[g];
        links->outside.push_back(all > in_tree ? all - in_tree : 0);
      }
    }
  }
  return root;
}

uint64_t volume_cluster_size(std::string_view root) {
  const auto native = platform::drive_path_to_native(root);
  if (!native) return 4096;
  const auto space = platform::volume_space(*native);
  if (!space || space->fragment_size == 0) return 4096;
  return space->fragment_size;
}

std::string path_to_slash_string(std::string_view path) { return lossy(path); }

uint64_t round_to_cluster(uint64_t value, uint64_t cluster) {
  if (cluster < 2 || value == 0) return value;
  const uint64_t clusters = value / cluster + (value % cluster != 0);
  uint64_t rounded = 0;
  if (__builtin_mul_overflow(clusters, cluster, &rounded)) return std::numeric_limits<uint64_t>::max();
  return rounded;
}

uint64_t size_on_disk(const platform::DirEntry& entry, uint64_t cluster) {
  if (entry.cloud_only) return 0;
  return round_to_cluster(entry.compressed_size.value_or(entry.size), cluster);
}

}  // namespace quillvane::scanner
