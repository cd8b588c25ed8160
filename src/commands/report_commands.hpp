#pragma once
// Bodies of the duplicate search and report export commands.
// The bodies are called through the command table (commands/table.cpp): by the page and by quillvane-invoke.
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "commands/frame.hpp"
#include "scanner/cache.hpp"

namespace quillvane::commands {

// The report's compact JSON as the reply body, or the writer's error.
Result<Json> duplicate_report_response(records::DuplicateReport report);

Result<Json> find_duplicates(std::shared_ptr<scanner::ScannerState> state, std::string drive, uint64_t min_size,
                             uint64_t limit_groups, bool include_system);
Status export_scan(std::shared_ptr<scanner::ScannerState> state, std::string drive, std::string format,
                   std::string out_path);

}  // namespace quillvane::commands
