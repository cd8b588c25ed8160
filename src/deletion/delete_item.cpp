#include "deletion/delete_item.hpp"

#include <cerrno>

#include "platform/drives.hpp"
#include "platform/files.hpp"
#include "platform/fs_at.hpp"
#include "platform/trash.hpp"

namespace quillvane::deletion {
namespace {

using platform::EntryInfo;
using platform::FileKind;
using platform::SysResult;
using platform::UniqueFd;

// The resolved item: the folder that holds it, opened without following
// links or crossing mounts, and what its name names there.
struct Item {
  platform::DrivePath where;
  std::vector<std::string> names;  // as on disk
  UniqueFd root;
  EntryInfo root_info;
  UniqueFd parent;
  std::string leaf;  // "" for the drive root itself
  EntryInfo info;

  std::string drive_path(std::string_view below = {}) const {
    std::string out{where.letter, ':', '/'};
    for (size_t i = 0; i < where.names.size(); ++i) {
      if (i) out.push_back('/');
      out.append(where.names[i]);
    }
    out.append(below);
    return out;
  }
  std::string real_path() const {
    std::string out = where.mount_point;
    for (const std::string& n : names) {
      if (out.empty() || out.back() != '/') out.push_back('/');
      out.append(n);
    }
    return out;
  }
};

SysResult<Item> resolve(std::string_view path) {
  SysResult<Item> r;
  auto where = platform::parse_drive_path(path);
  if (!where) return {Item{}, ENOENT};
  for (const std::string& n : where->names)
    if (n == "." || n == "..") return {Item{}, EINVAL};
  Item& item = r.value;
  item.where = std::move(*where);
  auto root = platform::open_root(item.where.mount_point);
  if (!root.ok()) return {Item{}, root.error};
  item.root = std::move(root.value);
  auto root_info = platform::stat_entry(item.root.get(), "");
  if (!root_info.ok()) return {Item{}, root_info.error};
  item.root_info = root_info.value;
  auto names = platform::names_on_disk(item.root.get(), item.where.names);
  if (!names.ok()) return {Item{}, names.error};
  item.names = std::move(names.value);
  std::vector<std::string> folders = item.names;
  if (!folders.empty()) {
    item.leaf = folders.back();
    folders.pop_back();
  }
  auto parent = platform::open_beneath(item.root.get(), folders);
  if (!parent.ok()) return {Item{}, parent.error};
  item.parent = std::move(parent.value);
  auto info = platform::stat_entry(item.parent.get(), item.leaf);
  if (!info.ok()) return {Item{}, info.error};
  item.info = info.value;
  return r;
}

// A folder on the walk's stack: its descriptor, its names, the next to visit.
struct Frame {
  UniqueFd fd;
  std::vector<std::string> names;
  size_t next = 0;
  std::string name;  // in the parent folder
  std::string rel;   // below the item, "" or "/a/b"
};

struct WalkError {
  int code = 0;
  bool mount = false;  // the folder is another mount
};

// Opens a folder that a stat just described; what was opened must be that
// very folder, on the item's mount, or the walk stops there.
SysResult<Frame> enter(int parent, const std::string& name, const EntryInfo& expected, const EntryInfo& root,
                       WalkError& why) {
  why = {};
  auto fd = platform::open_folder(parent, name);
  if (!fd.ok()) return {Frame{}, why.code = fd.error};
  auto info = platform::stat_entry(fd.value.get(), "");
  if (!info.ok()) return {Frame{}, why.code = info.error};
  if (info.value.kind != FileKind::Directory || info.value.dev != expected.dev || info.value.ino != expected.ino)
    return {Frame{}, why.code = EAGAIN};
  if (platform::on_other_mount(info.value, root)) {
    why.mount = true;
    return {Frame{}, why.code = EXDEV};
  }
  auto names = platform::list_folder(fd.value.get());
  if (!names.ok()) return {Frame{}, why.code = names.error};
  SysResult<Frame> out;
  out.value.fd = std::move(fd.value);
  out.value.names = std::move(names.value);
  out.value.name = name;
  return out;
}

struct Survey {
  uint64_t size = 0;
  std::optional<std::string> mount_at;  // below the item
};

// Walks a folder item without changing anything: its files' sizes, and the
// first mount inside it. Links and mounts are neither counted nor entered;
// what cannot be read is skipped.
Survey survey(const Item& item, bool stop_at_mount) {
  Survey s;
  std::vector<Frame> stack;
  WalkError why;
  auto first = enter(item.parent.get(), item.leaf, item.info, item.root_info, why);
  if (!first.ok()) return s;
  stack.push_back(std::move(first.value));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string name = top.names[top.next++];
    const int dir = top.fd.get();
    std::string rel = top.rel + "/" + name;
    auto st = platform::stat_entry(dir, name);
    if (!st.ok() || st.value.kind == FileKind::Symlink) continue;
    if (platform::on_other_mount(st.value, item.root_info)) {
      if (stop_at_mount) {
        s.mount_at = std::move(rel);
        return s;
      }
      continue;
    }
    if (st.value.kind != FileKind::Directory) {
      s.size += st.value.size;
      continue;
    }
    auto child = enter(dir, name, st.value, item.root_info, why);
    if (!child.ok()) {
      if (why.mount && stop_at_mount) {
        s.mount_at = std::move(rel);
        return s;
      }
      continue;
    }
    child.value.rel = std::move(rel);
    stack.push_back(std::move(child.value));
  }
  return s;
}

// Removes a folder item bottom-up. Every entry is looked at through its
// folder's descriptor: a link is removed as an entry, a folder is entered
// only as the folder that was looked at, a mount stops the walk.
Status remove_tree(const Item& item) {
  std::vector<Frame> stack;
  WalkError why;
  auto first = enter(item.parent.get(), item.leaf, item.info, item.root_info, why);
  if (!first.ok()) return err(why.mount ? mount_inside_text(item.drive_path()) : platform::os_error_text(first.error));
  stack.push_back(std::move(first.value));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      const std::string name = top.name;
      stack.pop_back();
      const int parent = stack.empty() ? item.parent.get() : stack.back().fd.get();
      const int e = platform::remove_entry(parent, name, true);
      if (e != 0 && !(e == ENOENT && !stack.empty())) return err(platform::os_error_text(e));
      continue;
    }
    const std::string name = top.names[top.next++];
    const int dir = top.fd.get();
    std::string rel = top.rel + "/" + name;
    auto st = platform::stat_entry(dir, name);
    if (!st.ok()) {
      if (st.error == ENOENT) continue;  // already gone
      return err(platform::os_error_text(st.error));
    }
    if (st.value.kind != FileKind::Symlink && platform::on_other_mount(st.value, item.root_info))
      return err(mount_inside_text(item.drive_path(rel)));
    if (st.value.kind != FileKind::Directory) {
      const int e = platform::remove_entry(dir, name, false);
      if (e != 0 && e != ENOENT) return err(platform::os_error_text(e));
      continue;
    }
    auto child = enter(dir, name, st.value, item.root_info, why);
    if (!child.ok())
      return err(why.mount ? mount_inside_text(item.drive_path(rel)) : platform::os_error_text(child.error));
    child.value.rel = std::move(rel);
    stack.push_back(std::move(child.value));
  }
  return {};
}

