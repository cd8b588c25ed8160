#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/descriptor.hpp"
#include "platform/files.hpp"

extern char** environ;

namespace quillvane::platform {
namespace {

// A pipe whose ends are close-on-exec and above the standard descriptors, so
// the child's redirections can never close or overwrite one of them.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int& fd : fds) {
    if (fd > 2) continue;
    const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int e = errno;
    ::close(fd);
    fd = lifted;
    errno = e;
  }
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return fds[0] >= 0 && fds[1] >= 0;
}

class SpawnSettings {
 public:
  SpawnSettings(int out_fd, int err_fd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    ok_ = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
          posix_spawn_file_actions_adddup2(&actions_, out_fd, 1) == 0 &&
          posix_spawn_file_actions_adddup2(&actions_, err_fd, 2) == 0 &&
          // Everything else we hold (sockets, the log, other children's pipes)
          // stays with us, also what another thread opened without O_CLOEXEC.
          posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    // The child starts with no blocked signals and default dispositions, so
    // an ignored SIGPIPE of ours does not carry over into it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ = ok_ && posix_spawnattr_setsigmask(&attr_, &none) == 0 && posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// Whether the child has ended: its process descriptor says so, or, where
// the system has none, a look without waiting (which reaps it).
bool has_ended(const pollfd& exit_watch, pid_t pid, std::optional<int>& status) {
  if (exit_watch.fd >= 0) return exit_watch.revents != 0;
  int st = 0;
  if (::waitpid(pid, &st, WNOHANG) != pid) return false;
  status = st;
  return true;
}

// Reads both pipes together until they end or the child does. Once it has
// ended, what it wrote is all in the pipes: that much is read, and not what
// a process it left behind (holding the pipes) writes later.
void drain(UniqueFd& out, UniqueFd& err, const UniqueFd& exit_fd, pid_t pid, std::optional<int>& status,
           CommandOutput& result) {
  struct pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {exit_fd.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  UniqueFd* owners[2] = {&out, &err};
  char buffer[65536];
  // One read of pipe `i`: the bytes it gave, 0 when interrupted, -1 when
  // nothing more comes now (the pipe is closed once it has ended).
  auto read_some = [&](int i) -> ssize_t {
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      std::string& sink = *sinks[i];
      const size_t room = kMaxCaptured - std::min(sink.size(), kMaxCaptured);
      sink.append(buffer, std::min(static_cast<size_t>(n), room));
      return n;
    }
    if (n < 0 && errno == EINTR) return 0;
    if (n < 0 && errno == EAGAIN) return -1;
    owners[i]->reset();
    fds[i].fd = -1;
    return -1;
  };
  bool ended = false;
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !ended) {
    // Without a process descriptor the child is looked at now and then.
    if (::poll(fds, 3, exit_fd.valid() ? -1 : 50) < 0) {
      if (errno == EINTR) continue;
      break;  // closing our ends below lets the child see a broken pipe, not hang
    }
    ended = has_ended(fds[2], pid, status);
    if (ended) break;
    for (int i = 0; i < 2; ++i)
      if (fds[i].fd >= 0 && fds[i].revents != 0) (void)read_some(i);
  }
  for (int i = 0; ended && i < 2; ++i) {
    if (fds[i].fd < 0) continue;
    // At most a pipe's worth: a process left behind may go on writing.
    const int capacity = ::fcntl(fds[i].fd, F_GETPIPE_SZ);
    const size_t limit = capacity > 0 ? static_cast<size_t>(capacity) : kMaxCaptured;
    (void)::fcntl(fds[i].fd, F_SETFL, ::fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
    for (size_t taken = 0; taken < limit;) {
      const ssize_t n = read_some(i);
      if (n < 0) break;
      taken += static_cast<size_t>(n);
    }
  }
  out.reset();
  err.reset();
}

}  // namespace

Result<RunOutcome> run_program(const std::string& program, const std::vector<std::string>& args) {
  UniqueFd out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) return err(os_error_text(errno));

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = 0;
  {
    SpawnSettings settings(out_write.get(), err_write.get());
    if (!settings.ok()) return err(os_error_text(ENOMEM));
    rc = ::posix_spawnp(&pid, program.c_str(), settings.actions(), settings.attr(), argv.data(), environ);
  }
  out_write.reset();
  err_write.reset();
  RunOutcome outcome;
  if (rc == ENOENT) {
    outcome.not_found = true;
    return outcome;
  }
  if (rc != 0) return err(os_error_text(rc));

  // Its end is what ends the run, not the end of its pipes: a process it
  // left behind may hold those for as long as it likes.
  const UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::optional<int> reaped;
  drain(out_read, err_read, exit_fd, pid, reaped, outcome.output);
  int status = reaped.value_or(0);
  while (!reaped && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err(os_error_text(errno));
  }
  if (WIFEXITED(status))
    outcome.output.exit_code = static_cast<uint32_t>(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    outcome.output.exit_code = 128u + static_cast<uint32_t>(WTERMSIG(status));
  return outcome;
}

Result<std::string> program_path() {
  char* resolved = ::realpath("/proc/self/exe", nullptr);
  if (!resolved) return err(os_error_text(errno));
  std::string path(resolved);
  std::free(resolved);
  return path;
}

Result<int> start_program(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty() || program.front() != '/') return err(os_error_text(EINVAL));
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  const bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                     posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
                     posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  const int rc = ready ? ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ) : ENOMEM;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return err(os_error_text(rc));
  return static_cast<int>(pid);
}

}  // namespace quillvane::platform
