/*
 * Runs one drive scan from availability check to summary while a second thread reports its
 * progress. The scan object, shared through the state's running-scan slot, links three parties:
 * the walk, the progress loop that reads its counters and path, and a cancel request that sets its
 * flag. A guard object owns the progress thread and the slot. After the walk, the thread is joined
 * and the slot given up before the cancel flag is read; only an uncancelled tree is totalled,
 * cached and saved as a snapshot.
 */
#include "scanner/scan_run.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/events.hpp"
#include "app/logging.hpp"
#include "base/text.hpp"
#include "platform/drives.hpp"
#include "platform/files.hpp"
#include "records/json.hpp"
#include "scanner/drives.hpp"
#include "scanner/scan_totals.hpp"
#include "snapshots/snapshot.hpp"

namespace quillvane::scanner {

using records::DriveInfo;
using records::FolderEntry;
using records::ScanError;
using records::ScanProgress;
using records::ScanResult;
using records::write_scan_progress_json;
namespace {

using Clock = std::chrono::steady_clock;

uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The progress thread and the running-scan slot are released on every way
// out of a scan; the slot is emptied only while it still holds this scan, so
// a newer scan stays cancellable.
class Registration {
 public:
  Registration(const app::AppHandle& app, ScannerState& state, std::shared_ptr<ActiveScan> scan)
      : state_(state), scan_(std::move(scan)), start_(Clock::now()) {
    // The thread reads scan_, done_ and start_ through `this`, so it starts only once they are
    // initialised and must be joined before the object goes away. The app handle is captured by
    // copy.
    thread_ = std::thread([this, app] { app::guarded([&] { scan_progress_loop(app, scan_, done_, start_); }); });
  }
  // A copy or a move would leave the thread pointing at the old object.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() {
    stop_progress();
    (void)release_slot();
  }

  Clock::time_point start() const { return start_; }

  void stop_progress() {
    // Makes a second call harmless: the scan stops the thread itself, then the destructor calls
    // this again.
    if (!thread_.joinable()) return;
    done_.store(true);
    wake_progress_thread();
    thread_.join();
  }

  // False when the running-scan lock is poisoned.
  bool release_slot() {
    // Later calls answer true without taking the lock, whatever the first one found.
    if (released_) return true;
    released_ = true;
    auto slot = state_.active_scan.lock();
    if (slot.poisoned()) return false;
    if (*slot == scan_) slot->reset();
    return true;
  }

 private:
  ScannerState& state_;
  std::shared_ptr<ActiveScan> scan_;
  Clock::time_point start_;
  std::atomic<bool> done_{false};
  std::thread thread_;
  bool released_ = false;

  static void wake_progress_thread();
};

std::mutex g_progress_mutex;
std::condition_variable g_progress_wake;

void Registration::wake_progress_thread() {
  // done_ is set without this mutex, so taking it here closes a gap: a loop that has just read
  // done_ as false still holds the mutex until it sleeps, and so cannot miss the notification.
  std::lock_guard l(g_progress_mutex);
  g_progress_wake.notify_all();
}

}  // namespace

std::string progress_log_line(const ScanProgress& p) {
  return "\xE2\x80\xA6scanning: " + std::to_string(p.files_scanned) + " files, " + std::to_string(p.folders_scanned) +
         " folders, " + std::to_string(p.total_size_so_far) + " bytes so far, at " +
         text::mark_code_points(p.current_path, text::is_control_code_point);
}

ScanProgress read_progress(ActiveScan& scan, Clock::time_point start) {
  ScanProgress p;
  {
    // The lock is held just for the copy; when it is poisoned the path keeps its default. The
    // counters are then loaded one by one, so a report may mix slightly different moments of a
    // running walk.
    auto path = scan.current_path.lock();
    if (!path.poisoned()) p.current_path = *path;
  }
  p.files_scanned = scan.files_scanned.load();
  p.folders_scanned = scan.folders_scanned.load();
  p.total_size_so_far = scan.bytes_scanned.load();
  p.elapsed_ms = elapsed_ms(start);
  return p;
}

