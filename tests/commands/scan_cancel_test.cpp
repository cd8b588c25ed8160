// A scan cancelled through the dispatcher, in process: the walk is held in a
// subfolder until the test has cancelled, so the outcome never depends on
// how fast the walk is (from outside the process only a race reaches it).
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "commands/dispatch.hpp"
#include "commands/state.hpp"
#include "platform/drives.hpp"
#include "platform/walk.hpp"
#include "support/testing.hpp"

using nlohmann::json;
using namespace quillvane;
using quillvane::test::IsolatedHome;
using quillvane::test::ScopedEnv;
using quillvane::test::TempDir;
using quillvane::test::write_file;

namespace {

// Holds every reader of a subfolder until released.
class Gate {
 public:
  class Reader final : public platform::DirectoryReader {
   public:
    explicit Reader(Gate& gate) : gate_(gate), real_(platform::make_system_directory_reader()) {}
    int open(const std::string& path, std::optional<uint64_t> device) override {
      held_ = device.has_value();
      return real_->open(path, device);
    }
    platform::ReadStatus next(platform::DirEntry& out) override {
      if (held_) gate_.hold();
      return real_->next(out);
    }
    void close() override { real_->close(); }

   private:
    Gate& gate_;
    std::unique_ptr<platform::DirectoryReader> real_;
    bool held_ = false;
  };

  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

std::future<app::Reply> invoke(const app::AppHandle& app, std::string command, json args) {
  auto promise = std::make_shared<std::promise<app::Reply>>();
  auto reply = promise->get_future();
  app::Invocation inv;
  inv.command = std::move(command);
  inv.args = std::move(args);
  inv.resolve = [promise](app::Reply r) { promise->set_value(std::move(r)); };
  EXPECT_TRUE(commands::invoke_handler(std::move(inv), app));
  return reply;
}

void expect_reply(std::future<app::Reply> reply, bool ok, const std::string& body) {
  const app::Reply r = reply.get();
  EXPECT_EQ(r.ok, ok) << r.body;
  EXPECT_EQ(r.body, body);
}

}  // namespace

TEST(ScanDriveCommand, ACancelledScanAnswersScanCancelledAndKeepsNothing) {
  IsolatedHome home;
  TempDir drive;
  write_file(drive / "top.txt", "xy");
  write_file(drive / "sub" / "inner.txt", "x");
  ScopedEnv drives("QUILLVANE_DRIVES", "K=" + drive.path().string());
  platform::reset_drive_table_for_testing();
  const auto report = home.data_dir() / "duplicates" / "K.dupes";
  write_file(report, "an old report");

  Gate gate;
  platform::set_directory_reader_factory([&gate] { return std::make_unique<Gate::Reader>(gate); });
  app::AppHandle app;
  commands::manage_command_state(*app.state);
  auto scan = invoke(app, "scan_drive", {{"driveLetter", "k"}});
  gate.wait_until_held();
  expect_reply(invoke(app, "cancel_scan", json::object()), true, "null");
  gate.release();
  expect_reply(std::move(scan), false, "Scan cancelled");
  platform::set_directory_reader_factory(nullptr);

  // Nothing cached or saved; the old duplicate report went before the walk.
  expect_reply(invoke(app, "get_cached_scan", {{"driveLetter", "K"}}), true, "null");
  expect_reply(invoke(app, "get_snapshot_info", {{"driveLetter", "K"}}), true, "null");
  EXPECT_FALSE(std::filesystem::exists(report));
  // With no scan running, a cancel changes nothing, and the next scan runs
  // whole.
  expect_reply(invoke(app, "cancel_scan", json::object()), true, "null");
  const app::Reply again = invoke(app, "scan_drive", {{"driveLetter", "K"}}).get();
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(json::parse(again.body)["root"]["fileCount"], 2);
  platform::reset_drive_table_for_testing();
}
