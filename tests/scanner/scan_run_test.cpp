/*
 * Whole scans run here against two small folders that stand for drives C and D, and the tests
 * check the answer, the cache, the snapshot, the log and the progress events. To stop a scan at a
 * known point, a test installs a reader factory whose readers wait at a Gate; the scan then runs
 * on another thread while the test thread cancels or releases it. The order is wait_blocked, then
 * cancel, then release, so that the outcome does not depend on timing. RecordingSink notes for
 * each event whether the scan had already answered.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/logging.hpp"
#include "platform/drives.hpp"
#include "platform/walk.hpp"
#include "platform/work_pool.hpp"
#include "scanner/scan_run.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;
namespace fs = std::filesystem;

namespace {

class RecordingSink : public app::EventSink {
 public:
  // Events may come from a thread other than the one that reads them, so every access takes the
  // mutex. The reply flag is copied into the event now, as its later value would say nothing about
  // when the event came.
  Status emit(std::string_view event, std::string payload) override {
    std::lock_guard l(mutex_);
    events_.push_back({std::string(event), nlohmann::json::parse(payload), replied_});
    return {};
  }
  void mark_replied() {
    std::lock_guard l(mutex_);
    replied_ = true;
  }
  struct Event {
    std::string name;
    nlohmann::json payload;
    bool after_reply;
  };
  // Returns a copy, so the caller can go through it without the lock while more events arrive.
  std::vector<Event> events() {
    std::lock_guard l(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  bool replied_ = false;
};

// Holds every subfolder of a drive's root at its first read until released.
class Gate {
 public:
  explicit Gate(std::string prefix) : prefix_(std::move(prefix)) {}
  // The drive's root is let through, so the scan gets far enough to find subfolders. An empty
  // prefix matches every path.
  bool applies(const std::string& path, bool top) const { return !top && path.rfind(prefix_, 0) == 0; }
  // The count goes up before the wait, which lets wait_blocked see that a reader has arrived. The
  // predicate also covers a gate already open: the reader then passes straight through.
  void block() {
    std::unique_lock l(m_);
    ++blocked_;
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });
  }
  // The count never goes down, so this returns at once if a reader has ever arrived, even after
  // release.
  void wait_blocked() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return blocked_ > 0; });
  }
  // The gate stays open for good; readers that come later do not stop.
  void release() {
    std::lock_guard l(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::string prefix_;
  std::mutex m_;
  std::condition_variable cv_;
  int blocked_ = 0;
  bool open_ = false;
};

// Choosing the gate and waiting at it are split: open picks by path, and the first next waits. The
// folder is thus already open while the scan is held.
class GatedReader final : public platform::DirectoryReader {
 public:
  explicit GatedReader(std::vector<Gate*> gates)
      : gates_(std::move(gates)), real_(platform::make_system_directory_reader()) {}
  int open(const std::string& path, std::optional<uint64_t> device) override {
    // A reader can be used for one folder after another, so a gate left from the previous folder
    // must not carry over.
    gate_ = nullptr;
    // A missing device marks the root of the walk. If several gates match, the last one is taken.
    for (Gate* g : gates_)
      if (g->applies(path, !device.has_value())) gate_ = g;
    return real_->open(path, device);
  }
  platform::ReadStatus next(platform::DirEntry& out) override {
    // The gate is cleared before blocking, so later entries of the same folder are read without
    // another stop.
    if (gate_) std::exchange(gate_, nullptr)->block();
    return real_->next(out);
  }
  void close() override { real_->close(); }

 private:
  std::vector<Gate*> gates_;
  Gate* gate_ = nullptr;
  std::unique_ptr<platform::DirectoryReader> real_;
};

void put(const fs::path& p, size_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << std::string(size, 'x');
}

class ScanRunTest : public ::testing::Test {
 protected:
  ScanRunTest() : home_(test::process_home()) {}

  void SetUp() override {
    platform::configure_work_pool();
    for (const char* d : {"c", "d"}) {
      // Each drive holds 4 files of 5000 + 10 + 300 + 200 = 5510 bytes, in docs, docs/deep and
      // music. The totals checked below rest on these sizes.
      put(c_.path() / d / "big.bin", 5000);
      put(c_.path() / d / "docs" / "a.txt", 10);
      put(c_.path() / d / "docs" / "deep" / "b.mp4", 300);
      put(c_.path() / d / "music" / "c.mp3", 200);
    }
    drives_.emplace("QUILLVANE_DRIVES", "C=" + (c_.path() / "c").string() + ",D=" + (c_.path() / "d").string());
    // The table must be read again after the variable is set, or C and D would not lead to these
    // folders.
    platform::reset_drive_table_for_testing();
    app::init_logging();
    app_.events = sink_;
  }
  // The factories installed by the tests refer to gates that are locals of the test body, so none
  // may stay in use for the next test.
  void TearDown() override { platform::set_directory_reader_factory(nullptr); }

  test::IsolatedHome& home_;
  test::TempDir c_;
  std::optional<test::ScopedEnv> drives_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  app::AppHandle app_;
  ScannerState state_;
};

}  // namespace

TEST(ScanProgressLog, ControlCharactersInThePathBecomeMarks) {
  ScanProgress p;
  p.files_scanned = 3;
  p.folders_scanned = 1;
  p.total_size_so_far = 9;
  // The bytes C2 9B are the UTF-8 form of the single character U+009B, so they become one mark and
  // not two. The printable rest of the sequence, "]0;x", is left alone.
  p.current_path = "C:/a\x1b]0;x\x07\n\xC2\x9B/b";
  EXPECT_EQ(progress_log_line(p),
            "\xE2\x80\xA6scanning: 3 files, 1 folders, 9 bytes so far, at "
            "C:/a\u27e8U+001B\u27e9]0;x\u27e8U+0007\u27e9\u27e8U+000A\u27e9\u27e8U+009B\u27e9/b");
}

TEST_F(ScanRunTest, FinishedScanIsCachedSavedAndAnsweredCut) {
  // Blanks, the colon and lower case are accepted around the letter; the result is drive C.
  auto r = scan_drive_blocking(app_, state_, " c: ");
  sink_->mark_replied();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->root.path(), "C:/");
  EXPECT_EQ(r->root.file_count, 4u);
  EXPECT_EQ(r->root.total_size, 5510u);
  EXPECT_GT(r->drive_total, 0u);
  EXPECT_TRUE(r->size_on_disk_measured);
  ASSERT_EQ(r->largest_files.size(), 4u);
  EXPECT_EQ(r->largest_files[0].name(), "big.bin");
  ASSERT_EQ(r->category_totals.size(), 4u);  // video, audio, document, other
  // The order is by category and not by size: big.bin, at 5000 bytes the largest, falls under
  // Other and comes last.
  EXPECT_EQ(r->category_totals[0].category, FileCategory::Video);
  EXPECT_EQ(r->category_totals[3].category, FileCategory::Other);
  for (const TreeNode& child : r->root.children)
    if (child.is_folder()) {
      // The answer carries the root's children but not what lies below them. The full tree is in
      // the cache, from which the next call takes the two entries of docs, a.txt and deep.
      EXPECT_FALSE(child.folder().children_loaded);
    }
  auto cached = get_folder_children_blocking(state_, "C", "C:/docs");
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->size(), 2u);
  EXPECT_TRUE(fs::exists(home_.data_dir() / "snapshots" / "C.snapshot"));
  const std::string log = test::read_file(*app::app_log_path());
  EXPECT_NE(log.find("Scan started: C:\\\n"), std::string::npos);
  // Four folders, because the root is counted along with docs, deep and music.
  EXPECT_NE(log.find("Scan finished: C:\\: 4 files, 4 folders, 5510 bytes, "), std::string::npos);
  EXPECT_NE(log.find("Snapshot saved for C:\n"), std::string::npos);

  // Two characters are refused as a letter, while "1" passes that check and fails later, as a
  // drive that is not there.
  EXPECT_EQ(scan_drive_blocking(app_, state_, "cc").error(), "Invalid drive letter: cc");
  EXPECT_EQ(scan_drive_blocking(app_, state_, "1").error(), "Drive 1: is not available");
  EXPECT_EQ(scan_drive_blocking(app_, state_, "Q").error(), "Drive Q: is not available");
}

TEST_F(ScanRunTest, CancelledScanLeavesNothingAndProgressStopsAtTheReply) {
  Gate gate("");
  platform::set_directory_reader_factory([&] { return std::make_unique<GatedReader>(std::vector<Gate*>{&gate}); });
  auto running = std::async(std::launch::async, [&] {
    auto r = scan_drive_blocking(app_, state_, "D");
    // Set on the scan's own thread right after it returns, so an event sent after that point is
    // recorded as late.
    sink_->mark_replied();
    return r;
  });
  gate.wait_blocked();
  // Progress flows while the walk waits.
  while (sink_->events().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Cancelled while the readers are still held. With the release first, so small a tree could be
  // finished before the cancel arrived.
  cancel_scan(state_);
  gate.release();
  auto r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Scan cancelled");
  EXPECT_FALSE(get_cached_scan(state_, "D"));
  EXPECT_FALSE(fs::exists(home_.data_dir() / "snapshots" / "D.snapshot"));
  {
    // The finished scan must also empty the slot, or a later cancel would reach for a scan that is
    // gone.
    auto slot = state_.active_scan.lock();
    EXPECT_FALSE(*slot);
  }
  const auto events = sink_->events();
  ASSERT_FALSE(events.empty());
  uint64_t files = 0, folders = 0, elapsed = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "scan-progress");
    EXPECT_FALSE(e.after_reply);
    // Counts and elapsed time may stand still between two events but must not go back.
    EXPECT_GE(e.payload["filesScanned"].get<uint64_t>(), files);
    EXPECT_GE(e.payload["foldersScanned"].get<uint64_t>(), folders);
    EXPECT_GE(e.payload["elapsedMs"].get<uint64_t>(), elapsed);
    files = e.payload["filesScanned"];
    folders = e.payload["foldersScanned"];
    elapsed = e.payload["elapsedMs"];
  }
  EXPECT_NE(test::read_file(*app::app_log_path()).find("Scan cancelled: D:\\\n"), std::string::npos);
}

TEST_F(ScanRunTest, ASecondScanStaysCancellableAfterTheFirstEnds) {
  Gate first((c_.path() / "c").string()), second((c_.path() / "d").string());
  platform::set_directory_reader_factory([&] {
    // Every reader gets both gates, since the factory is not told which drive it serves; the path
    // picks the gate.
    return std::make_unique<GatedReader>(std::vector<Gate*>{&first, &second});
  });
  auto a = std::async(std::launch::async, [&] { return scan_drive_blocking(app_, state_, "C"); });
  first.wait_blocked();
  auto b = std::async(std::launch::async, [&] { return scan_drive_blocking(app_, state_, "D"); });
  // Both scans are now under way and held, so the second has started before the first ends.
  second.wait_blocked();
  first.release();
  ASSERT_TRUE(a.get().ok());  // the first scan ends while the second still runs
  // The first scan's end must not have cleared the slot of the second, or this cancel would find
  // nothing and D would finish.
  cancel_scan(state_);
  second.release();
  auto rb = b.get();
  ASSERT_FALSE(rb.ok());
  EXPECT_EQ(rb.error(), "Scan cancelled");
  EXPECT_TRUE(get_cached_scan(state_, "C"));
  EXPECT_FALSE(get_cached_scan(state_, "D"));
}

TEST_F(ScanRunTest, PoisonedSlotAnswersLockPoisonedAndCancelDoesNothing) {
  cancel_scan(state_);  // no scan running: nothing happens
  state_.active_scan.poison();
  EXPECT_EQ(scan_drive_blocking(app_, state_, "C").error(), "lock poisoned");
  cancel_scan(state_);
  // A poisoned cache still answers the scan, uncached.
  ScannerState other;
  // A separate state is used because the slot in state_ stays poisoned and would refuse the scan
  // before the cache mattered.
  other.scan_cache.poison();
  EXPECT_TRUE(scan_drive_blocking(app_, other, "D").ok());
}
