#include <fstream>
#include <iterator>

#include "app/data_dirs.hpp"
#include "mcp/settings/config.hpp"
#include "platform/files.hpp"

namespace quillvane::mcp {

McpConfig read_mcp_config_file(const std::filesystem::path& file) {
  std::string text;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};  // unreadable (a folder, an I/O error)
  }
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
  if (auto e = platform::write_file_atomic((*dir / "mcp.json").string(), write_mcp_config_text(config), 0600))
    return err(std::move(*e));
  return {};
}

}  // namespace quillvane::mcp
