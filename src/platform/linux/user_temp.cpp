/*
 * Keeps a private folder for the current user inside the temporary folder, and finds paths that
 * lie in it. Folders are opened one name at a time from their parent's descriptor, without
 * following links, and must belong to the effective user. Files are written under a passing name
 * and then renamed into place. place_path() applies the same folder checks to paths given by
 * callers, and leaves paths outside the private folder as they are.
 */
#include "platform/user_temp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/files.hpp"
#include "platform/fs_at.hpp"
#include "platform/linux/private_place.hpp"

namespace quillvane::platform {
namespace {

std::string temp_base() {
  auto t = env("TMPDIR");
  // A relative TMPDIR is ignored. Trailing slashes go, so that paths built from the base compare
  // equal by text in place_path(); "/" alone stays.
  if (t && (*t)[0] == '/') {
    while (t->size() > 1 && t->back() == '/') t->pop_back();
    return *t;
  }
  return "/tmp";
}

bool plain_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// Keeps the passing file names of one process apart, also when several threads write the same
// target.
std::atomic<unsigned> g_serial{0};

// The folder `name` in `parent`, made when missing (if `make`) and opened
// without following a link; refused unless it is a folder of this user
// (`not_private` then set). Ours but opened up (by the user, or by an umask
// at creation) is closed again when `tighten`.
SysResult<UniqueFd> open_private_folder_at(int parent, const std::string& name, bool make, bool tighten,
                                           bool& not_private) {
  not_private = false;
  // An existing entry is no failure here: the open and the owner check below decide whether it may
  // be used.
  if (make && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return {UniqueFd(), errno};
  UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    not_private = errno == ELOOP || errno == ENOTDIR;
    return {UniqueFd(), errno};
  }
  struct stat st {};
  // The checks look at the opened descriptor, not at the name again, so they hold for the very
  // folder that is returned.
  if (::fstat(dir.get(), &st) != 0) return {UniqueFd(), errno};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    not_private = true;
    return {UniqueFd(), EACCES};
  }
  if (tighten && (st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return {UniqueFd(), errno};
  return {std::move(dir), 0};
}

Result<UniqueFd> open_private_folder(int parent, const std::string& parent_path, const std::string& name) {
  bool not_private = false;
  auto dir = open_private_folder_at(parent, name, true, true, not_private);
  if (not_private)
    return err((parent_path == "/" ? "" : parent_path) + "/" + name + " is not a private folder of this user");
  if (!dir.ok()) return err(os_error_text(dir.error));
  return std::move(dir.value);
}

std::string user_temp_name() { return "quillvane-" + std::to_string(::geteuid()); }

// This user's folder in the temporary folder, and its path.
Result<UniqueFd> open_user_temp(std::string& path) {
  const std::string base = temp_base();
  const std::string name = user_temp_name();
  path = (base == "/" ? "" : base) + "/" + name;
  UniqueFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return err(os_error_text(errno));
  return open_private_folder(parent.get(), base, name);
}

}  // namespace

Result<std::string> user_temp_folder(std::string_view name) {
  if (!plain_name(name)) return err(os_error_text(EINVAL));
  std::string folder;
  auto dir = open_user_temp(folder);
  if (!dir) return err(dir.error());
  auto inner = open_private_folder(dir->get(), folder, std::string(name));
  if (!inner) return err(inner.error());
  return folder + "/" + std::string(name);
}

int PathPlace::at() const { return folder.valid() ? folder.get() : AT_FDCWD; }

PathPlace place_path(const std::string& path, bool make_folders, bool path_is_folder) {
  PathPlace place;
  const std::string base = temp_base();
  const std::string root = (base == "/" ? "" : base) + "/" + user_temp_name();
  // The path is compared as text, up to a whole name: for user 1000, "/tmp/quillvane-1000/x" is
  // inside, while "/tmp/quillvane-10005/x" is not.
  if (path.compare(0, root.size(), root) != 0 || (path.size() > root.size() && path[root.size()] != '/')) {
    place.name = path;
    return place;
  }
  place.private_folder = true;
  std::vector<std::string> names;
  // `at` stands on a slash at each round. After the root, "/a//./b" yields "a" and "b"; a ".." is
  // refused, since it could lead out of the checked folders.
  for (size_t at = root.size(); at < path.size();) {
    const size_t end = std::min(path.find('/', at + 1), path.size());
    std::string n = path.substr(at + 1, end - at - 1);
    at = end;
    if (n.empty() || n == ".") continue;
    if (n == "..") {
      place.error = EINVAL;
      return place;
    }
    names.push_back(std::move(n));
  }
  if (!path_is_folder) {
    // The path is the private folder itself, so there is no last name to give back.
    if (names.empty()) {
      place.error = EISDIR;
      return place;
    }
    place.name = std::move(names.back());
    names.pop_back();
  } else {
    place.name = ".";
  }
  UniqueFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) {
    place.error = errno;
    return place;
  }
  bool not_private = false;
  // Only the user's own folder is set back to mode 0700; the folders below it keep their modes.
  // The loop stops at the first failure, whose error is then passed on.
  auto dir = open_private_folder_at(parent.get(), user_temp_name(), make_folders, true, not_private);
  for (size_t i = 0; dir.ok() && i < names.size(); ++i)
    dir = open_private_folder_at(dir.value.get(), names[i], make_folders, false, not_private);
  place.error = dir.error;
  place.folder = std::move(dir.value);
  return place;
}

std::string unusable_folder_path(std::string_view name) {
  // /dev/null is not a folder, so looking up anything below it fails.
  return "/dev/null/quillvane-" + std::to_string(::geteuid()) + "/" + std::string(name);
}

Result<std::string> write_user_temp_file(std::string_view name, std::string_view data) {
  if (!plain_name(name)) return err(os_error_text(EINVAL));
  std::string folder;
  auto dir = open_user_temp(folder);
  if (!dir) return err(dir.error());

  const std::string target(name);
  // For "state" in process 4321 the first name is ".state.new-4321-0". It lies in the target's
  // folder, so the rename stays within one file system.
  const std::string temp = "." + target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(g_serial++);
  const int fd = ::openat(dir->get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(os_error_text(errno));
  const bool written = write_all_fd(fd, data) == 0;
  int e = errno;
  if (::close(fd) != 0 && written) {
    e = errno;
    ::unlinkat(dir->get(), temp.c_str(), 0);
    return err(os_error_text(e));
  }
  if (!written) {
    ::unlinkat(dir->get(), temp.c_str(), 0);
    return err(os_error_text(e));
  }
  // The rename replaces an existing target in one step, so a reader finds either the old content
  // or the complete new one.
  if (::renameat(dir->get(), temp.c_str(), dir->get(), target.c_str()) != 0) {
    e = errno;
    ::unlinkat(dir->get(), temp.c_str(), 0);
    return err(os_error_text(e));
  }
  return folder + "/" + target;
}

}  // namespace quillvane::platform
