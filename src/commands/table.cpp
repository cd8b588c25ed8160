#include "commands/table.hpp"

#include "commands/desktop_commands.hpp"
#include "commands/mcp_commands.hpp"
#include "commands/mcp_install_commands.hpp"
#include "commands/mcp_server_commands.hpp"
#include "commands/scan_commands.hpp"
#include "commands/shell_commands.hpp"
#include "commands/storage_commands.hpp"
#include "records/json.hpp"
#include "scanner/drives.hpp"

namespace quillvane::commands {
namespace {

Json list_drives_reply(bool include_network) {
  Json out;
  records::write_list_json(scanner::list_drives_blocking(include_network), out.text, records::write_drive_info_json);
  return out;
}

std::vector<CommandRow> make_table() {
  using arg::Handle;
  using arg::OptTextList;
  using arg::TextList;
  using arg::U64;
  using Scanner = arg::State<scanner::ScannerState>;
  using arg::OptBool;
  using arg::Text;
  using arg::U8;
  using arg::Window;
  return {
      // Synchronous: run to the end on the main thread.
      // The desktop services come with the handle; the page sends none of it.
      {"open_file", Kind::sync, handler_of(open_file, Handle{}, Text{"path"})},
      {"open_in_explorer", Kind::sync, handler_of(open_in_explorer, Handle{}, Text{"path"})},
      {"copy_to_clipboard", Kind::sync, handler_of(copy_to_clipboard, Handle{}, Text{"text"})},
      {"log_frontend", Kind::sync, handler_of(log_frontend, Text{"message"})},
      {"is_portable", Kind::sync, handler_of(is_portable)},
      {"portable_unload_step", Kind::sync, handler_of(portable_unload_step, Handle{}, Window{}, U8{"step"})},
      {"get_cached_scan", Kind::sync, handler_of(get_cached_scan, Scanner{}, Text{"driveLetter"})},
      {"get_snapshot_info", Kind::sync, handler_of(get_snapshot_info, Text{"driveLetter"})},
      {"get_saved_duplicates", Kind::sync, handler_of(get_saved_duplicates, Text{"driveLetter"})},
      {"cancel_scan", Kind::sync, handler_of(cancel_scan, Scanner{})},
      {"mcp_status", Kind::sync, handler_of(mcp_status, arg::State<mcp::McpState>{})},
      {"mcp_enable", Kind::sync, handler_of(mcp_enable, Handle{}, arg::State<mcp::McpState>{})},
      {"mcp_disable", Kind::sync, handler_of(mcp_disable, arg::State<mcp::McpState>{})},
      {"mcp_regenerate_key", Kind::sync, handler_of(mcp_regenerate_key, arg::State<mcp::McpState>{})},
      {"mcp_change_port", Kind::sync, handler_of(mcp_change_port, Handle{}, arg::State<mcp::McpState>{})},
      {"mcp_sync_queue", Kind::sync, handler_of(mcp_sync_queue, arg::State<mcp::McpState>{}, arg::QueueItems{"items"})},
      // Asynchronous: a task on the blocking pool.
      {"scan_drive", Kind::async, handler_of(scan_drive, Handle{}, Scanner{}, Text{"driveLetter"})},
      {"list_drives", Kind::async, handler_of(list_drives_reply, OptBool{"includeNetwork", false})},
      {"save_snapshot", Kind::async, handler_of(save_snapshot, Scanner{}, Text{"driveLetter"})},
      {"load_snapshot", Kind::async, handler_of(load_snapshot, Scanner{}, Text{"driveLetter"})},
      {"prune_cache", Kind::async, handler_of(prune_cache, Scanner{}, Text{"driveLetter"}, TextList{"paths"})},
      {"list_largest_files", Kind::async,
       handler_of(list_largest_files, Scanner{}, Text{"driveLetter"}, U64{"limit"}, OptBool{"byAllocated"})},
      {"list_category_files", Kind::async,
       handler_of(list_category_files, Scanner{}, Text{"driveLetter"}, Text{"category"}, U64{"limit"},
                  OptBool{"byAllocated"})},
      {"search_scan", Kind::async,
       handler_of(search_scan, Scanner{}, Text{"driveLetter"}, Text{"query"}, TextList{"extensions"},
                  OptTextList{"folders"}, U64{"limit"})},
      {"get_subtree", Kind::async,
       handler_of(get_subtree, Scanner{}, Text{"driveLetter"}, Text{"path"}, U64{"maxDepth"})},
      {"get_folder_children", Kind::async,
       handler_of(get_folder_children, Scanner{}, Text{"driveLetter"}, Text{"path"})},
      {"delete_to_recycle_bin", Kind::async,
       handler_of(delete_to_recycle_bin, Handle{}, TextList{"paths"}, arg::OptText{"confirmation"})},
      {"delete_permanently", Kind::async,
       handler_of(delete_permanently, Handle{}, TextList{"paths"}, arg::OptText{"confirmation"})},
      {"export_scan", Kind::async,
       handler_of(export_scan, Scanner{}, Text{"driveLetter"}, Text{"format"}, Text{"outPath"})},
      {"find_duplicates", Kind::async,
       handler_of(find_duplicates, Scanner{}, Text{"driveLetter"}, U64{"minSize"}, U64{"limitGroups"},
                  OptBool{"includeSystem", false})},
      {"mcp_add_to_codex", Kind::async, handler_of(mcp_add_to_codex, arg::State<mcp::McpState>{})},
      {"mcp_add_to_gemini", Kind::async, handler_of(mcp_add_to_gemini, arg::State<mcp::McpState>{})},
      {"mcp_add_to_claude_code", Kind::async, handler_of(mcp_add_to_claude_code, arg::State<mcp::McpState>{})},
      // Reads no argument of the page; the handle carries the desktop services.
      {"mcp_install_claude_desktop", Kind::async, handler_of(mcp_install_claude_desktop, Handle{})},
  };
}

}  // namespace

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = make_table();
  return table;
}

const CommandRow* find_command(std::string_view name) {
  for (const CommandRow& row : command_table())
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace quillvane::commands
