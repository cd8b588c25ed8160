#pragma once
// Bodies of the registration commands: the command-line assistants and the
// desktop assistant's extension bundle. Each answers the body's sentence as
// a JSON string, or its error text.
// The bodies are called through the command table (commands/table.cpp): by the page and by quillvane-invoke.
#include <memory>
#include <string>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "mcp/settings/bundle.hpp"
#include "mcp/settings/state.hpp"

namespace quillvane::commands {

Result<std::string> mcp_add_to_codex(std::shared_ptr<mcp::McpState> state);
Result<std::string> mcp_add_to_gemini(std::shared_ptr<mcp::McpState> state);
Result<std::string> mcp_add_to_claude_code(std::shared_ptr<mcp::McpState> state);

// Reads no argument; the handle gives the desktop services.
Result<std::string> mcp_install_claude_desktop(app::AppHandle app);

// What the bundle carries: the tool catalogue, the server's instructions and
// the program's version.
mcp::BundleFacts current_bundle_facts();

}  // namespace quillvane::commands
