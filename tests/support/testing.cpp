/*
 * Gives tests scoped folders and environment variables, file and fifo helpers, and a child process
 * that can mount. The scoped types undo their work in their destructors. Environment variables
 * belong to the whole process, so nested scopes of one name must end in reverse order to bring
 * back the first value. The fifo check runs a call on its own thread and, if it stalls, plays the
 * missing peer until the call returns.
 */
#include "support/testing.hpp"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillvane::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qv-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the change, since setenv may invalidate getenv's pointer. An
  // empty old_ means the variable was unset, which differs from set to an empty string.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// dir_ is declared first, so its path exists when the variables are built, and they are restored
// before the folder is removed. The three subfolders are only named here, not created.
IsolatedHome::IsolatedHome()
    : data_("XDG_DATA_HOME", (dir_.path() / "data").string()),
      config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
      cache_("XDG_CACHE_HOME", (dir_.path() / "cache").string()) {}

IsolatedHome& process_home() {
  static auto* home = new IsolatedHome();  // outlives every test of the process
  return *home;
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
}

void make_fifo(const std::filesystem::path& p) {
  std::filesystem::create_directories(p.parent_path());
  // A path that already exists is an error too, so each fifo needs a fresh name.
  if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + p.string() + ": " + std::strerror(errno));
}

// The call must not throw, because an exception leaving a thread ends the process. Capturing it by
// reference holds because the thread is joined before this function returns.
bool returns_without_a_peer(const std::vector<std::filesystem::path>& fifos, const std::function<void()>& call) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread thread([shared, &call] {
    call();
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->done_cv.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  // The answer is settled here; help given afterwards lets the thread end but does not turn false
  // into true. The predicate also covers a call that finished before the wait began.
  const bool on_its_own = shared->done_cv.wait_for(lock, std::chrono::seconds(60), [&] { return shared->done; });
  // A reader held open lets a waiting writer go on (and never get SIGPIPE);
  // a writer opened and closed lets a waiting reader go on to the end.
  std::vector<int> readers;
  // A non-blocking open for reading succeeds without a writer, so this cannot stall as the call
  // did.
  for (const auto& f : fifos)
    if (!on_its_own) readers.push_back(::open(f.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  while (!shared->done) {
    // The thread needs this mutex to set done, so it is released while the fifos are served.
    lock.unlock();
    char sink[4096];
    // Draining makes room for a writer stuck on a full pipe.
    for (const int r : readers)
      while (r >= 0 && ::read(r, sink, sizeof sink) > 0) {
      }
    for (const auto& f : fifos)
      if (const int w = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); w >= 0) ::close(w);
    lock.lock();
    // The call may open a fifo again or move on to another, so the peers are offered anew about
    // every 100 milliseconds.
    shared->done_cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return shared->done; });
  }
  lock.unlock();
  thread.join();
  for (const int r : readers)
    if (r >= 0) ::close(r);
  return on_its_own;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

ChildRun in_mount_namespace(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, "pipe failed"};
  const pid_t pid = ::fork();
  if (pid < 0) return {false, "fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (::unshare(CLONE_NEWNS) != 0) {
      // Being refused the namespace, as an unprivileged process usually is, counts as a skip and
      // not a failure.
      out = std::string("SKIP: unshare(CLONE_NEWNS): ") + std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      // A new namespace copies the sharing mode of its mounts; unless they are made private,
      // mounts from body could spread back to the parent's namespace.
      out = std::string("SKIP: private mounts: ") + std::strerror(errno);
    } else {
      try {
        out = body();
      } catch (const std::exception& e) {
        out = std::string("exception: ") + e.what();
      } catch (...) {
        out = "exception";
      }
    }
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A crash in body lands here, along with whatever text was sent before it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, "child ended abnormally: " + out};
  // Only a text that begins with the marker is a skip, so body can ask for one by returning
  // kMountRefused.
  if (out.rfind("SKIP:", 0) == 0) return {true, out};
  return {false, out};
}

bool bind_mount(const std::filesystem::path& source, const std::filesystem::path& target) {
  return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool tmpfs_mount(const std::filesystem::path& target, const std::string& size) {
  return ::mount("tmpfs", target.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

void unmount(const std::filesystem::path& target) { ::umount2(target.c_str(), MNT_DETACH); }

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moving on by one character finds overlaps: "aa" is counted twice in "aaa", at 0 and 1.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The filler file stays in place, so the space remains taken until it is deleted or the file
// system is unmounted. If it cannot be opened, nothing is filled.
void fill_file_system(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string chunk(1 << 16, 'f');
  // Each size is written until a write fails or is cut short, then halved, from 65536 bytes down
  // to 1, so gaps too small for a large chunk are filled as well.
  for (size_t size = chunk.size(); size > 0; size /= 2)
    while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  ::close(fd);
}

}  // namespace quillvane::test
