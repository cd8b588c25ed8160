// Stand-ins for what the request fuzz target does not link: the tools (one
// that echoes its arguments, so that client values reach the reply's
// pretty text), the application log (checked for line breaks instead of
// written), the settings file, and the HTTP server's stop.
#include <string>
#include <string_view>

#include "mcp/config.hpp"
#include "mcp/log.hpp"
#include "mcp/tools.hpp"
#include "platform/http_server.hpp"

namespace quillvane::mcp {

Result<nlohmann::json> call_mcp_tool(const ToolContext&, std::string_view name, const nlohmann::json& arguments) {
  if (name == "echo") return nlohmann::json{{"arguments", arguments}};
  return err("Unknown tool: " + std::string(name));
}

void mcp_log(std::string_view message) {
  const std::string line = one_log_line(message);
  if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) __builtin_trap();
}

McpConfig load_mcp_config() { return McpConfig{}; }

}  // namespace quillvane::mcp

namespace quillvane::platform {
void HttpServer::stop() {}
}  // namespace quillvane::platform
