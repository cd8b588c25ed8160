// The reading tools: they answer from the drive list, the scan cache, the
// running-scan slot, the saved duplicate reports and the queue mirror, and
// change nothing.
#include <cstdint>

#include "base/text.hpp"
#include "duplicates/saved.hpp"
#include "mcp/tools/duplicates_reply.hpp"
#include "mcp/tools/tool_views.hpp"
#include "mcp/tools/tools_internal.hpp"
#include "records/json.hpp"
#include "scanner/drives.hpp"
#include "scanner/orderings.hpp"
#include "scanner/search.hpp"

namespace quillvane::mcp::tools {
namespace {

// Sent with each get_status reply, so the assistant reads these rules before it picks a drive or
// stages anything.
constexpr std::string_view kStatusNote =
    "sizeBytes is the logical size; sizeOnDiskBytes is the space really used (online-only cloud files use none). "
    "Only scanned drives can be browsed or searched. Use start_scan for others. You can stage items for deletion, "
    "but only the user can delete them.";

// Shared by list_folder and file_type_breakdown, which look in the cache themselves; the tools
// that go through a scanner function return that function's error instead.
std::string not_scanned_text(std::string_view key) {
  return "Drive " + std::string(key) + ": has not been scanned. Use start_scan first.";
}

// The test subtracts instead of adding, so it cannot overflow itself. With a = UINT64_MAX - 5 and
// b = 10, 10 > 5 gives UINT64_MAX, where a plain sum would wrap round to 4.
uint64_t add_saturating(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Starts from json::array() because a default json value is null: an empty list must reach the
// assistant as [].
json array_of(std::vector<json> items) {
  json out = json::array();
  for (json& j : items) out.push_back(std::move(j));
  return out;
}

}  // namespace

// Gathers its parts one after another, with the cache lock and the slot lock each released at the
// end of its own block. The reply is therefore not a picture of one instant: a scan may end
// between two parts.
ToolResult get_status(const ToolContext& ctx, const json&) {
  json result = json::object();
  result["drives"] = array_of(drives_to_status_json(scanner::list_drives_blocking(false)));
  {
    // Held until the scans have been turned into JSON, since that step still reads the cache. A
    // poisoned cache fails the whole call.
    auto cache = ctx.scanner->scan_cache.lock();
    if (cache.poisoned()) return err(std::string(kCacheUnavailable));
    auto keys = collect_cached_scans(*cache);
    scanner::sort_scans_by_letter(keys);
    result["scannedDrives"] = array_of(scanned_drives_to_json(std::move(keys), *cache));
  }
  {
    auto slot = ctx.scanner->active_scan.lock();
    // A poisoned slot is reported as no scan running rather than as an error, and is tested first
    // so that its content is not read.
    result["scanInProgress"] = !slot.poisoned() && *slot != nullptr;
  }
  // Works on its own vector of the queue, so the loop below needs no lock.
  const std::vector<QueueItem> queue = snapshot_mcp_queue(*ctx.mcp);
  uint64_t total = 0;
  json items = json::array();
  for (size_t i = 0; i < queue.size(); ++i) {
    // The total covers the whole queue, while only the first kMaxStatusQueueItems entries are
    // listed. The count and totalBytes can thus exceed what the items add up to.
    total = add_saturating(total, queue[i].size);
    if (i < kMaxStatusQueueItems) items.push_back(queue_item_to_json_value(queue[i]));
  }
  json deletion_queue = json::object();
  deletion_queue["count"] = static_cast<uint64_t>(queue.size());
  deletion_queue["totalBytes"] = total;
  deletion_queue["items"] = std::move(items);
  result["deletionQueue"] = std::move(deletion_queue);
  result["note"] = std::string(kStatusNote);
  return result;
}

// The arguments other than the path are checked before the lock is taken. From then on the lock
// stays held to the end, because the folder and its child references point into the cached tree.
ToolResult list_folder(const ToolContext& ctx, const json& args) {
  auto drive = required_string_arg(args, "drive");
  if (!drive) return std::move(drive).take_error();
  auto key = scanner::parse_drive_letter(*drive);
  if (!key) return std::move(key).take_error();
  const uint64_t limit = read_limit(args);
  auto mode = read_size_mode(args);
  if (!mode) return std::move(mode).take_error();

  auto cache = ctx.scanner->scan_cache.lock();
  if (cache.poisoned()) return err(std::string(kCacheUnavailable));
  // An entry may exist with a null scan, which is treated like a missing one and must be ruled out
  // before the root is read.
  const auto it = cache->find(key->text());
  if (it == cache->end() || !it->second) return err(not_scanned_text(key->text()));
  // The root is the default: a path that is missing, not a string or blank lists the top of the
  // drive.
  const records::FolderEntry* folder = &it->second->root;
  const json* path = base::json_member(args, "path");
  if (path && path->is_string() && !text::trim(path->get_ref<const std::string&>()).empty()) {
    // The path as given first: on Linux white space and '\' may be
    // characters of a name.
    const std::string& given = path->get_ref<const std::string&>();
    // Cleared so that a path with no match ends in the error below instead of silently listing the
    // root.
    folder = nullptr;
    for (const std::string& spelling : tool_path_spellings(given))
      if ((folder = scanner::find_folder(it->second->root, spelling))) break;
    if (!folder) return err("Folder not found in the scan: " + normalize_tool_path(given));
  }

  auto refs = collect_child_refs(folder->children);
  // All children are sorted before the limit is applied, so the cut follows the chosen size over
  // the whole folder and not the stored order.
  scanner::sort_node_refs_by_size(refs, *mode == SizeMode::disk);
  json items = json::array();
  for (size_t i = 0; i < refs.size() && i < limit; ++i) items.push_back(tree_node_to_mcp_json(*refs[i]));

  json result = json::object();
  result["path"] = std::string(folder->path());
  result["sizeBytes"] = folder->total_size;
  result["sizeOnDiskBytes"] = folder->allocated_size;
  result["onlineOnlyBytes"] = folder->cloud_only_size;
  result["sortedBy"] = std::string(size_mode_name(*mode));
  result["itemCount"] = static_cast<uint64_t>(refs.size());
  // With 250 children and a limit of 100, itemCount is 250, 100 items are listed and this is true;
  // with exactly 100 children it is false.
  result["truncated"] = refs.size() > limit;
  result["items"] = std::move(items);
  return result;
}

ToolResult search_files(const ToolContext& ctx, const json& args) {
  auto drive = required_string_arg(args, "drive");
  if (!drive) return std::move(drive).take_error();
  const json* q = base::json_member(args, "query");
  // A query that is missing or not a string becomes empty, which is allowed as long as extensions
  // are given.
  const std::string query = q && q->is_string() ? q->get<std::string>() : std::string();
  const json* ext = base::json_member(args, "extensions");
  const std::vector<std::string> extensions = ext ? collect_string_args(*ext) : std::vector<std::string>{};
  // Each folder's spellings in turn, the first its text less any white
  // space before it.
  std::vector<std::string> folders;
  if (const json* f = base::json_member(args, "folders"))
    for (const std::string& folder : collect_string_args(*f)) folders.emplace_back(text::trim_start(folder));
  // Trimmed for this test only; the search receives the query with its white space.
  if (text::trim(query).empty() && extensions.empty()) return err("Give a query, extensions, or both.");
  auto key = scanner::parse_drive_letter(*drive);
  if (!key) return std::move(key).take_error();
  const uint64_t limit = read_limit(args);

  // The spelling function is handed over along with the folders, so the search can ask for a
  // folder's other spellings itself.
  auto found =
      scanner::search_scan_blocking(*ctx.scanner, *key, query, extensions, folders, limit, further_tool_path_spellings);
  if (!found) return std::move(found).take_error();
  json results = json::array();
  for (const records::TreeNode& node : *found) results.push_back(tree_node_to_mcp_json(node));
  json result = json::object();
  result["count"] = static_cast<uint64_t>(found->size());
  // Only a hint: with a limit of 50, 49 results give false, but 50 give true even if there is no
  // 51st match.
  result["mayBeMore"] = found->size() >= limit;
  result["results"] = std::move(results);
  return result;
}

// The size mode is read first, so a bad one is reported ahead of a missing drive. It picks the
// size to rank by and is echoed in sortedBy.
ToolResult largest_files(const ToolContext& ctx, const json& args) {
  auto mode = read_size_mode(args);
  if (!mode) return std::move(mode).take_error();
  auto drive = required_string_arg(args, "drive");
  if (!drive) return std::move(drive).take_error();
  auto key = scanner::parse_drive_letter(*drive);
  if (!key) return std::move(key).take_error();
  const uint64_t limit = read_limit(args);
  auto files = scanner::list_largest_files_blocking(*ctx.scanner, *key, limit, *mode == SizeMode::disk);
  if (!files) return std::move(files).take_error();
  json result = json::object();
  result["sortedBy"] = std::string(size_mode_name(*mode));
  result["files"] = array_of(files_to_tool_nodes(std::move(*files)));
  return result;
}

// The category goes to the scanner as given, and an error from there is returned unchanged.
ToolResult files_by_type(const ToolContext& ctx, const json& args) {
  auto drive = required_string_arg(args, "drive");
  if (!drive) return std::move(drive).take_error();
  auto category = required_string_arg(args, "category");
  if (!category) return std::move(category).take_error();
  auto key = scanner::parse_drive_letter(*drive);
  if (!key) return std::move(key).take_error();
  const uint64_t limit = read_limit(args);
  // Always by logical size: the tool has no sizeMode.
  auto files = scanner::list_category_files_blocking(*ctx.scanner, *key, *category, limit, false);
  if (!files) return std::move(files).take_error();
  json result = json::object();
  result["files"] = array_of(files_to_tool_nodes(std::move(*files)));
  return result;
}

// Answers from the saved report alone, without the scan cache, so the drive need not be among the
// scanned ones.
ToolResult get_duplicates(const ToolContext&, const json& args) {
  auto drive = required_string_arg(args, "drive");
  if (!drive) return std::move(drive).take_error();
  const uint64_t limit = read_limit(args);
  auto saved = duplicates::load_saved_duplicates(*drive);
  if (!saved)
    return err("No duplicate report for drive " + *drive +
               ". Ask the user to open the Duplicates tab in Quillvane and run it.");
  // Counted before the groups are moved out on the next line. A report of 500 groups with a limit
  // of 100 still gives a groupCount of 500.
  const uint64_t group_count = saved->report.groups.size();
  const std::vector<records::DuplicateGroup> kept = take_groups(std::move(saved->report.groups), limit);
  // Refused before any value is built: `limit` caps the groups, not their files.
  if (auto fits = check_duplicates_reply(kept); !fits) return std::move(fits).take_error();
  json groups = json::array();
  for (const records::DuplicateGroup& g : kept) groups.push_back(records::duplicate_group_to_json_value(g));
  json result = json::object();
  result["minSizeBytes"] = saved->min_size;
  result["includesSystemFolders"] = saved->include_system;
  // This and redundantFiles describe the whole report, not just the groups listed.
  result["totalWastedBytes"] = saved->report.total_wasted;
  result["redundantFiles"] = saved->report.redundant_files;
  result["groupCount"] = group_count;
  result["groups"] = std::move(groups);
  return result;
}

// Reads totals stored with the scan instead of walking the tree, so there is no limit to apply.
// The lock is held while they are copied into the reply.
ToolResult file_type_breakdown(const ToolContext& ctx, const json& args) {
  auto drive = required_string_arg(args, "drive");
  if (!drive) return std::move(drive).take_error();
  auto key = scanner::parse_drive_letter(*drive);
  if (!key) return std::move(key).take_error();
  auto cache = ctx.scanner->scan_cache.lock();
  if (cache.poisoned()) return err(std::string(kCacheUnavailable));
  const auto it = cache->find(key->text());
  if (it == cache->end() || !it->second) return err(not_scanned_text(key->text()));
  json categories = json::array();
  for (const records::CategoryTotal& c : it->second->category_totals)
    categories.push_back(records::category_total_to_json_value(c));
  json result = json::object();
  result["categories"] = std::move(categories);
  return result;
}

}  // namespace quillvane::mcp::tools
