/*
 * Answers the duplicate search and the report export from the scanner's shared state. Both turn
 * the drive's text into a key first and stop with an error if that fails. A found report then
 * passes through duplicate_report_response, which checks its size before writing it as JSON.
 */
#include "commands/report_commands.hpp"

#include <exception>
#include <new>
#include <stdexcept>

#include "duplicates/finder.hpp"
#include "duplicates/saved.hpp"
#include "records/json.hpp"
#include "reports/export.hpp"

namespace quillvane::commands {

Result<Json> duplicate_report_response(records::DuplicateReport report) {
  // The JSON's size is computed from the report, so one that is too large is refused before its
  // text takes up memory.
  if (auto fits = duplicates::check_report_reply(report, records::duplicate_report_json_size(report)); !fits)
    return std::move(fits).take_error();
  // The writer fails only when its buffer cannot grow.
  try {
    Json out;
    records::write_duplicate_report_json(report, out.text);
    return out;
  } catch (const std::bad_alloc& e) {
    // The partly written text goes with `out`; the caller gets the message alone.
    return err(e.what());
  } catch (const std::length_error& e) {
    return err(e.what());
  }
}

Result<Json> find_duplicates(std::shared_ptr<scanner::ScannerState> state, std::string drive, uint64_t min_size,
                             uint64_t limit_groups, bool include_system) {
  // The drive's text is read into its key here, once.
  auto key = scanner::parse_drive_letter(drive);
  if (!key) return std::move(key).take_error();
  auto report = duplicates::find_duplicates_in_cache(*state, *key, min_size, limit_groups, include_system);
  if (!report) return std::move(report).take_error();
  return duplicate_report_response(std::move(*report));
}

Status export_scan(std::shared_ptr<scanner::ScannerState> state, std::string drive, std::string format,
                   std::string out_path) {
  return scanner::with_drive_key(drive, [&](const scanner::DriveKey& key) {
    return reports::export_scan_blocking(*state, key, format, out_path);
  });
}

}  // namespace quillvane::commands
