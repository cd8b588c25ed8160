#pragma once
// A drive's saved duplicate report: "{key}.dupes" in the local data folder's
// "duplicates", one zstd frame of the positional MessagePack SavedDuplicates.
// Holds no state and takes no lock; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "records/records.hpp"

namespace quillvane::duplicates {

// None unless the drive argument's key is one letter A to Z. Creates the folder.
std::optional<std::filesystem::path> duplicates_file_path(std::string_view drive);

Status save_saved_duplicates(std::string_view drive, uint64_t min_size, bool include_system,
                             const records::DuplicateReport& report);
// None for a missing, unreadable or undecodable file; never fails.
std::optional<records::SavedDuplicates> load_saved_duplicates(std::string_view drive);

// Removes the files at or below any of the paths, compared byte for byte
// (trailing '/' aside: letter case counts); groups left with fewer than two
// files go; totals drop by what was removed, never below 0; order and
// `truncated` stay. A path holding '\' counts in its '/' form when no file of
// the report is at or below it as given, unless `forms_final` says the paths
// are already as the tree names them (scanner::prune_forms).
void prune_duplicate_report(records::DuplicateReport& report, const std::vector<std::string>& paths,
                            bool forms_final = false);
// Load, prune, save; a failed save deletes the file. Nothing when no report.
void prune_saved_duplicates(std::string_view drive, const std::vector<std::string>& paths, bool forms_final = false);

// A report's reply is bounded as a folder's is (snapshots::reply_fits):
// "Duplicate report is too large: {count} files" (every group's files).
Status check_report_reply(const records::DuplicateReport& report, uint64_t bytes);
// The same for a reply of `bytes` made from `groups` by a call that holds
// `held` bytes beside it and the copy it is written from.
Status check_groups_reply(const std::vector<records::DuplicateGroup>& groups, uint64_t bytes, uint64_t held);

// Removes the drive's report file, ignoring every failure.
void remove_saved_duplicates(std::string_view drive);

}  // namespace quillvane::duplicates
