#pragma once
// Fixtures for the deletion tests: a process-wide home (HOME, XDG folders,
// TMPDIR) on one file system so GIO picks the home trash, drives pointed at
// temporary folders, recorded events, the rows added to the deletion log, and
// a child process in its own mount namespace for tests that mount.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/handle.hpp"
#include "support/testing.hpp"

namespace quillvane::test {

namespace fs = std::filesystem;

// The folder HOME, XDG_DATA_HOME and TMPDIR live in for this process.
const fs::path& deletion_test_root();
inline fs::path home_trash() { return deletion_test_root() / "data" / "Trash"; }

class RecordingSink : public app::EventSink {
 public:
  Status emit(std::string_view event, std::string payload_json) override {
    if (on_event) on_event();
    events.emplace_back(std::string(event), std::move(payload_json));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> events;
  std::function<void()> on_event;
};

struct LogRow {
  std::string mode, result, size, path, error;
  bool operator==(const LogRow&) const = default;
};
void PrintTo(const LogRow& r, std::ostream* os);

// Drive D is a fixture folder, E a folder outside it, T a folder a tmpfs
// can be mounted on. Every test starts with a fresh drive table.
class DeletionTest : public ::testing::Test {
 protected:
  DeletionTest();
  void SetUp() override;
  void TearDown() override;

  // Rows the deletion log gained since the test started.
  std::vector<LogRow> new_log_rows() const;

  TempDir dir_;
  fs::path d_, e_, t_;
  ScopedEnv drives_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  app::AppHandle app_;
  size_t log_start_ = 0;
};

// Runs body in a child process that has its own mount namespace; the body's
// text comes back. Skipped (nullopt with the reason in `skip`) when the
// system refuses the namespace or the mount.
struct ChildRun {
  bool skipped = false;
  std::string output;
};
ChildRun in_mount_namespace(const std::function<std::string()>& body);
// Inside the body: bind and tmpfs mounts; false when refused.
bool bind_mount(const fs::path& source, const fs::path& target);
bool tmpfs_mount(const fs::path& target);
void unmount(const fs::path& target);
// The text a body returns when a mount was refused.
inline constexpr const char* kMountRefused = "SKIP: mount refused";

void make_file(const fs::path& p, size_t bytes);

}  // namespace quillvane::test
