/*
 * Reads the settings text whole and passes it to parse_mcp_config. A file that does not open, a
 * read that throws, text that does not parse and an unknown data folder all end in default
 * settings.
 */
#include <fstream>
#include <iterator>

#include "app/data_dirs.hpp"
#include "mcp/config.hpp"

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

}  // namespace quillvane::mcp
