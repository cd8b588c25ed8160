/*
 * Stores the texts of records compactly and gives the record types their copying and comparison.
 * lay_out packs a path, name and extension behind a header of offsets; RecordText gives the result
 * a block of its own, while RecordTextBatch gathers many and copies them into one counted block. A
 * batch is filled by add(), then make_block() fixes the count before text_at() hands out pointers
 * into the block. Each such text lowers the count when released, and the last one frees the block.
 */
#include "records/records.hpp"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace quillvane::records {

// Indexes the name table directly, so the enum and the table must keep the same order and c must
// be a declared category.
std::string_view category_name(FileCategory c) { return kCategoryNames[static_cast<size_t>(c)]; }

// Matches the exact spelling, case included; an unknown name gives no category.
std::optional<FileCategory> category_from_name(std::string_view name) {
  for (size_t i = 0; i < kCategoryCount; ++i)
    if (kCategoryNames[i] == name) return static_cast<FileCategory>(i);
  return std::nullopt;
}

namespace {
// Must equal RecordText::kNoExtension, which extension() tests for.
constexpr uint32_t kNoExt = std::numeric_limits<uint32_t>::max();

uint32_t checked_len(size_t n) {
  // The maximum itself is refused as well, since as an offset it would mean no extension.
  if (n >= kNoExt) throw std::length_error("record text too long");
  return static_cast<uint32_t>(n);
}
}  // namespace

namespace {
// Lays a text out at `to` (header, then bytes), or only measures it when
// `to` is null; gives the bytes it takes. The name and the extension are
// slices of what comes before them where they can be.
template <class Header>
size_t lay_out(std::string_view path, std::string_view name, std::optional<std::string_view> ext, char* to) {
  // A template parameter because the real type is private to RecordText and can't be named in a
  // free function.
  Header h{};
  h.path_len = checked_len(path.size());
  size_t used = path.size();
  // Mostly the caller's own slices: their places tell without a compare.
  const bool name_is_tail = path.size() >= name.size() && (name.data() == path.data() + (path.size() - name.size()) ||
                                                           path.substr(path.size() - name.size()) == name);
  if (name_is_tail) {
    // For path "/a/b.txt" and name "b.txt" the offset is 8 - 5 = 3, and no bytes are added.
    h.name_off = checked_len(path.size() - name.size());
  } else {
    h.name_off = checked_len(used);
    used += name.size();
  }
  h.name_len = checked_len(name.size());
  // Stays true without an extension, which keeps the copy at the end from reading an absent value.
  bool ext_is_tail = true;
  if (!ext) {
    h.ext_off = kNoExt;
    h.ext_len = 0;
  } else {
    ext_is_tail = name.size() >= ext->size() && (ext->data() == name.data() + (name.size() - ext->size()) ||
                                                 name.substr(name.size() - ext->size()) == *ext);
    if (ext_is_tail) {
      // Relative to the path's start, like the name's offset: "txt" in that example is at 3 + 5 -
      // 3 = 5.
      h.ext_off = checked_len(h.name_off + name.size() - ext->size());
    } else {
      h.ext_off = checked_len(used);
      used += ext->size();
    }
    h.ext_len = checked_len(ext->size());
  }
  h.total = checked_len(used);
  // Copies in the order the offsets were given out: path, then name, then extension, leaving out
  // those that are slices.
  if (to) {
    std::memcpy(to, &h, sizeof h);
    char* d = to + sizeof h;
    if (!path.empty()) std::memcpy(d, path.data(), path.size());
    d += path.size();
    if (!name_is_tail && !name.empty()) std::memcpy(d, name.data(), name.size());
    if (!name_is_tail) d += name.size();
    if (!ext_is_tail && !ext->empty()) std::memcpy(d, ext->data(), ext->size());
  }
  return sizeof h + used;
}

// A shared block starts with the count of texts still in it.
using BlockRefs = std::atomic<uint32_t>;
constexpr size_t kBlockHead = 8;
static_assert(sizeof(BlockRefs) <= kBlockHead);
}  // namespace

