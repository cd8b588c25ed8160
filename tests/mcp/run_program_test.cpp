// Running a tool: no shell of ours, both pipes drained together, nothing of
// ours inherited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/process.hpp"
#include "support/testing.hpp"

using quillvane::platform::kMaxCaptured;
using quillvane::platform::run_program;

namespace {

quillvane::platform::CommandOutput ran(const std::string& program, const std::vector<std::string>& args) {
  auto r = run_program(program, args);
  EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.ok() && r->not_found) << program;
  return r.ok() ? r->output : quillvane::platform::CommandOutput{};
}

}  // namespace

TEST(RunProgram, ArgumentsArriveAsTheyAre) {
  const std::vector<std::string> args = {"a b", "$(echo x)", "; y", "\"q\" 'r'", "", "*", "\\n"};
  std::vector<std::string> argv = {"-c", "printf '%s\\n' \"$@\"", "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto out = ran("sh", argv);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(out.out, expected);
  EXPECT_EQ(out.exit_code, 0u);
}

TEST(RunProgram, BothStreamsAreDrainedTogetherAndCapped) {
  // Each stream alone is far beyond a pipe's buffer; one read after the
  // other would leave the child blocked on the second.
  const auto both = ran("sh", {"-c", "head -c 1000000 /dev/zero >&2; head -c 900000 /dev/zero; echo tail >&2"});
  EXPECT_EQ(both.err.size(), 1000000u + 5);
  EXPECT_EQ(both.out.size(), 900000u);
  const auto big = ran("sh", {"-c", "head -c 3000000 /dev/zero; exit 4"});
  EXPECT_EQ(big.out.size(), kMaxCaptured);
  EXPECT_EQ(big.exit_code, 4u);
}

TEST(RunProgram, TheChildInheritsNothingButTheNullInputAndTheTwoPipes) {
  const int fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC: a careless open elsewhere in the program
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 100), 100);
  ::close(fd);
  const auto input = ran("readlink", {"/proc/self/fd/0"});
  EXPECT_EQ(input.out, "/dev/null\n");
  // ls holds one descriptor of its own for the listing.
  const auto fds = ran("ls", {"/proc/self/fd"});
  EXPECT_EQ(fds.out, "0\n1\n2\n3\n");
  ::close(100);

  // Ignored or blocked signals of ours do not carry over.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  const auto status = ran("grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);
  // Masks as hex, signal n in bit n-1; glibc keeps its own two (32, 33) to itself.
  std::istringstream lines(status.out);
  std::string name, hex;
  int seen = 0;
  while (lines >> name >> hex) {
    ++seen;
    EXPECT_EQ(std::stoull(hex, nullptr, 16) & ~0x180000000ull, 0u) << name << " " << hex;
  }
  EXPECT_EQ(seen, 2) << status.out;
}

TEST(RunProgram, ExitCodesAndStartFailures) {
  EXPECT_EQ(ran("sh", {"-c", "exit 7"}).exit_code, 7u);
  EXPECT_EQ(ran("sh", {"-c", "kill -TERM $$"}).exit_code, 128u + SIGTERM);

  for (const char* missing : {"quillvane-no-such-tool", "/nonexistent/quillvane-tool"}) {
    auto r = run_program(missing, {});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->not_found) << missing;
  }
  quillvane::test::TempDir dir;
  const auto plain = dir / "tool";
  quillvane::test::write_file(plain, "#!/bin/sh\n");
  auto r = run_program(plain.string(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
}

namespace {

// Whether the process runs (not ended, not a zombie waiting to be reaped).
bool still_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

TEST(RunProgram, EndsWhenTheToolEndsThoughAChildItLeftHoldsThePipes) {
  // The child sleeps with both pipes; what the tool wrote before its end,
  // more than a pipe holds, arrives whole.
  const auto r = ran("sh", {"-c", "sleep 30 & echo $!; head -c 300000 /dev/zero >&2; printf end >&2; exit 3"});
  EXPECT_EQ(r.exit_code, 3u);
  EXPECT_EQ(r.err.size(), 300000u + 3);
  EXPECT_EQ(r.err.substr(r.err.size() - 3), "end");
  ASSERT_FALSE(r.out.empty());
  const pid_t child = static_cast<pid_t>(std::stol(r.out));
  // Answered while the child still runs: it was not waited for.
  EXPECT_TRUE(still_running(child));
  ::kill(child, SIGKILL);
}
