#pragma once
// Bodies of the scan and cache commands: each turns the scanner's result
// into the reply's JSON text.
// The bodies are called through the command table (commands/table.cpp): by the page and by quillvane-invoke.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "commands/frame.hpp"
#include "scanner/cache.hpp"

namespace quillvane::commands {

Result<Json> scan_drive(app::AppHandle app, std::shared_ptr<scanner::ScannerState> state, std::string drive);
Status save_snapshot(std::shared_ptr<scanner::ScannerState> state, std::string drive);
Result<Json> load_snapshot(std::shared_ptr<scanner::ScannerState> state, std::string drive);
Result<Json> prune_cache(std::shared_ptr<scanner::ScannerState> state, std::string drive,
                         std::vector<std::string> paths);
Result<Json> list_largest_files(std::shared_ptr<scanner::ScannerState> state, std::string drive, uint64_t limit,
                                bool by_allocated);
Result<Json> list_category_files(std::shared_ptr<scanner::ScannerState> state, std::string drive, std::string category,
                                 uint64_t limit, bool by_allocated);
Result<Json> search_scan(std::shared_ptr<scanner::ScannerState> state, std::string drive, std::string query,
                         std::vector<std::string> extensions, std::vector<std::string> folders, uint64_t limit);
Result<Json> get_subtree(std::shared_ptr<scanner::ScannerState> state, std::string drive, std::string path,
                         uint64_t max_depth);
Result<Json> get_folder_children(std::shared_ptr<scanner::ScannerState> state, std::string drive, std::string path);

// Null when nothing is cached; an error when the reply would be too large.
Result<Json> get_cached_scan(std::shared_ptr<scanner::ScannerState> state, std::string drive);
std::optional<Json> get_snapshot_info(std::string drive);
// Null when there is no report (or it cannot be read); an error when the
// reply would be too large.
Result<Json> get_saved_duplicates(std::string drive);
Status cancel_scan(std::shared_ptr<scanner::ScannerState> state);

}  // namespace quillvane::commands
