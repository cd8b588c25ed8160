#include "scanner/search.hpp"

#include <algorithm>
#include <queue>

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
}  // namespace

Result<std::vector<TreeNode>> search_scan_blocking(ScannerState& state, std::string_view drive_letter,
                                                   std::string_view query, const std::vector<std::string>& extensions,
                                                   const std::vector<std::string>& folders, uint64_t limit) {
  return with_cached_scan(
      state, drive_letter, [&](const std::string&, std::shared_ptr<ScanResult>& scan) -> Result<std::vector<TreeNode>> {
        const FolderEntry& root = scan->root;

        const std::vector<std::string> exts = normalize_extensions(extensions);
        const std::string needle = text::to_lower(text::trim(query));
        std::vector<TreeNode> out;
        if (needle.empty() && exts.empty()) return out;
        Mode mode = Mode::Name;
        std::string single;
        if (needle.empty())
          mode = Mode::ExtensionList;
        else if (!exts.empty())
          mode = Mode::NameAndExtension;
        else if (needle.front() == '.') {
          mode = Mode::SingleExtension;
          single = needle.substr(1);
        }

        std::vector<const FolderEntry*> stack;
        if (folders.empty()) {
          stack.push_back(&root);
        } else {
          stack = find_search_folders(root, folders);
          if (stack.empty()) return out;
        }
        const bool needle_ascii = text::is_ascii(needle);
        std::string scratch;
        while (!stack.empty()) {
          const FolderEntry* folder = stack.back();
          stack.pop_back();
          for (const TreeNode& child : folder->children) {
            if (out.size() >= limit) return out;
            if (const FileEntry* f = child.as_file()) {
              bool hit = false;
              switch (mode) {
                case Mode::Name:
                  hit = name_contains(f->name(), needle, needle_ascii, scratch);
                  break;
                case Mode::ExtensionList:
                  hit = extension_in(*f, exts);
                  break;
                case Mode::NameAndExtension:
                  hit = extension_in(*f, exts) && name_contains(f->name(), needle, needle_ascii, scratch);
                  break;
                case Mode::SingleExtension: {
                  const auto e = f->extension();
                  hit = e && text::ascii_iequals(*e, single);
                  break;
                }
              }
              if (hit) out.emplace_back(*f);
            } else {
              const FolderEntry& sub = child.folder();
              if (mode == Mode::Name && name_contains(sub.name(), needle, needle_ascii, scratch))
                out.emplace_back(folder_to_depth(sub, 0));
              stack.push_back(&sub);
            }
          }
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
