// Writing mcp.json: exact layout, private modes, whole-file replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mcp/settings/config.hpp"
#include "mcp/settings/security.hpp"
#include "mcp/settings/state.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::mcp;
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link is reported for itself and not for its target. A missing path gives 0,
// which equals none of the modes expected here, and the mask keeps the set-id and sticky bits so
// that they would show too.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // A directory is listed in no fixed order; sorting makes the result comparable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(McpSettingsSave, ExactLayout) {
  struct Case {
    McpConfig config;
    std::string text;
  };
  // No key and an empty key are different values, written as null and "". The ports include both
  // ends of the range, 0 and 65535. The last key shows that a quote, a backslash and a newline are
  // escaped while the two UTF-8 bytes of one letter pass through unchanged. No text ends in a
  // newline.
  const std::vector<Case> cases = {
      {McpConfig{}, "{\n  \"enabled\": false,\n  \"key\": null,\n  \"port\": 47615\n}"},
      {McpConfig{true, "qvn_00ff", 0}, "{\n  \"enabled\": true,\n  \"key\": \"qvn_00ff\",\n  \"port\": 0\n}"},
      {McpConfig{false, "", 65535}, "{\n  \"enabled\": false,\n  \"key\": \"\",\n  \"port\": 65535\n}"},
      {McpConfig{true, "a\"b\\c\n\xc3\xa9", 1},
       "{\n  \"enabled\": true,\n  \"key\": \"a\\\"b\\\\c\\n\xc3\xa9\",\n  \"port\": 1\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_mcp_config_text(c.config), c.text);
    EXPECT_EQ(parse_mcp_config(c.text), c.config);  // reads back as written
  }
}

TEST(McpSettingsSave, WritesAPrivateFileInAPrivateFolder) {
  test::IsolatedHome home;
  // A folder made before with looser bits is tightened.
  fs::create_directories(home.config_dir());
  // Set explicitly, since the mode that create_directories gives depends on the umask.
  fs::permissions(home.config_dir(), fs::perms(0755));
  const fs::path file = home.config_dir() / "mcp.json";

  const McpConfig first{true, "qvn_first", 5000};
  ASSERT_TRUE(save_mcp_config(first).ok());
  EXPECT_EQ(test::read_file(file), write_mcp_config_text(first));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(home.config_dir()), 0700u);

  // A later save replaces the whole file, longer or shorter, and leaves no
  // temporary file beside it.
  const McpConfig second{false, std::nullopt, 47615};
  ASSERT_TRUE(save_mcp_config(second).ok());
  EXPECT_EQ(test::read_file(file), write_mcp_config_text(second));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(names_in(home.config_dir()), std::vector<std::string>{"mcp.json"});
  // Read back through the start-up path, so saving and loading must agree on place and format.
  EXPECT_EQ(snapshot_mcp_config(*load_mcp_state()), second);
}

TEST(McpSettingsSave, ALinkAtTheFileIsReplacedNotFollowed) {
  test::IsolatedHome home;
  fs::create_directories(home.config_dir());
  const fs::path elsewhere = home.root() / "elsewhere.txt";
  test::write_file(elsewhere, "keep");
  fs::create_symlink(elsewhere, home.config_dir() / "mcp.json");
  ASSERT_TRUE(save_mcp_config({true, "qvn_k", 1}).ok());
  // Writing through the link would have put the key into this file; replacing the name leaves its
  // text alone.
  EXPECT_EQ(test::read_file(elsewhere), "keep");
  EXPECT_FALSE(fs::is_symlink(home.config_dir() / "mcp.json"));
  EXPECT_EQ(mode_of(home.config_dir() / "mcp.json"), 0600u);
}

