#include "platform/user_temp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/files.hpp"
#include "platform/fs_at.hpp"

namespace quillvane::platform {
namespace {

class DirFd {
 public:
  explicit DirFd(int fd) : fd_(fd) {}
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string temp_base() {
  auto t = env("TMPDIR");
  if (t && (*t)[0] == '/') {
    while (t->size() > 1 && t->back() == '/') t->pop_back();
    return *t;
  }
  return "/tmp";
}

std::atomic<unsigned> g_serial{0};

}  // namespace

Result<std::string> write_user_temp_file(std::string_view name, std::string_view data) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return err(os_error_text(EINVAL));
  const std::string base = temp_base();
  const std::string folder_name = "quillvane-" + std::to_string(::geteuid());
  const std::string folder = (base == "/" ? "" : base) + "/" + folder_name;

  DirFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return err(os_error_text(errno));
  if (::mkdirat(parent.get(), folder_name.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error_text(errno));
  DirFd dir(::openat(parent.get(), folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return err(folder + " is not a private folder of this user");
    return err(os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return err(folder + " is not a private folder of this user");
  // Ours but opened up (by the user, or by an umask at creation): close it again.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return err(os_error_text(errno));

  const std::string target(name);
  const std::string temp = "." + target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(g_serial++);
  const int fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(os_error_text(errno));
  const bool written = write_all_fd(fd, data) == 0;
  int e = errno;
  if (::close(fd) != 0 && written) {
    e = errno;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return err(os_error_text(e));
  }
  if (!written) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return err(os_error_text(e));
  }
  if (::renameat(dir.get(), temp.c_str(), dir.get(), target.c_str()) != 0) {
    e = errno;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return err(os_error_text(e));
  }
  return folder + "/" + target;
}

}  // namespace quillvane::platform
