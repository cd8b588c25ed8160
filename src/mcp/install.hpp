#pragma once
// Registering the local assistant server with the assistants that are set
// up through their own command-line tools: Codex (codex), Gemini CLI
// (gemini), Antigravity CLI (agy) and Claude Code (claude). Each body reads
// the settings afresh, runs the tool's command lines one after another
// without a shell, and gives one sentence for the user or an error text.
// Nothing is kept between calls; no lock is held while a tool runs. The key
// never reaches a reply or a log line: a tool that echoes it is shown with
// "<key>" in its place. Blocking; any thread may call.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "mcp/state.hpp"

namespace quillvane::mcp {

// What a registration hands to a tool, from one mcp_status.
struct Registration {
  std::string url;     // the status's, with the configured port
  std::string key;     // passed checked_mcp_key, so it holds only "qvn_" and hex digits
  std::string header;  // "Authorization: Bearer {key}"
};
Result<Registration> registration_values(McpState& state);

// The name every assistant knows the server by.
inline constexpr std::string_view kRegistrationName = "quillvane";

// The command lines a registration runs, argument for argument; the
// assistant dialog shows the "add" lines as its setup snippets. Arguments
// may be a placeholder: "{name}" (the server's name), "{url}", "{header}"
// ("Authorization: Bearer {key}") or "{variable}" (Codex's key variable).
struct RegistrationCommand {
  std::string_view id;  // "claude", "codex", "gemini", "agy"
  std::string_view program;
  std::vector<std::string_view> remove;
  std::vector<std::string_view> add;
};
const std::vector<RegistrationCommand>& registration_commands();

// `args` with each placeholder replaced by its value.
std::vector<std::string> filled_arguments(const std::vector<std::string_view>& args, const Registration& r);

// The line of a failed tool that a reply quotes, with the key masked.
// Codex and Claude Code: the first line of standard error ("unknown error"
// when it is empty). Gemini rows: the first line of standard error followed
// by standard output that is not blank ("unknown error" when none is).
std::string first_error_line(std::string_view err_bytes, std::string_view key);
std::string first_nonblank_line(std::string_view err_bytes, std::string_view out_bytes, std::string_view key);

Result<std::string> mcp_add_to_codex_blocking(McpState& state);
Result<std::string> mcp_add_to_gemini_blocking(McpState& state);
Result<std::string> mcp_add_to_claude_code_blocking(McpState& state);

}  // namespace quillvane::mcp
