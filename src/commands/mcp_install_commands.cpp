#include "commands/mcp_install_commands.hpp"

#include "mcp/install.hpp"
#include "mcp/tools.hpp"
#include "platform/desktop.hpp"
#include "shell/config.hpp"

namespace quillvane::commands {
namespace {

// The initialize reply's instructions, which the bundle repeats to the
// desktop assistant.
constexpr const char* kServerInstructions =
    "Quillvane analyses disk space on this Windows PC. Start with get_status. Only scanned drives can be browsed; "
    "use start_scan for others. You cannot delete files: stage_for_deletion adds items to a queue that the user "
    "reviews and approves in the app.";

}  // namespace

Result<std::string> mcp_add_to_codex(std::shared_ptr<mcp::McpState> state) {
  return mcp::mcp_add_to_codex_blocking(*state);
}

Result<std::string> mcp_add_to_gemini(std::shared_ptr<mcp::McpState> state) {
  return mcp::mcp_add_to_gemini_blocking(*state);
}

Result<std::string> mcp_add_to_claude_code(std::shared_ptr<mcp::McpState> state) {
  return mcp::mcp_add_to_claude_code_blocking(*state);
}

mcp::BundleFacts current_bundle_facts() {
  mcp::BundleFacts facts;
  facts.tools = mcp::mcp_tool_definitions();
  facts.instructions = kServerInstructions;
  facts.version = shell::kVersion;
  return facts;
}

Result<std::string> mcp_install_claude_desktop(app::AppHandle app) {
  if (!app.desktop) return err("The desktop services are not available.");
  return mcp::mcp_install_claude_desktop_blocking(*app.desktop, current_bundle_facts());
}

}  // namespace quillvane::commands
