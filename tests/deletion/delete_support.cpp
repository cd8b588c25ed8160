/*
 * Gives the test process a private home and trash, and each test its own drives, event sink and
 * view of the deletion log. A global environment sets the variables once, before the first test;
 * the fixture then points the drive table at temporary folders for each test. The log can already
 * hold rows of earlier tests, so SetUp notes its length and new_log_rows parses only what follows.
 */
#include "deletion/delete_support.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/logging.hpp"
#include "platform/drives.hpp"
#include "platform/fs_at.hpp"
#include "system/locations.hpp"

namespace quillvane::test {
namespace {

// Empty until the global environment is set up, so paths built from it are valid only while tests
// run.
fs::path g_root;

// A fixture under a system folder (TMPDIR=/var/tmp/...) would be refused as
// protected; such a base gives way to /tmp.
fs::path pick_base() {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  std::error_code ec;
  // Resolving links first shows the check the real folder, even when TMPDIR is a link into a
  // system one.
  const fs::path real = fs::canonical(base, ec);
  if (ec) return "/tmp";
  // With drive C standing for the whole file system, /var/tmp can be put to the check as
  // C:/var/tmp/x. The resets keep a table read earlier from being used here, and this one from
  // outlasting the check.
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
    // mkdtemp writes the chosen name over the X characters, so tmpl names the new folder
    // afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();
    g_root = tmpl;
    for (const char* sub : {"home", "data", "config", "cache", "tmp"}) fs::create_directories(g_root / sub);
    // Before anything reads them: the trash is found through these.
    ::setenv("HOME", (g_root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
    ::setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
};

// Initialising this global registers the environment before main starts; googletest owns and
// deletes the object.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DeletionEnvironment);

// Commas and line breaks inside quotes belong to the field, and a doubled quote stands for one:
// "a,""b""" reads as a,"b". A row is added only when its line break is reached.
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

DeletionTest::DeletionTest()
    : d_(dir_ / "d"),
      e_(dir_ / "e"),
      t_(dir_ / "t"),
      drives_("QUILLVANE_DRIVES", "D=" + d_.string() + ",E=" + e_.string() + ",T=" + t_.string()) {}

void DeletionTest::SetUp() {
  for (const fs::path& p : {d_, e_, t_}) fs::create_directories(p);
  platform::reset_drive_table_for_testing();
  app_.events = sink_;
  // Without a log file the size query fails and the start is 0; the header row then counts as new
  // text, and new_log_rows skips it.
  std::error_code ec;
  const auto size = fs::file_size(app::deletion_log_path(), ec);
  log_start_ = ec ? 0 : static_cast<size_t>(size);
}

void DeletionTest::TearDown() {
  // The hook is process-wide and may hold references to a test's locals, so it must not survive a
  // test that stopped early.
  platform::set_fs_hook_for_testing(nullptr);
  platform::use_openat2_for_testing(true);
  platform::reset_drive_table_for_testing();
}

std::vector<LogRow> DeletionTest::new_log_rows() const {
  const std::string all = read_file(app::deletion_log_path());
  std::vector<LogRow> out;
  for (const auto& f : parse_csv(all.substr(std::min(log_start_, all.size())))) {
    if (!f.empty() && f[0] == "timestamp") continue;
    if (f.size() != 6) {
      ADD_FAILURE() << "log row with " << f.size() << " fields";
      continue;
    }
    // The timestamp in f[0] is left out, since no test could predict it.
    out.push_back({f[1], f[2], f[3], f[4], f[5]});
  }
  return out;
}

void make_file(const fs::path& p, size_t bytes) { write_file(p, std::string(bytes, 'x')); }

}  // namespace quillvane::test
