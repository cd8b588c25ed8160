#pragma once
// The assistant settings and their file mcp.json in the roaming data folder.
// parse_mcp_config and write_mcp_config_text (config.cpp) need only the JSON
// library and nothing that clang 14 lacks, so a fuzz target can link them
// alone; the file reading and writing is in config_file.cpp.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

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

// The file's text: five lines ("{", one line per field in the order enabled,
// key, port, each indented by two spaces, "}"), LF-separated, no final LF.
std::string write_mcp_config_text(const McpConfig& config);

// A settings file larger than this is damaged, and is not read.
inline constexpr uint64_t kMaxMcpConfigBytes = uint64_t{64} << 10;

// Reads the settings file; the defaults when it cannot be read, is larger
// than kMaxMcpConfigBytes or is invalid.
McpConfig read_mcp_config_file(const std::filesystem::path& file);

// The settings as start-up reads them: mcp.json in roaming_data_dir(), the
// defaults when that folder is unknown. Never fails, logs nothing, writes
// nothing.
McpConfig load_mcp_config();

inline constexpr std::string_view kNoAppDataFolder = "Could not locate the app data folder";

// Writes mcp.json in roaming_data_dir(): the file holds the access key, so it
// is mode 0600 in a folder of mode 0700, and it is written to a new file
// beside it and renamed over the old one, so a crash never loses the key.
// Fails with kNoAppDataFolder, or with the system's error text. Callers hold
// the settings lock, so two saves never interleave.
Status save_mcp_config(const McpConfig& config);

}  // namespace quillvane::mcp
