/*
 * Prepares the surroundings that deletion tests run in and reads back what they logged. A global
 * test environment makes one temporary root before the first test and removes it after the last.
 * Each fixture then maps three drive letters to folders of its own and notes the log's size, so
 * that later only the text added since is parsed. Tests that mount run their body in a forked
 * child, whose text returns through a pipe.
 */
#include "storage/delete_support.hpp"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/logging.hpp"
#include "platform/drives.hpp"
#include "platform/fs_at.hpp"
#include "system/permissions.hpp"

namespace quillvane::test {
namespace {

// Empty until DeletionEnvironment::SetUp has run, so static initializers must not build paths from
// it.
fs::path g_root;

// A fixture under a system folder (TMPDIR=/var/tmp/...) would be refused as
// protected; such a base gives way to /tmp.
fs::path pick_base() {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  std::error_code ec;
  // Links are resolved first, so the protection check judges the folder really used; a base that
  // does not exist ends up as /tmp.
  const fs::path real = fs::canonical(base, ec);
  if (ec) return "/tmp";
  // With C as the root, putting "C:" in front makes a drive path of an absolute one: /var/tmp is
  // tested as C:/var/tmp/x, which is protected, so /tmp is taken.
  ScopedEnv drives("QUILLVANE_DRIVES", "C=/");
  platform::reset_drive_table_for_testing();
  const bool refused = system::is_protected_location("C:" + real.string() + "/x");
  platform::reset_drive_table_for_testing();
  return refused ? fs::path("/tmp") : real;
}

class DeletionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (pick_base() / "qv-delete-XXXXXX").string();
    // Going on without a root would leave HOME and the trash pointing at the real user's, so the
    // whole run stops.
    if (!::mkdtemp(tmpl.data())) std::abort();
    g_root = tmpl;
    // TMPDIR's folder has to exist before a fixture starts, because mkdtemp does not create
    // parents.
    for (const char* sub : {"home", "data", "config", "cache", "tmp"}) fs::create_directories(g_root / sub);
    // Before anything asks GIO: it reads these once per process.
    ::setenv("HOME", (g_root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
    ::setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
};

// The initializer does the work: it registers the environment before main runs, and googletest
// owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DeletionEnvironment);

// Commas and newlines are data while `quoted` is set, and a doubled quote stands for one. The line
// a,"x,""y""" gives the fields a and x,"y". A row is handed over at its newline, so an unfinished
// last row is not returned.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has no promised content; clear() is what makes it empty for the next
      // field.
      field.clear();
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      field.push_back(c);
    }
  }
  return rows;
}

}  // namespace

const fs::path& deletion_test_root() { return g_root; }

void PrintTo(const LogRow& r, std::ostream* os) {
  *os << "{" << r.mode << "," << r.result << "," << r.size << ",\"" << r.path << "\",\"" << r.error << "\"}";
}

// Members are built in the order the class declares them: dir_, the three paths, then drives_,
// whose text needs those paths. Reordering the declarations would break this.
DeletionTest::DeletionTest()
    : d_(dir_ / "d"),
      e_(dir_ / "e"),
      t_(dir_ / "t"),
      drives_("QUILLVANE_DRIVES", "D=" + d_.string() + ",E=" + e_.string() + ",T=" + t_.string()) {}

void DeletionTest::SetUp() {
  for (const fs::path& p : {d_, e_, t_}) fs::create_directories(p);
  platform::reset_drive_table_for_testing();
  app_.events = sink_;
  // When there is no log yet, file_size reports an error and every later row counts as new.
  std::error_code ec;
  const auto size = fs::file_size(app::deletion_log_path(), ec);
  log_start_ = ec ? 0 : static_cast<size_t>(size);
}

// The hook, the openat2 switch and the drive table outlive the fixture, so they are put back here
// for the next test.
void DeletionTest::TearDown() {
  platform::set_fs_hook_for_testing(nullptr);
  platform::use_openat2_for_testing(true);
  platform::reset_drive_table_for_testing();
}

std::vector<LogRow> DeletionTest::new_log_rows() const {
  const std::string all = read_file(app::deletion_log_path());
  std::vector<LogRow> out;
  // substr throws when its start lies past the end, so the start is clamped in case the log has
  // shrunk.
  for (const auto& f : parse_csv(all.substr(std::min(log_start_, all.size())))) {
    // The heading falls within the new text when the log was created during this test.
    if (!f.empty() && f[0] == "timestamp") continue;
    if (f.size() != 6) {
      ADD_FAILURE() << "log row with " << f.size() << " fields";
      continue;
    }
    // The first field, the timestamp, is left out, so rows can be compared with fixed
    // expectations.
    out.push_back({f[1], f[2], f[3], f[4], f[5]});
  }
  return out;
}

// Only the child changes its namespace, so the test process keeps its mounts. A failed expectation
// inside body is recorded in the child's memory alone; body has to report through its text.
ChildRun in_mount_namespace(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, "pipe failed"};
  const pid_t pid = ::fork();
  if (pid < 0) return {false, "fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (::unshare(CLONE_NEWNS) != 0) {
      out = std::string("SKIP: unshare(CLONE_NEWNS): ") + std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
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
    // A pipe may take less than was offered, so the rest is sent in further writes.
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
  // The child is awaited only after its text is read to the end; waiting first would deadlock once
  // the text outgrew the pipe's buffer.
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, "child ended abnormally: " + out};
  if (out.rfind("SKIP:", 0) == 0) return {true, out};
  return {false, out};
}

bool bind_mount(const fs::path& source, const fs::path& target) {
  return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool tmpfs_mount(const fs::path& target) { return ::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=4m") == 0; }

// MNT_DETACH takes the mount out of the tree at once, even while files on it are open.
void unmount(const fs::path& target) { ::umount2(target.c_str(), MNT_DETACH); }

void make_file(const fs::path& p, size_t bytes) { write_file(p, std::string(bytes, 'x')); }

}  // namespace quillvane::test
