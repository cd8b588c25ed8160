#pragma once
// Deletion of the page's items, to the trash or for good, with progress
// events and one deletion-log row per item. Runs on a blocking-pool thread;
// keeps nothing between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/handle.hpp"
#include "base/result.hpp"

namespace quillvane::deletion {

enum class DeleteMode { RecycleBin, Permanent };

// Payload of "delete-progress".
struct DeleteProgress {
  uint64_t processed = 0;
  uint64_t total = 0;
  std::string current_path;
  bool operator==(const DeleteProgress&) const = default;
};

struct DeleteOutcome {
  std::string path;  // exactly as received
  bool success = false;
  std::optional<std::string> error;
  bool operator==(const DeleteOutcome&) const = default;
};

struct DeleteResult {
  std::vector<DeleteOutcome> outcomes;
  uint64_t total_freed = 0;
};

std::string write_delete_progress_json(const DeleteProgress& p);
std::string serialize_delete_result(const DeleteResult& r);

// Item by item, in order; one item's failure never stops the others and the
// call never fails. Sends "delete-progress" before each item and once at
// the end; leaves the scan cache alone.
DeleteResult delete_paths(const app::AppHandle& app, const std::vector<std::string>& paths, bool permanent);

// The body of delete_to_recycle_bin and delete_permanently: the confirmation
// row first, then delete_paths, answered as compact JSON.
Result<std::string> delete_command(const app::AppHandle& app, std::vector<std::string> paths,
                                   std::optional<std::string> confirmation, DeleteMode mode);

}  // namespace quillvane::deletion