RecordText::RecordText(std::string_view path, std::string_view name, std::optional<std::string_view> ext) {
  // A text with no parts stays a null pointer and costs no heap. An extension that is present but
  // empty still gets a block, to differ from none.
  if (path.empty() && name.empty() && !ext) return;
  // Measuring comes first, so a text that is too long throws before anything is allocated.
  const size_t n = lay_out<Header>(path, name, ext, nullptr);
  p_ = static_cast<char*>(::operator new(n));
  lay_out<Header>(path, name, ext, p_);
}

size_t RecordText::heap_bytes_for(std::string_view path, std::string_view name, std::optional<std::string_view> ext) {
  if (path.empty() && name.empty() && !ext) return 0;
  return lay_out<Header>(path, name, ext, nullptr);
}

RecordText::RecordText(const RecordText& o) {
  if (!o.p_) return;
  const char* from = o.base();
  Header h;
  std::memcpy(&h, from, sizeof h);
  const size_t n = sizeof(Header) + h.total;
  p_ = static_cast<char*>(::operator new(n));
  // The offsets count from the header, so the bytes are valid at any address. The new pointer has
  // no low bit set: even a copy of a shared text owns its block.
  std::memcpy(p_, from, n);
}

RecordText& RecordText::operator=(const RecordText& o) {
  if (this != &o) {
    // The copy is made before the old text is given up, so a failed allocation leaves this one
    // unchanged. The old block goes with the local.
    RecordText copy(o);
    std::swap(p_, copy.p_);
  }
  return *this;
}

void RecordText::release() {
  if (!p_) return;
  if (reinterpret_cast<uintptr_t>(p_) & kInBlock) {
    const char* header = base();
    uint32_t off;
    // The word before the header holds the distance to the block's start, which leads back to the
    // counter.
    std::memcpy(&off, header - sizeof off, sizeof off);
    char* block = const_cast<char*>(header) - off;
    // fetch_sub gives the count before the decrement, so 1 means this was the last text.
    // Acquire-release order makes the other threads' use of the block finish before it is freed.
    if (reinterpret_cast<BlockRefs*>(block)->fetch_sub(1, std::memory_order_acq_rel) == 1) {
      reinterpret_cast<BlockRefs*>(block)->~BlockRefs();
      ::operator delete(block);
    }
  } else {
    ::operator delete(p_);
  }
  p_ = nullptr;
}

size_t RecordText::heap_bytes() const {
  if (!p_) return 0;
  const auto* h = reinterpret_cast<const Header*>(base());
  const size_t own = sizeof(Header) + h->total;
  // Adds the distance word of a shared text; the block's head and the padding between texts are
  // not counted.
  return reinterpret_cast<uintptr_t>(p_) & kInBlock ? own + sizeof(uint32_t) : own;
}

void RecordTextBatch::clear() {
  bytes_.clear();
  places_.clear();
  own_.clear();
}

void RecordTextBatch::add(std::string_view path, std::string_view name, std::optional<std::string_view> ext) {
  // Leaves room for the counter, so that offsets here are already offsets in the final block.
  if (bytes_.empty()) bytes_.resize(kBlockHead);
  // Each text: the distance back to the block's start, then the header,
  // which stays aligned for its fields.
  const size_t at = (bytes_.size() + 3) / 4 * 4 + sizeof(uint32_t);
  // An upper limit, as if nothing were a slice. The first text's header is at 8 + 4 = 12; with a
  // 9-byte path holding its name it ends at 45, so the next header is at 48 + 4 = 52.
  const size_t most = sizeof(RecordText::Header) + path.size() + name.size() + (ext ? ext->size() : 0);
  // Texts without parts go to own_ too, where they take no heap. The limit keeps offsets below
  // kOwn, so a place tells which kind it is.
  if ((path.empty() && name.empty() && !ext) || at + most >= kOwn) {
    places_.push_back(kOwn + static_cast<uint32_t>(own_.size()));
    own_.emplace_back(path, name, ext);
    return;
  }
  bytes_.resize(at + most);
  const auto off = static_cast<uint32_t>(at);
  std::memcpy(bytes_.data() + at - sizeof off, &off, sizeof off);
  // lay_out runs first, as the argument, while the room is at its largest; the resize then drops
  // what the slices saved.
  bytes_.resize(at + lay_out<RecordText::Header>(path, name, ext, bytes_.data() + at));
  places_.push_back(off);
}

