#pragma once
// The desktop assistant's extension bundle, Quillvane.mcpb: a zip archive of
// the manifest, the relay script (server/index.js), the facts it answers the
// handshake and the tool list from (server/tools.json) and the icon. The
// bundle holds neither the key nor the port: the relay reads them from
// mcp.json for every message. Built anew on every call; blocking; any thread.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quillvane::platform {
class Desktop;
}

namespace quillvane::mcp {

inline constexpr const char* kBundleFileName = "Quillvane.mcpb";

// What the bundle tells about the server: the tool catalogue in its order,
// the initialize reply's instructions and the program's version.
struct BundleFacts {
  std::vector<nlohmann::json> tools;
  std::string instructions;
  std::string version;
};

// {"description", "name"} of each definition, copied as they are (null
// where a definition lacks one); the input schemas are left out.
std::vector<nlohmann::json> tool_summaries(const std::vector<nlohmann::json>& definitions);

// The two JSON entries as the bundle holds them: two-blank indentation,
// members in byte order of their keys, no line break at the end.
std::string bundle_manifest_json(const BundleFacts& facts);
std::string bundle_tools_json(const BundleFacts& facts);

// The fixed entries, held in the program.
std::string_view relay_script();
std::string_view bundle_icon_png();

// The archive's bytes: the entries in order, Deflate at level 6, dated
// 1980-01-01 00:00 and marked as Unix files with mode 0644, so the same
// facts always give the same bytes. The error is libzip's text.
Result<std::string> mcpb_bundle_bytes(const BundleFacts& facts);

// Writes the archive as Quillvane.mcpb in the user's private temporary
// folder (platform/user_temp.hpp) and gives its full path.
Result<std::string> build_mcpb_bundle(const BundleFacts& facts);

// Builds the bundle and opens it with the application registered for
// ".mcpb", or shows it in the file manager when there is none; gives the
// sentence for the user.
Result<std::string> mcp_install_claude_desktop_blocking(platform::Desktop& desktop, const BundleFacts& facts);

}  // namespace quillvane::mcp