void scan_progress_loop(const app::AppHandle& app, const std::shared_ptr<ActiveScan>& scan,
                        const std::atomic<bool>& done, Clock::time_point start) {
  uint64_t rounds = 0;
  // The first report goes out even when the walk ended before this thread
  // got going, so every scan shows the page its progress at least once.
  do {
    const ScanProgress p = read_progress(*scan, start);
    std::string json;
    write_scan_progress_json(p, json);
    (void)app.emit(app::kScanProgressEvent, std::move(json));  // a failed send is dropped
    // With waits of 100 ms, round 50 comes after 49 waits, about 4.9 s in; a shorter scan logs no
    // progress line.
    if (++rounds % 50 == 0) app::write_log(progress_log_line(p));
    std::unique_lock l(g_progress_mutex);
    // Sleeps up to 100 ms but returns at once when `done` is set, so joining the thread need not
    // wait out the interval.
    g_progress_wake.wait_for(l, std::chrono::milliseconds(100), [&] { return done.load(); });
  } while (!done.load());
}

void cancel_scan(ScannerState& state) {
  // The flag is set while the slot is locked, which scan_drive_blocking relies on when it reads
  // the flag after release_slot().
  auto slot = state.active_scan.lock();
  if (slot.poisoned() || !*slot) return;
  (*slot)->cancelled.store(true);
}

Result<ScanResult> scan_drive_blocking(const app::AppHandle& app, ScannerState& state, const DriveKey& drive) {
  const std::string& key = drive.text();
  const std::string root = key + ":/";
  const auto native = platform::drive_path_to_native(root);
  if (!native || !platform::exists(*native)) return err("Drive " + key + ": is not available");
  const std::string root_text = key + ":\\";
  app::write_log("Scan started: " + root_text);

  uint64_t cluster = volume_cluster_size(root);
  auto scan = std::make_shared<ActiveScan>(cluster == 0 ? 1 : cluster);
  {
    // Locked for the assignment alone: cancel_scan and release_slot() need the same lock later.
    auto slot = state.active_scan.lock();
    if (slot.poisoned()) return err("lock poisoned");
    *slot = scan;
  }
  Registration reg(app, state, scan);
  records::LinkIndex links;
  FolderEntry tree = scan_directory(root, scan, 0, &links);
  reg.stop_progress();
  // Once the slot is released no new cancel can reach this scan, and one that did has already set
  // the flag, so the check below is final.
  if (!reg.release_slot()) return err("lock poisoned");
  if (scan->cancelled.load()) {
    app::write_log("Scan cancelled: " + root_text);
    return err("Scan cancelled");
  }

  // Both stay 0 when the drive is not in the list.
  uint64_t total = 0, free = 0;
  for (const DriveInfo& d : list_drives_blocking(true))
    if (text::ascii_iequals(d.letter, key)) {
      total = d.total_bytes;
      free = d.free_bytes;
      break;
    }
  // Must run before the tree is moved into the result.
  TreeTotals totals = collect_tree_totals(tree);
  std::vector<ScanError> errors;
  {
    auto e = scan->errors.lock();
    if (!e.poisoned()) errors = *e;
  }
  const uint64_t ms = elapsed_ms(reg.start());
  app::write_log("Scan finished: " + root_text + ": " + std::to_string(scan->files_scanned.load()) + " files, " +
                 std::to_string(scan->folders_scanned.load()) + " folders, " +
                 std::to_string(scan->bytes_scanned.load()) + " bytes, " + std::to_string(ms) + " ms, " +
                 std::to_string(errors.size()) + " errors");

  auto result = std::make_shared<ScanResult>();
  result->root = std::move(tree);
  result->drive_total = total;
  // Guards the unsigned subtraction: total 100 and free 120 give 0, not a huge number.
  result->drive_used = total > free ? total - free : 0;
  result->drive_free = free;
  result->scan_duration_ms = ms;
  result->errors = std::move(errors);
  result->largest_files = std::move(totals.largest_files);
  result->category_totals = std::move(totals.category_totals);
  result->size_on_disk_measured = true;
  result->links = std::move(links);

  // The cache and this save share one tree; a prune copies before it changes it.
  put_cached_scan(state, key, result);
  // A failed save is only logged; the scan still answers from the tree it holds.
  if (auto saved = snapshots::save_snapshot_file(key, *result))
    app::write_log("Snapshot saved for " + key + ":");
  else
    app::write_log("Snapshot save failed for " + key + ": " + saved.error());
  // Checked after caching and saving, so a reply refused here leaves both steps done.
  if (auto fits = check_summary_reply(*result); !fits) return std::move(fits).take_error();
  return scan_summary(*result);
}

Result<ScanResult> scan_drive_blocking(const app::AppHandle& app, ScannerState& state, std::string_view drive_letter) {
  return with_drive_key(drive_letter, [&](const DriveKey& key) { return scan_drive_blocking(app, state, key); });
}

}  // namespace quillvane::scanner
