#include "app/data_dirs.hpp"
#include "mcp/settings/config.hpp"
#include "platform/files.hpp"

namespace quillvane::mcp {

McpConfig read_mcp_config_file(const std::filesystem::path& file) {
  std::string text;
  // Unreadable (a folder, an I/O error) or larger than settings can be: the
  // defaults, as for a damaged file. A link is followed, as it always was.
  if (platform::read_file_whole(file.string(), text, nullptr, kMaxMcpConfigBytes, true)) return {};
  return parse_mcp_config(text).value_or(McpConfig{});
}

McpConfig load_mcp_config() {
  const auto dir = app::roaming_data_dir();
  if (!dir) return {};
  return read_mcp_config_file(*dir / "mcp.json");
}

Status save_mcp_config(const McpConfig& config) {
  const auto dir = app::roaming_data_dir();
  if (!dir) return err(std::string(kNoAppDataFolder));
  // A folder made before (by hand, or by an older version) is tightened; if
  // that fails the file's own mode still keeps the key private.
  (void)platform::set_folder_mode(dir->string(), 0700);
  const std::string file = (*dir / "mcp.json").string();
  // A save killed before its rename left the key in its new file.
  platform::remove_stale_temporaries(file);
  if (auto e = platform::write_file_atomic(file, write_mcp_config_text(config), 0600)) return err(std::move(*e));
  return {};
}

}  // namespace quillvane::mcp
