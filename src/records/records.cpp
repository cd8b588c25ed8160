#include "records/records.hpp"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace quillvane::records {

std::string_view category_name(FileCategory c) { return kCategoryNames[static_cast<size_t>(c)]; }

std::optional<FileCategory> category_from_name(std::string_view name) {
  for (size_t i = 0; i < kCategoryCount; ++i)
    if (kCategoryNames[i] == name) return static_cast<FileCategory>(i);
  return std::nullopt;
}

struct RecordText::Header {
  uint32_t path_len;
  uint32_t name_off;
  uint32_t name_len;
  uint32_t ext_off;  // kNoExt: no extension
  uint32_t ext_len;
  uint32_t total;    // bytes after the header
};

namespace {
constexpr uint32_t kNoExt = std::numeric_limits<uint32_t>::max();

uint32_t checked_len(size_t n) {
  if (n >= kNoExt) throw std::length_error("record text too long");
  return static_cast<uint32_t>(n);
}
}  // namespace

RecordText::RecordText(std::string_view path, std::string_view name, std::optional<std::string_view> ext) {
  if (path.empty() && name.empty() && !ext) return;
  Header h{};
  h.path_len = checked_len(path.size());
  std::string_view extra_name, extra_ext;
  size_t used = path.size();
  if (path.size() >= name.size() && path.substr(path.size() - name.size()) == name) {
    h.name_off = checked_len(path.size() - name.size());
  } else {
    h.name_off = checked_len(used);
    extra_name = name;
    used += name.size();
  }
  h.name_len = checked_len(name.size());
  if (!ext) {
    h.ext_off = kNoExt;
    h.ext_len = 0;
  } else {
    const std::string_view nm = name;
    if (nm.size() >= ext->size() && nm.substr(nm.size() - ext->size()) == *ext) {
      h.ext_off = checked_len(h.name_off + nm.size() - ext->size());
    } else {
      h.ext_off = checked_len(used);
      extra_ext = *ext;
      used += ext->size();
    }
    h.ext_len = checked_len(ext->size());
  }
  h.total = checked_len(used);
  p_ = static_cast<char*>(::operator new(sizeof(Header) + used));
  std::memcpy(p_, &h, sizeof h);
  char* d = p_ + sizeof(Header);
  if (!path.empty()) std::memcpy(d, path.data(), path.size());
  d += path.size();
  if (!extra_name.empty()) std::memcpy(d, extra_name.data(), extra_name.size());
  d += extra_name.size();
  if (!extra_ext.empty()) std::memcpy(d, extra_ext.data(), extra_ext.size());
}

RecordText::RecordText(const RecordText& o) {
  if (!o.p_) return;
  Header h;
  std::memcpy(&h, o.p_, sizeof h);
  const size_t n = sizeof(Header) + h.total;
  p_ = static_cast<char*>(::operator new(n));
  std::memcpy(p_, o.p_, n);
}

RecordText& RecordText::operator=(const RecordText& o) {
  if (this != &o) {
    RecordText copy(o);
    std::swap(p_, copy.p_);
  }
  return *this;
}

void RecordText::release() {
  ::operator delete(p_);
  p_ = nullptr;
}

std::string_view RecordText::path() const {
  if (!p_) return {};
  const auto* h = reinterpret_cast<const Header*>(p_);
  return {p_ + sizeof(Header), h->path_len};
}

std::string_view RecordText::name() const {
  if (!p_) return {};
  const auto* h = reinterpret_cast<const Header*>(p_);
  return {p_ + sizeof(Header) + h->name_off, h->name_len};
}

std::optional<std::string_view> RecordText::extension() const {
  if (!p_) return std::nullopt;
  const auto* h = reinterpret_cast<const Header*>(p_);
  if (h->ext_off == kNoExt) return std::nullopt;
  return std::string_view(p_ + sizeof(Header) + h->ext_off, h->ext_len);
}

size_t RecordText::heap_bytes() const {
  if (!p_) return 0;
  const auto* h = reinterpret_cast<const Header*>(p_);
  return sizeof(Header) + h->total;
}

bool operator==(const FileEntry& a, const FileEntry& b) {
  return a.name() == b.name() && a.path() == b.path() && a.size == b.size && a.extension() == b.extension() &&
         a.category == b.category && a.modified() == b.modified() && a.accessed() == b.accessed() &&
         a.created() == b.created() && a.is_hidden == b.is_hidden && a.is_system == b.is_system &&
         a.is_readonly == b.is_readonly && a.allocated_size == b.allocated_size && a.cloud_only == b.cloud_only;
}

bool operator==(const FolderEntry& a, const FolderEntry& b) {
  return a.name() == b.name() && a.path() == b.path() && a.total_size == b.total_size &&
         a.file_count == b.file_count && a.subfolder_count == b.subfolder_count && a.children == b.children &&
         a.has_children == b.has_children && a.children_loaded == b.children_loaded &&
         a.modified() == b.modified() && a.accessed() == b.accessed() && a.error == b.error &&
         a.allocated_size == b.allocated_size && a.cloud_only_size == b.cloud_only_size;
}

FolderBox::FolderBox() : p_(std::make_unique<FolderEntry>()) {}
FolderBox::FolderBox(FolderEntry f) : p_(std::make_unique<FolderEntry>(std::move(f))) {}
FolderBox::FolderBox(const FolderBox& o) : p_(std::make_unique<FolderEntry>(*o.p_)) {}
FolderBox& FolderBox::operator=(const FolderBox& o) {
  if (this != &o) p_ = std::make_unique<FolderEntry>(*o.p_);
  return *this;
}
FolderBox::~FolderBox() = default;

TreeNode::TreeNode(FolderEntry f) : v(FolderBox(std::move(f))) {}

const FolderEntry* TreeNode::as_folder() const {
  const FolderBox* b = std::get_if<1>(&v);
  return b ? b->get() : nullptr;
}
FolderEntry* TreeNode::as_folder() {
  FolderBox* b = std::get_if<1>(&v);
  return b ? b->get() : nullptr;
}

uint64_t TreeNode::node_size() const { return is_file() ? file().size : folder().total_size; }
uint64_t TreeNode::node_allocated_size() const { return is_file() ? file().allocated_size : folder().allocated_size; }
std::string_view TreeNode::path() const { return is_file() ? file().path() : folder().path(); }
std::string_view TreeNode::name() const { return is_file() ? file().name() : folder().name(); }

bool operator==(const TreeNode& a, const TreeNode& b) {
  if (a.is_file() != b.is_file()) return false;
  return a.is_file() ? a.file() == b.file() : a.folder() == b.folder();
}

FolderEntry make_folder_entry(std::string_view path, std::string_view name) {
  FolderEntry f;
  f.set_text(path, name);
  f.children_loaded = true;
  return f;
}

}  // namespace quillvane::records
