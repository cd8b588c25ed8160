/*
 * Forwards each registration command to its blocking call in mcp and collects what the extension
 * bundle is built from.
 */
#include "commands/mcp_install_commands.hpp"

#include "base/version.hpp"
#include "mcp/server/dispatch.hpp"
#include "mcp/settings/install.hpp"
#include "mcp/tools/tools.hpp"
#include "platform/desktop.hpp"

namespace quillvane::commands {

// `state` must not be null, since it is dereferenced without a test; the same holds for the two
// bodies below.
Result<std::string> mcp_add_to_codex(std::shared_ptr<mcp::McpState> state) {
  return mcp::mcp_add_to_codex_blocking(*state);
}

Result<std::string> mcp_add_to_gemini(std::shared_ptr<mcp::McpState> state) {
  return mcp::mcp_add_to_gemini_blocking(*state);
}

Result<std::string> mcp_add_to_claude_code(std::shared_ptr<mcp::McpState> state) {
  return mcp::mcp_add_to_claude_code_blocking(*state);
}

// Gathered afresh on each call.
mcp::BundleFacts current_bundle_facts() {
  mcp::BundleFacts facts;
  facts.tools = mcp::mcp_tool_definitions();
  // The bundle repeats the initialize reply's instructions to the desktop assistant.
  facts.instructions = std::string(mcp::kServerInstructions);
  facts.version = std::string(base::kVersion);
  return facts;
}

Result<std::string> mcp_install_claude_desktop(app::AppHandle app) {
  // Tested before the call below dereferences the desktop pointer.
  if (!app.desktop) return err("The desktop services are not available.");
  return mcp::mcp_install_claude_desktop_blocking(*app.desktop, current_bundle_facts());
}

}  // namespace quillvane::commands
