#include "platform/user_temp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/descriptor.hpp"
#include "platform/files.hpp"
#include "platform/fs_at.hpp"

namespace quillvane::platform {
namespace {

std::string temp_base() {
  auto t = env("TMPDIR");
  if (t && (*t)[0] == '/') {
    while (t->size() > 1 && t->back() == '/') t->pop_back();
    return *t;
  }
  return "/tmp";
}

bool plain_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

std::atomic<unsigned> g_serial{0};

// The folder `name` in `parent` (whose path is `parent_path`), made when
// missing and opened without following a link; refused unless it is a
// folder of this user. Ours but opened up (by the user, or by an umask at
// creation) is closed again.
Result<UniqueFd> open_private_folder(int parent, const std::string& parent_path, const std::string& name) {
  const std::string path = (parent_path == "/" ? "" : parent_path) + "/" + name;
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error_text(errno));
  UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return err(path + " is not a private folder of this user");
    return err(os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return err(path + " is not a private folder of this user");
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return err(os_error_text(errno));
  return dir;
}

// This user's folder in the temporary folder, and its path.
Result<UniqueFd> open_user_temp(std::string& path) {
  const std::string base = temp_base();
  const std::string name = "quillvane-" + std::to_string(::geteuid());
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

std::string unusable_folder_path(std::string_view name) {
  return "/dev/null/quillvane-" + std::to_string(::geteuid()) + "/" + std::string(name);
}

Result<std::string> write_user_temp_file(std::string_view name, std::string_view data) {
  if (!plain_name(name)) return err(os_error_text(EINVAL));
  std::string folder;
  auto dir = open_user_temp(folder);
  if (!dir) return err(dir.error());

  const std::string target(name);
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
  if (::renameat(dir->get(), temp.c_str(), dir->get(), target.c_str()) != 0) {
    e = errno;
    ::unlinkat(dir->get(), temp.c_str(), 0);
    return err(os_error_text(e));
  }
  return folder + "/" + target;
}

}  // namespace quillvane::platform
