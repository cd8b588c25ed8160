#pragma once
// Reports of a cached scan for the user: a self-contained HTML page or a CSV
// table of every folder. Built whole in memory from the cache, never from
// the disk. Names and paths show their bidirectional controls as marks
// (text::mark_bidi_controls). Any thread; export_scan_blocking holds the
// cache lock until the file is written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "records/records.hpp"
#include "scanner/cache.hpp"

namespace quillvane::reports {

// "0 B", "{} B" below 1024, else "{:.1} {}" in KB, MB, GB, TB, PB (powers of 1024).
std::string format_size(uint64_t bytes);
// & first, then < > and the double quote; the single quote stays.
std::string escape_html(std::string_view text);
// The fields as CSV fields (base/csv.hpp), joined with ',', ended by a line
// feed.
std::string csv_line(const std::vector<std::string>& fields);

std::string render_html_report(const records::ScanResult& scan, std::string_view drive_key);
std::string render_csv_report(const records::ScanResult& scan);
// One table row per folder, pre-order, to the grandchildren of `folder` at depth 0.
void render_folder_rows(const records::FolderEntry& folder, unsigned depth, std::string& out);

// "Could not write export to {}: {}"
std::string export_write_error(std::string_view out_path, std::string_view system_error);

// Errors, in the order checked: "Invalid drive letter: {}", "cache lock
// poisoned", "No scan cached for drive {}:", "Unknown export format: {}",
// "Export file name must end with {} for a {} export.", then "Invalid path:
// it contains a NUL character.", the write error for a target that is not a
// regular file ("Not a regular file"), or the system's. The file at
// `out_path` (as received) is replaced whole by a new one renamed over it; a
// link there is replaced, never written through.
Status export_scan_blocking(scanner::ScannerState& state, std::string_view drive, std::string_view format,
                            std::string_view out_path);

}  // namespace quillvane::reports
