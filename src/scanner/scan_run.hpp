#pragma once
// One scan of a drive from the argument to the reply: registers the running
// scan, sends "scan-progress" every 100 ms, walks, totals, caches, saves the
// snapshot and answers the summary. Blocking; run it off the window's thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "scanner/cache.hpp"
#include "scanner/walk.hpp"

namespace quillvane::scanner {

// On the drive's key, or on its text read first ("Invalid drive letter: {}").
Result<records::ScanResult> scan_drive_blocking(const app::AppHandle& app, ScannerState& state, const DriveKey& drive);
Result<records::ScanResult> scan_drive_blocking(const app::AppHandle& app, ScannerState& state,
                                                std::string_view drive_letter);

// Sets the running scan's cancel flag, if a scan is running.
void cancel_scan(ScannerState& state);

// The progress thread's loop: one report at once, then one every 100 ms;
// returns once `done` is set.
void scan_progress_loop(const app::AppHandle& app, const std::shared_ptr<ActiveScan>& scan,
                        const std::atomic<bool>& done, std::chrono::steady_clock::time_point start);

records::ScanProgress read_progress(ActiveScan& scan, std::chrono::steady_clock::time_point start);
// The log's progress line: the current path with its control characters as
// visible marks.
std::string progress_log_line(const records::ScanProgress& p);

}  // namespace quillvane::scanner
