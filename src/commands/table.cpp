/*
 * Builds the list that ties each command name to its frame kind, its handler and the page
 * arguments it reads. row() derives both the handler and the argument keys from one list of
 * readers, and make_table() lists the rows. command_table() builds them on first use and keeps
 * them, and find_command() searches that same list, so the help and the lookup share one source.
 */
#include "commands/table.hpp"

#include "commands/delete_commands.hpp"
#include "commands/desktop_commands.hpp"
#include "commands/mcp_commands.hpp"
#include "commands/mcp_install_commands.hpp"
#include "commands/mcp_server_commands.hpp"
#include "commands/report_commands.hpp"
#include "commands/scan_commands.hpp"
#include "commands/shell_commands.hpp"
#include "records/json.hpp"
#include "scanner/drives.hpp"

namespace quillvane::commands {
namespace {

// An adapter, since the scanner gives a list and not reply text. It returns plain Json, so it has
// no error of its own to report; other bodies return Result, Status, bool or an optional, and
// handler_of must accept them all.
Json list_drives_reply(bool include_network) {
  Json out;
  records::write_list_json(scanner::list_drives_blocking(include_network), out.text, records::write_drive_info_json);
  return out;
}

template <class Reader>
void add_key(std::vector<ArgKey>& keys, const Reader& reader) {
  // Decided at compile time: for a reader without a `key` member the push_back is not compiled,
  // and the reader adds nothing to the help.
  if constexpr (requires { reader.key; })
    keys.push_back({reader.key, Reader::kShape, Reader::kOptional, Reader::kType, Reader::kList});
}

// A row whose handler runs `readers` in order and whose keys are the page
// arguments among them, so the help cannot drift from what is read.
template <class Body, class... Readers>
CommandRow row(std::string_view name, Kind kind, Body body, Readers... readers) {
  // The fold below runs left to right, so the keys stand in the order of the readers. For
  // get_subtree that is driveLetter, path, maxDepth.
  std::vector<ArgKey> keys;
  (add_key(keys, readers), ...);
  return {name, kind, handler_of(std::move(body), readers...), std::move(keys)};
}

// Readers stand in the order of the body's parameters. The compiler catches a wrong type but not
// two of the same type swapped: in list_category_files the drive and the category are both text,
// and in find_duplicates minSize and limitGroups are both U64. Row names and keys are string
// views, so they must outlive the table, as the literals here do.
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
  // The braces make an initializer list whose rows are copied into the vector, so a row must stay
  // copyable, its handler included.
  return {
      // Synchronous: run to the end on the main thread.
      // The desktop services come with the handle; the page sends none of it.
      row("open_file", Kind::sync, open_file, Handle{}, Text{"path"}),
      row("open_in_explorer", Kind::sync, open_in_explorer, Handle{}, Text{"path"}),
      row("copy_to_clipboard", Kind::sync, copy_to_clipboard, Handle{}, Scanner{}, Text{"text"}),
      row("log_frontend", Kind::sync, log_frontend, Text{"message"}),
      row("is_portable", Kind::sync, is_portable),
      row("portable_unload_step", Kind::sync, portable_unload_step, Handle{}, Window{}, U8{"step"}),
      row("get_cached_scan", Kind::sync, get_cached_scan, Scanner{}, Text{"driveLetter"}),
      row("get_snapshot_info", Kind::sync, get_snapshot_info, Text{"driveLetter"}),
      row("get_saved_duplicates", Kind::sync, get_saved_duplicates, Text{"driveLetter"}),
      row("cancel_scan", Kind::sync, cancel_scan, Scanner{}),
      row("mcp_status", Kind::sync, mcp_status, arg::State<mcp::McpState>{}),
      row("mcp_enable", Kind::sync, mcp_enable, Handle{}, arg::State<mcp::McpState>{}),
      row("mcp_disable", Kind::sync, mcp_disable, arg::State<mcp::McpState>{}),
      row("mcp_regenerate_key", Kind::sync, mcp_regenerate_key, arg::State<mcp::McpState>{}),
      row("mcp_change_port", Kind::sync, mcp_change_port, Handle{}, arg::State<mcp::McpState>{}),
      row("mcp_sync_queue", Kind::sync, mcp_sync_queue, arg::State<mcp::McpState>{}, arg::QueueItems{"items"}),
      // Asynchronous: a task on the blocking pool.
      row("scan_drive", Kind::async, scan_drive, Handle{}, Scanner{}, Text{"driveLetter"}),
      row("list_drives", Kind::async, list_drives_reply, OptBool{"includeNetwork", false}),
      row("save_snapshot", Kind::async, save_snapshot, Scanner{}, Text{"driveLetter"}),
      row("load_snapshot", Kind::async, load_snapshot, Scanner{}, Text{"driveLetter"}),
      row("prune_cache", Kind::async, prune_cache, Scanner{}, Text{"driveLetter"}, TextList{"paths"}),
      row("list_largest_files", Kind::async, list_largest_files, Scanner{}, Text{"driveLetter"}, U64{"limit"},
          OptBool{"byAllocated"}),
      row("list_category_files", Kind::async, list_category_files, Scanner{}, Text{"driveLetter"}, Text{"category"},
          U64{"limit"}, OptBool{"byAllocated"}),
      row("search_scan", Kind::async, search_scan, Scanner{}, Text{"driveLetter"}, Text{"query"},
          TextList{"extensions"}, OptTextList{"folders"}, U64{"limit"}),
      row("get_subtree", Kind::async, get_subtree, Scanner{}, Text{"driveLetter"}, Text{"path"}, U64{"maxDepth"}),
      row("get_folder_children", Kind::async, get_folder_children, Scanner{}, Text{"driveLetter"}, Text{"path"}),
      row("delete_to_recycle_bin", Kind::async, delete_to_recycle_bin, Handle{}, TextList{"paths"},
          arg::OptText{"confirmation"}),
      row("delete_permanently", Kind::async, delete_permanently, Handle{}, TextList{"paths"},
          arg::OptText{"confirmation"}),
      row("export_scan", Kind::async, export_scan, Scanner{}, Text{"driveLetter"}, Text{"format"}, Text{"outPath"}),
      row("find_duplicates", Kind::async, find_duplicates, Scanner{}, Text{"driveLetter"}, U64{"minSize"},
          U64{"limitGroups"}, OptBool{"includeSystem", false}),
      row("mcp_add_to_codex", Kind::async, mcp_add_to_codex, arg::State<mcp::McpState>{}),
      row("mcp_add_to_gemini", Kind::async, mcp_add_to_gemini, arg::State<mcp::McpState>{}),
      row("mcp_add_to_claude_code", Kind::async, mcp_add_to_claude_code, arg::State<mcp::McpState>{}),
      // Reads no argument of the page; the handle carries the desktop services.
      row("mcp_install_claude_desktop", Kind::async, mcp_install_claude_desktop, Handle{}),
  };
}

}  // namespace

const std::vector<CommandRow>& command_table() {
  // Built by the first call, with other threads waiting until it is complete. The vector is const
  // and does not grow afterwards, so pointers to its rows stay valid.
  static const std::vector<CommandRow> table = make_table();
  return table;
}

const CommandRow* find_command(std::string_view name) {
  // A linear search that stops at the first match: of two rows with the same name, the later one
  // could not be reached.
  for (const CommandRow& row : command_table())
    if (row.name == name) return &row;
  // An unknown name gives null, so the caller must test the pointer before using the row.
  return nullptr;
}

}  // namespace quillvane::commands