bool is_link(const Item& item) { return item.info.kind == FileKind::Symlink; }
bool is_mount(const Item& item) { return !is_link(item) && platform::on_other_mount(item.info, item.root_info); }

}  // namespace

std::string mount_inside_text(std::string_view drive_path) {
  return "Refusing to delete into another file system mounted at " + std::string(drive_path) + ".";
}

std::string shell_delete_failed_text(int code) { return "Shell delete failed (code " + std::to_string(code) + ")"; }

std::string ambiguous_name_text(std::string_view path) {
  return "This name is ambiguous on disk: " + std::string(path);
}

bool has_dot_component(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(start, end - start);
    if (piece == "." || piece == "..") return true;
    start = end + 1;
  }
  return false;
}

uint64_t measure_path_size(std::string_view path) {
  auto r = resolve(path);
  if (!r.ok()) return 0;
  const Item& item = r.value;
  if (is_link(item) || is_mount(item)) return 0;
  if (item.info.kind != FileKind::Directory) return item.info.size;
  return survey(item, false).size;
}

Status recycle_path(std::string_view path) {
  auto r = resolve(path);
  if (r.error == ENOTUNIQ) return err(ambiguous_name_text(path));
  if (!r.ok()) return err(shell_delete_failed_text(r.error));
  const Item& item = r.value;
  if (item.leaf.empty()) return err(std::string(kWholeDrive));
  if (is_mount(item)) return err(mount_inside_text(item.drive_path()));
  // A mount moved into the trash would be emptied with it.
  if (item.info.kind == FileKind::Directory)
    if (auto at = survey(item, true).mount_at) return err(mount_inside_text(item.drive_path(*at)));
  if (const int e = platform::move_to_trash(item.parent.get(), item.leaf, item.real_path()))
    return err(shell_delete_failed_text(e));
  return {};
}

Status remove_path_permanently(std::string_view path) {
  auto r = resolve(path);
  if (r.error == ENOTUNIQ) return err(ambiguous_name_text(path));
  if (!r.ok()) return err(platform::os_error_text(r.error));
  const Item& item = r.value;
  if (item.leaf.empty()) return err(std::string(kWholeDrive));
  if (is_mount(item)) return err(mount_inside_text(item.drive_path()));
  if (item.info.kind != FileKind::Directory) {
    const int e = platform::remove_entry(item.parent.get(), item.leaf, false);
    if (e != 0) return err(platform::os_error_text(e));
    return {};
  }
  // Look for a mount first, so such a folder fails whole rather than half removed.
  if (auto at = survey(item, true).mount_at) return err(mount_inside_text(item.drive_path(*at)));
  return remove_tree(item);
}

}  // namespace quillvane::deletion