char* RecordTextBatch::make_block() {
  // The counter must match the number of texts that will point into the block: too low frees it
  // early, too high never does.
  const size_t shared = places_.size() - own_.size();
  if (shared == 0) return nullptr;
  char* block = static_cast<char*>(::operator new(bytes_.size()));
  // The head is skipped because the counter is constructed there, not copied.
  std::memcpy(block + kBlockHead, bytes_.data() + kBlockHead, bytes_.size() - kBlockHead);
  new (block) BlockRefs(static_cast<uint32_t>(shared));
  return block;
}

RecordText RecordTextBatch::text_at(char* block, uint32_t place) {
  // Moves the text out, so a place can be handed out only once.
  if (place >= kOwn) return std::move(own_[place - kOwn]);
  RecordText t;
  // The low bit is free for the mark: the block is aligned by operator new and place is a multiple
  // of 4.
  t.p_ = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(block + place) | RecordText::kInBlock);
  return t;
}

// Compares the texts' contents, so a file from a shared block equals its copy in a block of its
// own.
bool operator==(const FileEntry& a, const FileEntry& b) {
  return a.name() == b.name() && a.path() == b.path() && a.size == b.size && a.extension() == b.extension() &&
         a.category == b.category && a.modified() == b.modified() && a.accessed() == b.accessed() &&
         a.created() == b.created() && a.is_hidden == b.is_hidden && a.is_system == b.is_system &&
         a.is_readonly == b.is_readonly && a.allocated_size == b.allocated_size && a.cloud_only == b.cloud_only;
}

bool operator==(const FolderEntry& a, const FolderEntry& b) {
  return a.name() == b.name() && a.path() == b.path() && a.total_size == b.total_size && a.file_count == b.file_count &&
         a.subfolder_count == b.subfolder_count && a.children == b.children && a.has_children == b.has_children &&
         a.children_loaded == b.children_loaded && a.modified() == b.modified() && a.accessed() == b.accessed() &&
         a.error == b.error && a.allocated_size == b.allocated_size && a.cloud_only_size == b.cloud_only_size;
}

bool operator==(const ScanResult& a, const ScanResult& b) {
  return a.root == b.root && a.drive_total == b.drive_total && a.drive_used == b.drive_used &&
         a.drive_free == b.drive_free && a.scan_duration_ms == b.scan_duration_ms && a.errors == b.errors &&
         a.largest_files == b.largest_files && a.category_totals == b.category_totals &&
         a.size_on_disk_measured == b.size_on_disk_measured;
}

FolderBox::FolderBox() : p_(std::make_unique<FolderEntry>()) {}
FolderBox::FolderBox(FolderEntry f) : p_(std::make_unique<FolderEntry>(std::move(f))) {}
// The source must still hold a folder: a moved-from box is null and can't be copied.
FolderBox::FolderBox(const FolderBox& o) : p_(std::make_unique<FolderEntry>(*o.p_)) {}
FolderBox& FolderBox::operator=(const FolderBox& o) {
  // The new folder is complete before the old one is destroyed, so the source may lie inside the
  // tree being replaced.
  if (this != &o) p_ = std::make_unique<FolderEntry>(*o.p_);
  return *this;
}
// Defined here because deleting the folder needs its complete type, which is only declared where
// the class is.
FolderBox::~FolderBox() = default;

TreeNode::TreeNode(FolderEntry f) : v(FolderBox(std::move(f))) {}

uint64_t TreeNode::node_allocated_size() const { return is_file() ? file().allocated_size : folder().allocated_size; }
std::string_view TreeNode::path() const { return is_file() ? file().path() : folder().path(); }
std::string_view TreeNode::name() const { return is_file() ? file().name() : folder().name(); }

bool operator==(const TreeNode& a, const TreeNode& b) {
  // The kinds must agree before the contents are read, since std::get throws on the wrong
  // alternative.
  if (a.is_file() != b.is_file()) return false;
  return a.is_file() ? a.file() == b.file() : a.folder() == b.folder();
}

// Totals, counts and has_children keep their defaults, so code that adds children must set them
// itself.
FolderEntry make_folder_entry(std::string_view path, std::string_view name) {
  FolderEntry f;
  f.set_text(path, name);
  f.children_loaded = true;
  return f;
}

}  // namespace quillvane::records
