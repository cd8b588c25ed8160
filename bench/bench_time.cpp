// Times whole commands over repeated runs, taking turns (A B C A B C ...) so
// that a drift of the machine's speed spreads over all of them.
//   bench_time RUNS WARMUP LABEL CMD ARGS... [::: LABEL CMD ARGS...]...
// Prints one line per command: label, median / min / max wall seconds and
// the median peak memory in KiB (the operating system's own accounting of
// the finished child). Output of the commands is discarded.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> seconds;
  std::vector<long> peak_kib;
};

bool run(Command& c, bool keep) {
  std::vector<char*> argv;
  for (std::string& a : c.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "bench_time: cannot start %s\n", argv[0]);
    return false;
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "bench_time: %s ended with status %d\n", c.label.c_str(), status);
  if (keep) {
    c.seconds.push_back(s);
    c.peak_kib.push_back(usage.ru_maxrss);
  }
  return true;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_time RUNS WARMUP LABEL CMD ARGS... [::: LABEL CMD ARGS...]...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  std::vector<Command> commands;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == ":::" || commands.empty()) {
      if (std::string(argv[i]) == ":::") ++i;
      if (i >= argc) break;
      commands.push_back({argv[i], {}, {}, {}});
      continue;
    }
    commands.back().argv.push_back(argv[i]);
  }
  for (int r = 0; r < warmup + runs; ++r)
    for (Command& c : commands)
      if (c.argv.empty() || !run(c, r >= warmup)) return 1;
  for (const Command& c : commands)
    std::printf("%s %.4f %.4f %.4f %ld\n", c.label.c_str(), median(c.seconds),
                *std::min_element(c.seconds.begin(), c.seconds.end()),
                *std::max_element(c.seconds.begin(), c.seconds.end()), median(c.peak_kib));
  return 0;
}
