#pragma once
// The records of a scan. Plain values: whoever holds one owns it.
//
// Memory layout matters: a cached drive holds millions of these. A record's
// texts (path, name, extension) share one heap block, the name usually being
// the tail of the path and the extension a slice of it (the walk puts all
// the files of a folder into one block); optional times are
// values with presence bits; a tree node holds a file inline and a folder
// behind a pointer, so files are not padded to the size of a folder.
// Builds with clang 14 (linked by the fuzz targets).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillvane::records {

enum class FileCategory : uint8_t { Video, Audio, Image, Document, Archive, Application, System, Code, Other };
inline constexpr size_t kCategoryCount = 9;
inline constexpr std::array<std::string_view, kCategoryCount> kCategoryNames = {
    "video", "audio", "image", "document", "archive", "application", "system", "code", "other"};

std::string_view category_name(FileCategory c);
std::optional<FileCategory> category_from_name(std::string_view name);

class RecordTextBatch;

// One heap block holding a path, a name and an optional extension.
// The name and the extension are stored as slices of the path when they are.
// Texts made by a RecordTextBatch share one block with the rest of their
// batch instead, which the last of them frees; a copy has a block of its own.
class RecordText {
 public:
  RecordText() = default;
  RecordText(std::string_view path, std::string_view name, std::optional<std::string_view> extension = std::nullopt);
  RecordText(const RecordText& o);
  RecordText& operator=(const RecordText& o);
  RecordText(RecordText&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  RecordText& operator=(RecordText&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~RecordText() {
    if (p_) release();
  }

  std::string_view path() const {
    if (!p_) return {};
    const Header& h = header();
    return {base() + sizeof(Header), h.path_len};
  }
  std::string_view name() const {
    if (!p_) return {};
    const Header& h = header();
    return {base() + sizeof(Header) + h.name_off, h.name_len};
  }
  std::optional<std::string_view> extension() const {
    if (!p_) return std::nullopt;
    const Header& h = header();
    if (h.ext_off == kNoExtension) return std::nullopt;
    return std::string_view(base() + sizeof(Header) + h.ext_off, h.ext_len);
  }

  // Heap bytes owned, for memory accounting.
  size_t heap_bytes() const;
  // What a text of these parts would own: its block is charged before it
  // is asked for.
  static size_t heap_bytes_for(std::string_view path, std::string_view name,
                               std::optional<std::string_view> extension = std::nullopt);

  // Asks for the header and the start of the path ahead of a read: a
  // folder's texts are laid out in listing order, its children in size
  // order, so a pass over the sorted children misses the cache at each.
  void prefetch() const {
    __builtin_prefetch(base());
    __builtin_prefetch(base() + 64);
  }

 private:
  friend class RecordTextBatch;
  struct Header {
    uint32_t path_len;
    uint32_t name_off;
    uint32_t name_len;
    uint32_t ext_off;  // kNoExtension: none
    uint32_t ext_len;
    uint32_t total;  // bytes after the header
  };
  static constexpr uint32_t kNoExtension = UINT32_MAX;
  const Header& header() const { return *reinterpret_cast<const Header*>(base()); }
  // The low bit of p_ marks a text in a shared block; the word before its
  // header then tells how far the block starts before it.
  static constexpr uintptr_t kInBlock = 1;
  const char* base() const { return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p_) & ~kInBlock); }
  void release();
  char* p_ = nullptr;
};

// Lays out the texts of many records for one heap block: a folder's files
// then cost one allocation between them, not one each. add() the texts, then
// seal(), which hands each out in the order added and empties the batch for
// the next use.
class RecordTextBatch {
 public:
  RecordTextBatch() = default;
  RecordTextBatch(const RecordTextBatch&) = delete;
  RecordTextBatch& operator=(const RecordTextBatch&) = delete;

  size_t size() const { return places_.size(); }
  void clear();
  void add(std::string_view path, std::string_view name, std::optional<std::string_view> extension = std::nullopt);
  // Calls take(i, text) for each text added, i counting from 0.
  template <class Take>
  void seal(Take&& take) {
    char* block = make_block();
    for (size_t i = 0; i < places_.size(); ++i) take(i, text_at(block, places_[i]));
    clear();
  }

 private:
  // A place at or above kOwn is an index into own_: texts beyond what one
  // block's offsets can reach get blocks of their own.
  static constexpr uint32_t kOwn = uint32_t{1} << 31;
  char* make_block();
  RecordText text_at(char* block, uint32_t place);
  std::string bytes_;
  std::vector<uint32_t> places_;
  std::vector<RecordText> own_;
};

