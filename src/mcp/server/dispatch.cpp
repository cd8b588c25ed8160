#include "mcp/server/dispatch.hpp"

#include <chrono>
#include <exception>

#include "base/version.hpp"
#include "mcp/server/log.hpp"
#include "mcp/tools/tools.hpp"
#include "scanner/cache.hpp"

namespace quillvane::mcp {

using nlohmann::json;

namespace {

constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

json initialize_result(const json& params) {
  std::string version(kDefaultProtocolVersion);
  if (params.is_object()) {
    const auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string())
      for (std::string_view v : kProtocolVersions)
        if (asked->get_ref<const std::string&>() == v) version = std::string(v);
  }
  json result = json::object();
  result["capabilities"] = json{{"tools", json{{"listChanged", false}}}};
  result["instructions"] = std::string(kServerInstructions);
  result["protocolVersion"] = version;
  result["serverInfo"] = json{{"name", std::string(kServerName)}, {"version", std::string(base::kVersion)}};
  return result;
}

json tools_call(const app::AppHandle& app, const std::shared_ptr<McpState>& state, const json& params) {
  std::string name;
  json arguments = json::object();
  if (params.is_object()) {
    if (const auto n = params.find("name"); n != params.end() && n->is_string()) name = n->get<std::string>();
    if (const auto a = params.find("arguments"); a != params.end()) arguments = *a;
  }

  const auto started = std::chrono::steady_clock::now();
  Result<json> outcome = err("");
  {
    ToolContext ctx;
    ctx.app = app;
    ctx.scanner = app.state ? app.state->get<scanner::ScannerState>() : nullptr;
    if (!ctx.scanner) ctx.scanner = std::make_shared<scanner::ScannerState>();
    ctx.mcp = state;
    try {
      outcome = call_mcp_tool(ctx, name, arguments);
    } catch (...) {
      outcome = err("The tool failed unexpectedly.");
    }
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const std::string took = std::to_string(ms.count()) + " ms";

  std::string text;
  bool is_error = false;
  if (outcome) {
    mcp_log(name + " ok (" + took + ")");
    text = pretty_json(*outcome);
  } else {
    mcp_log(name + " failed (" + took + "): " + outcome.error());
    text = outcome.error();
    is_error = true;
  }
  json result = json::object();
  result["content"] = json::array({json{{"text", std::move(text)}, {"type", "text"}}});
  result["isError"] = is_error;
  return result;
}

}  // namespace

RpcResult dispatch_jsonrpc(const app::AppHandle& app, const std::shared_ptr<McpState>& state, std::string_view method,
                           const json& params) {
  if (method == "ping") return json::object();
  if (method == "initialize") return initialize_result(params);
  if (method == "tools/list") {
    json tools = json::array();
    for (json& definition : mcp_tool_definitions()) tools.push_back(std::move(definition));
    return json{{"tools", std::move(tools)}};
  }
  if (method == "tools/call") return tools_call(app, state, params);
  return RpcError{kMethodNotFound, "Method not found: " + std::string(method)};
}

}  // namespace quillvane::mcp
