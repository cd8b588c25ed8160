#pragma once
// Fixtures for the deletion tests: a process-wide home (HOME, XDG folders,
// TMPDIR) on one file system so the home trash serves the fixture drives,
// drives pointed at temporary folders, recorded events and the rows added to
// the deletion log.
#include <gtest/gtest.h>

#include <filesystem>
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

void make_file(const fs::path& p, size_t bytes);

}  // namespace quillvane::test
