#pragma once
// Reports of a cached scan for the user: a self-contained HTML page or a CSV
// table of every folder. Rendered from the cache, never from the disk, and
// written as they are rendered: the whole text is never held. Names and paths
// show their bidirectional controls as marks (text::mark_bidi_controls). Any
// thread; export_scan_blocking holds the cache lock until the file is written.
#include <cstdint>
#include <functional>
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
// The same texts appended to `out`, handed to `spill` whenever `out` passes
// 1 MiB (the spill takes the text and clears `out`; false stops the report,
// which then answers false). What is left in `out` at the end is the rest.
using ReportSpill = std::function<bool(std::string& rendered)>;
bool render_html_report(const records::ScanResult& scan, std::string_view drive_key, std::string& out,
                        const ReportSpill& spill);
bool render_csv_report(const records::ScanResult& scan, std::string& out, const ReportSpill& spill);
// Sees the size of every piece an export writes (tests only; null for none).
using ExportWriteHook = std::function<void(size_t piece)>;
void set_export_write_hook_for_testing(ExportWriteHook* hook);
// One table row per folder, pre-order, to the grandchildren of `folder` at depth 0.
void render_folder_rows(const records::FolderEntry& folder, unsigned depth, std::string& out);

// "Could not write export to {}: {}"
std::string export_write_error(std::string_view out_path, std::string_view system_error);

// Errors, in the order checked: "Invalid drive letter: {}", "cache lock
// poisoned", "No scan cached for drive {}:", "Unknown export format: {}",
// "Export file name must end with {} for a {} export.", then "Invalid path:
// it contains a NUL character.", the write error for a target that is not a
// regular file ("Not a regular file"), or the system's. The file at
// `out_path` (as received) is replaced whole by a new one renamed over it,
// with the old file's permission bits; a link there is replaced, never
// written through.
Status export_scan_blocking(scanner::ScannerState& state, std::string_view drive, std::string_view format,
                            std::string_view out_path);

}  // namespace quillvane::reports
