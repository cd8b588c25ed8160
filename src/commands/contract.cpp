/*
 * Gathers the command table, the event table, the record field tables and several name lists into
 * one JSON document. Command names, kinds and arguments come from the command table, while reply
 * types come from kReplies; the two are joined by position, so a new or moved command needs the
 * same change in both. A mismatch throws std::logic_error, so no partial document is returned.
 */
#include "commands/contract.hpp"

#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/events.hpp"
#include "commands/table.hpp"
#include "deletion/delete_fields.hpp"
#include "mcp/settings/install.hpp"
#include "mcp/settings/record_fields.hpp"
#include "mcp/settings/security.hpp"
#include "mcp/tools/record_fields.hpp"
#include "records/contract.hpp"
#include "system/locations.hpp"

namespace quillvane::commands {
namespace {

// What each command answers: "null", "boolean", "text", a record's name;
// `list` for a list of them, `nullable` when it may answer null.
struct ReplyRow {
  std::string_view command;
  std::string_view type;
  // The defaults describe a single value that is never null, so most entries need only a name and
  // a type.
  bool list = false;
  // Entries are filled by position, so a nullable reply has to spell out `list` first:
  // {"get_cached_scan", "ScanResult", false, true} is one record or null.
  bool nullable = false;
};

// In the command table's order; contract_json refuses a table that differs.
constexpr ReplyRow kReplies[] = {
    {"open_file", "null"},
    {"open_in_explorer", "null"},
    {"copy_to_clipboard", "null"},
    {"log_frontend", "null"},
    {"is_portable", "boolean"},
    {"portable_unload_step", "null"},
    {"get_cached_scan", "ScanResult", false, true},
    {"get_snapshot_info", "SnapshotMeta", false, true},
    {"get_saved_duplicates", "SavedDuplicates", false, true},
    {"cancel_scan", "null"},
    {"mcp_status", "McpStatus"},
    {"mcp_enable", "McpStatus"},
    {"mcp_disable", "McpStatus"},
    {"mcp_regenerate_key", "McpStatus"},
    {"mcp_change_port", "McpStatus"},
    {"mcp_sync_queue", "null"},
    {"scan_drive", "ScanResult"},
    {"list_drives", "DriveInfo", true},
    {"save_snapshot", "null"},
    {"load_snapshot", "ScanResult"},
    {"prune_cache", "text", true},
    {"list_largest_files", "FileEntry", true},
    {"list_category_files", "FileEntry", true},
    {"search_scan", "TreeNode", true},
    {"get_subtree", "FolderEntry"},
    {"get_folder_children", "TreeNode", true},
    {"delete_to_recycle_bin", "DeleteResult"},
    {"delete_permanently", "DeleteResult"},
    {"export_scan", "null"},
    {"find_duplicates", "DuplicateReport"},
    {"mcp_add_to_codex", "text"},
    {"mcp_add_to_gemini", "text"},
    {"mcp_add_to_claude_code", "text"},
    {"mcp_install_claude_desktop", "text"},
};

// The one shape for command replies and event payloads. For example, ("DriveInfo", true, false)
// gives {"type": "DriveInfo", "list": true, "nullable": false}.
nlohmann::json type_json(std::string_view type, bool list, bool nullable) {
  return {{"type", std::string(type)}, {"list", list}, {"nullable", nullable}};
}

}  // namespace

nlohmann::json contract_json() {
  using nlohmann::json;
  json commands = json::array();
  const auto& table = command_table();
  // Must come before the loop, which indexes kReplies by the command table's size: a longer table
  // would read past the array's end. A shorter one is refused as well.
  if (table.size() != std::size(kReplies)) throw std::logic_error("the reply table misses a command");
  for (size_t i = 0; i < table.size(); ++i) {
    const CommandRow& row = table[i];
    const ReplyRow& reply = kReplies[i];
    // Equal lengths do not prove equal order. If scan_drive and list_drives changed places in the
    // command table alone, list_drives would be published as answering a ScanResult.
    if (reply.command != row.name) throw std::logic_error("the reply table is out of the command table's order");
    // Created as an array and not as a default json value, so a command without keys gets [] and
    // not null.
    json args = json::array();
    for (const ArgKey& a : row.args)
      args.push_back(
          {{"key", std::string(a.key)}, {"type", std::string(a.type)}, {"list", a.list}, {"optional", a.optional}});
    commands.push_back({{"name", std::string(row.name)},
                        {"kind", row.kind == Kind::sync ? "sync" : "async"},
                        {"args", args},
                        {"reply", type_json(reply.type, reply.list, reply.nullable)}});
  }
  // An event payload may be a list but is always published as not nullable.
  json events = json::array();
  for (const app::EventRow& e : app::kEventTable)
    events.push_back({{"name", std::string(e.name)}, {"payload", type_json(e.payload, e.list, false)}});
  // Every record the page sends or receives, in the order the page's types list them.
  using namespace records;
  // json::array keeps the outer value an array whatever its elements look like. The list is kept
  // by hand: a record's field table gets into the document only through an entry here.
  json tables = json::array({
      field_table_json<DriveInfo>(),
      field_table_json<FileEntry>(),
      field_table_json<FolderEntry>(),
      field_table_json<ScanError>(),
      field_table_json<CategoryTotal>(),
      field_table_json<ScanResult>(),
      field_table_json<SnapshotMeta>(),
      field_table_json<ScanProgress>(),
      field_table_json<deletion::DeleteProgress>(),
      field_table_json<deletion::DeleteOutcome>(),
      field_table_json<deletion::DeleteResult>(),
      field_table_json<DuplicateGroup>(),
      field_table_json<DuplicateReport>(),
      field_table_json<SavedDuplicates>(),
      field_table_json<mcp::McpStatus>(),
      field_table_json<mcp::QueueItem>(),
      field_table_json<mcp::StagedItem>(),
  });
  json categories = json::array();
  for (std::string_view c : kCategoryNames) categories.push_back(std::string(c));
  json system_folders = json::array();
  for (std::string_view name : system::linux_system_folder_names()) system_folders.push_back(std::string(name));
  json fragments = json::array();
  for (std::string_view f : system::kSystemLocationFragments) fragments.push_back(std::string(f));
  // Each command line stays a list of separate words, so a word that holds a space keeps its
  // bounds and needs no quoting.
  json registrations = json::array();
  for (const mcp::RegistrationCommand& r : mcp::registration_commands()) {
    json add = json::array();
    for (std::string_view a : r.add) add.push_back(std::string(a));
    registrations.push_back({{"id", std::string(r.id)}, {"program", std::string(r.program)}, {"add", std::move(add)}});
  }
  // The finished lists are moved in, so the locals must not be read after this. nlohmann::json
  // sorts object keys by default: printed output starts with "categories", then "commands",
  // whatever the order written here.
  return {{"commands", std::move(commands)},
          {"events", std::move(events)},
          {"records", std::move(tables)},
          {"categories", std::move(categories)},
          {"systemLocations", {{"fragments", std::move(fragments)}, {"topFolders", std::move(system_folders)}}},
          {"registrations",
           {{"name", std::string(mcp::kRegistrationName)},
            {"variable", std::string(mcp::kKeyVariable)},
            {"commands", std::move(registrations)}}}};
}

}  // namespace quillvane::commands
