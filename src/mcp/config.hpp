#pragma once
// The assistant settings and their file mcp.json in the roaming data folder.
// parse_mcp_config (config.cpp) needs only the JSON library and nothing that
// clang 14 lacks, so a fuzz target can link it alone; the file reading is in
// config_file.cpp.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillvane::mcp {

inline constexpr uint16_t kDefaultPort = 47615;

struct McpConfig {
  bool enabled = false;
  std::optional<std::string> key;
  uint16_t port = kDefaultPort;

  bool operator==(const McpConfig&) const = default;
};

// Parses the text of mcp.json; none when the text is not a valid settings
// file (then every field takes its default, also those read correctly).
// Accepts an object (keys in any order, each at most once, other keys
// skipped) or an array of at most three values in the order enabled, key,
// port; white space around it may only be space, tab, CR and LF.
std::optional<McpConfig> parse_mcp_config(std::string_view text);

// Reads the settings file; the defaults when it cannot be read or is invalid.
McpConfig read_mcp_config_file(const std::filesystem::path& file);

// The settings as start-up reads them: mcp.json in roaming_data_dir(), the
// defaults when that folder is unknown. Never fails, logs nothing, writes
// nothing.
McpConfig load_mcp_config();

}  // namespace quillvane::mcp