struct FileEntry {
  RecordText text;
  uint64_t size = 0;
  uint64_t allocated_size = 0;
  int64_t modified_ms = 0;
  int64_t accessed_ms = 0;
  int64_t created_ms = 0;
  FileCategory category = FileCategory::Other;
  bool is_hidden = false;
  bool is_system = false;
  bool is_readonly = false;
  bool cloud_only = false;
  uint8_t time_bits = 0;  // bit 0 modified, 1 accessed, 2 created

  std::string_view name() const { return text.name(); }
  std::string_view path() const { return text.path(); }
  std::optional<std::string_view> extension() const { return text.extension(); }
  void set_text(std::string_view path, std::string_view name, std::optional<std::string_view> extension) {
    text = RecordText(path, name, extension);
  }

  std::optional<int64_t> modified() const { return get(0, modified_ms); }
  std::optional<int64_t> accessed() const { return get(1, accessed_ms); }
  std::optional<int64_t> created() const { return get(2, created_ms); }
  void set_modified(std::optional<int64_t> v) { set(0, modified_ms, v); }
  void set_accessed(std::optional<int64_t> v) { set(1, accessed_ms, v); }
  void set_created(std::optional<int64_t> v) { set(2, created_ms, v); }

  friend bool operator==(const FileEntry& a, const FileEntry& b);

 private:
  std::optional<int64_t> get(int bit, int64_t v) const {
    return (time_bits >> bit) & 1 ? std::optional<int64_t>(v) : std::nullopt;
  }
  void set(int bit, int64_t& field, std::optional<int64_t> v) {
    field = v.value_or(0);
    time_bits = static_cast<uint8_t>(v ? (time_bits | (1u << bit)) : (time_bits & ~(1u << bit)));
  }
};

struct FolderEntry;

// A folder held behind a pointer with value semantics (copy is deep).
class FolderBox {
 public:
  FolderBox();
  explicit FolderBox(FolderEntry f);
  FolderBox(const FolderBox& o);
  FolderBox& operator=(const FolderBox& o);
  FolderBox(FolderBox&&) noexcept = default;
  FolderBox& operator=(FolderBox&&) noexcept = default;
  ~FolderBox();
  FolderEntry& operator*() const { return *p_; }
  FolderEntry* operator->() const { return p_.get(); }
  FolderEntry* get() const { return p_.get(); }

 private:
  std::unique_ptr<FolderEntry> p_;
};

// Either a file or a folder; tagged "file" / "folder" in every encoding.
struct TreeNode {
  std::variant<FileEntry, FolderBox> v;

  TreeNode() = default;
  TreeNode(FileEntry f) : v(std::move(f)) {}
  TreeNode(FolderEntry f);
  TreeNode(FolderBox f) : v(std::move(f)) {}

  bool is_file() const { return v.index() == 0; }
  bool is_folder() const { return v.index() == 1; }
  FileEntry& file() { return std::get<0>(v); }
  const FileEntry& file() const { return std::get<0>(v); }
  FolderEntry& folder() { return *std::get<1>(v); }
  const FolderEntry& folder() const { return *std::get<1>(v); }
  const FileEntry* as_file() const { return std::get_if<0>(&v); }
  // Inline: the walk, the totals and the encoder ask once per child.
  const FolderEntry* as_folder() const {
    const FolderBox* b = std::get_if<1>(&v);
    return b ? b->get() : nullptr;
  }
  FolderEntry* as_folder() {
    FolderBox* b = std::get_if<1>(&v);
    return b ? b->get() : nullptr;
  }

  // A file's size, a folder's total size.
  uint64_t node_size() const;
  uint64_t node_allocated_size() const;
  std::string_view path() const;
  std::string_view name() const;

  friend bool operator==(const TreeNode& a, const TreeNode& b);
};

struct FolderEntry {
  RecordText text;
  uint64_t total_size = 0;
  uint64_t file_count = 0;
  uint64_t subfolder_count = 0;
  std::vector<TreeNode> children;
  bool has_children = false;
  bool children_loaded = false;
  uint8_t time_bits = 0;  // bit 0 modified, 1 accessed
  // Set by the scan cache on a root whose every child's path is its parent's
  // path, '/' (none after a root ending in '/') and its name, a name neither
  // empty nor holding '/'; find_folder then descends by path. Not part of the
  // record's value or of any encoding.
  bool paths_follow_tree = false;
  int64_t modified_ms = 0;
  int64_t accessed_ms = 0;
  std::optional<std::string> error;
  uint64_t allocated_size = 0;
  uint64_t cloud_only_size = 0;

  std::string_view name() const { return text.name(); }
  std::string_view path() const { return text.path(); }
  void set_text(std::string_view path, std::string_view name) { text = RecordText(path, name); }