// A save killed before its rename leaves its new file, key and all: the next
// save removes it once it is too old to be another live save's.
TEST(McpSettingsSave, ASaveRemovesTheKeyThatAKilledSaveLeft) {
  struct Case {
    const char* file;
    std::function<Status()> save;
  };
  // Both files hold the key and both are saved through a temporary file, so the clean-up has to
  // work for each.
  const Case cases[] = {
      {"config/Quillvane/mcp.json",
       [] {
         return save_mcp_config({true, "qvn_new", 2});
       }},
      {"config/environment.d/quillvane.conf", [] { return set_user_env_var("qvn_new"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::IsolatedHome home;
    const fs::path file = home.root() / c.file;
    // The leftovers carry the target's name plus ".tmp-" and 16 hex digits. They differ in digits
    // and, after the next steps, in age, and only the age may decide which one goes.
    const fs::path stale = file.string() + ".tmp-0123456789abcdef", fresh = file.string() + ".tmp-fedcba9876543210";
    test::write_file(stale, "qvn_old");
    test::write_file(fresh, "qvn_old");
    // Two minutes is past the age limit. The fresh one keeps its current time and must survive,
    // because it could belong to a save still under way in another process.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    ASSERT_TRUE(c.save().ok());
    // The plain name is a prefix of the temporary one and so sorts first. The list also shows that
    // the save left no temporary file of its own.
    EXPECT_EQ(names_in(file.parent_path()), (std::vector<std::string>{file.filename(), fresh.filename()}));
  }
}

TEST(McpSettingsSave, FailuresAreTheirTexts) {
  {
    test::TempDir dir;
    // With neither variable set there is nothing to build the config folder's path from.
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt), home("HOME", std::nullopt);
    const Status st = save_mcp_config({});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Could not locate the app data folder");
  }
  {
    // A folder where the file should be: the rename fails with the system's
    // text and the folder stays as it was.
    test::IsolatedHome home;
    // The folder has something in it, so a save that tried to clear the way would be noticed by
    // the check on "inside".
    fs::create_directories(home.config_dir() / "mcp.json" / "inside");
    const Status st = save_mcp_config({});
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("(os error "), std::string::npos) << st.error();
    EXPECT_TRUE(fs::is_directory(home.config_dir() / "mcp.json" / "inside"));
    // The temporary file must go when the rename fails too, or each failed save would leave a copy
    // of the key.
    EXPECT_EQ(names_in(home.config_dir()), std::vector<std::string>{"mcp.json"});
  }
}

TEST(McpSettingsSave, StartUpReadsDefaultsForAnyBadFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  // A single bad part discards the whole file. Port 65536 is one above the range, and the valid
  // key and "enabled": true beside it are dropped as well; with a repeated key neither value is
  // used.
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"unreadable: a folder", [](const fs::path& f) { fs::create_directories(f); }},
      {"not JSON", [](const fs::path& f) { test::write_file(f, "enabled = true"); }},
      {"port out of range",
       [](const fs::path& f) { test::write_file(f, R"({"enabled":true,"key":"qvn_k","port":65536})"); }},
      {"repeated key", [](const fs::path& f) { test::write_file(f, R"({"enabled":true,"key":"a","key":"b"})"); }},
      // Opened for reading, it waited for a writer, and start-up with it.
      {"a fifo", [](const fs::path& f) { test::make_fifo(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::IsolatedHome home;
    fs::create_directories(home.config_dir());
    const fs::path file = home.config_dir() / "mcp.json";
    c.make(file);
    std::shared_ptr<McpState> state;
    // Runs in the helper because a load that waited on the fifo would hang the test instead of
    // failing it.
    EXPECT_TRUE(test::returns_without_a_peer({file}, [&] { state = load_mcp_state(); }));
    EXPECT_EQ(snapshot_mcp_config(*state), McpConfig{});
    EXPECT_EQ(mcp_status(*state).url, "http://127.0.0.1:47615/mcp");
    // Start-up neither repairs nor writes the file.
    EXPECT_EQ(fs::exists(file), std::string(c.what) != "missing");
  }
}