  std::optional<int64_t> modified() const { return time_bits & 1 ? std::optional<int64_t>(modified_ms) : std::nullopt; }
  std::optional<int64_t> accessed() const { return time_bits & 2 ? std::optional<int64_t>(accessed_ms) : std::nullopt; }
  void set_modified(std::optional<int64_t> v) {
    modified_ms = v.value_or(0);
    time_bits = static_cast<uint8_t>(v ? (time_bits | 1u) : (time_bits & ~1u));
  }
  void set_accessed(std::optional<int64_t> v) {
    accessed_ms = v.value_or(0);
    time_bits = static_cast<uint8_t>(v ? (time_bits | 2u) : (time_bits & ~2u));
  }

  friend bool operator==(const FolderEntry& a, const FolderEntry& b);
};

inline uint64_t TreeNode::node_size() const { return is_file() ? file().size : folder().total_size; }

// What a pre-order visit asks of the walk after one child.
enum class Walk { pass, enter, stop };

// Every node below `root` in pre-order, children in stored order, without
// recursion (trees can be deeper than the stack allows): `visit(child)`
// answers `enter` to walk a folder's children next, `pass` to go on with
// its siblings, `stop` to end the walk.
template <class Visit>
void walk_preorder(const FolderEntry& root, Visit&& visit) {
  struct Open {
    const FolderEntry* folder;
    size_t next;
  };
  std::vector<Open> stack{{&root, 0}};
  while (!stack.empty()) {
    Open& at = stack.back();
    if (at.next == at.folder->children.size()) {
      stack.pop_back();
      continue;
    }
    const TreeNode& child = at.folder->children[at.next++];
    const Walk step = visit(child);
    if (step == Walk::stop) return;
    if (step == Walk::enter)
      if (const FolderEntry* sub = child.as_folder()) stack.push_back({sub, 0});
  }
}

struct ScanError {
  std::string path;
  std::string message;
  friend bool operator==(const ScanError&, const ScanError&) = default;
};

struct CategoryTotal {
  FileCategory category = FileCategory::Other;
  uint64_t total_size = 0;
  uint64_t file_count = 0;
  uint64_t allocated_size = 0;
  friend bool operator==(const CategoryTotal&, const CategoryTotal&) = default;
};

// The files of a walked tree that have more than one link, kept beside the
// tree in memory only: no encoding holds it and it is no part of the scan's
// value, so a tree read from a file has none. Link k is the file at place
// places[k] among the tree's files in depth-first stored order (children in
// stored order, a folder's subtree before its next sibling), a link of file
// groups[k]. Empty, and free, for a tree without such files.
struct LinkIndex {
  std::vector<uint64_t> places;   // ascending
  std::vector<uint32_t> groups;   // beside places
  std::vector<uint32_t> outside;  // by file: its links that lie outside the tree
  bool empty() const { return places.empty(); }
};

struct ScanResult {
  FolderEntry root;
  uint64_t drive_total = 0;
  uint64_t drive_used = 0;
  uint64_t drive_free = 0;
  uint64_t scan_duration_ms = 0;
  std::vector<ScanError> errors;
  std::vector<FileEntry> largest_files;
  std::vector<CategoryTotal> category_totals;
  bool size_on_disk_measured = false;
  LinkIndex links;
  friend bool operator==(const ScanResult& a, const ScanResult& b);
};

struct DriveInfo {
  std::string letter;
  std::string name;
  std::string file_system;
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  uint64_t used_bytes = 0;
  std::string drive_type;
  friend bool operator==(const DriveInfo&, const DriveInfo&) = default;
};

struct ScanProgress {
  uint64_t files_scanned = 0;
  uint64_t folders_scanned = 0;
  uint64_t total_size_so_far = 0;
  std::string current_path;
  uint64_t elapsed_ms = 0;
};

struct SnapshotMeta {
  int64_t saved_at = 0;
  uint64_t drive_total = 0;
  uint64_t drive_used = 0;
  uint64_t file_count = 0;
  uint64_t folder_count = 0;
  friend bool operator==(const SnapshotMeta&, const SnapshotMeta&) = default;
};

struct DuplicateGroup {
  uint64_t size = 0;
  uint64_t wasted = 0;
  std::vector<FileEntry> files;
  friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

struct DuplicateReport {
  std::vector<DuplicateGroup> groups;
  uint64_t total_wasted = 0;
  uint64_t redundant_files = 0;
  bool truncated = false;
  friend bool operator==(const DuplicateReport&, const DuplicateReport&) = default;
};

struct SavedDuplicates {
  uint64_t min_size = 0;
  DuplicateReport report;
  bool include_system = false;
  friend bool operator==(const SavedDuplicates&, const SavedDuplicates&) = default;
};

// A folder with its children loaded, for code and tests that build trees by
// hand.
FolderEntry make_folder_entry(std::string_view path, std::string_view name);

}  // namespace quillvane::records
