#pragma once
// The tools' bodies, one per name; call_mcp_tool picks one.
// Called by the assistant only: its tools/call, under the catalogue's names (tool_catalogue.cpp).
#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/result.hpp"
#include "mcp/tools/tools.hpp"

namespace quillvane::mcp::tools {

using json = nlohmann::json;
using ToolResult = Result<json>;

ToolResult get_status(const ToolContext& ctx, const json& args);
ToolResult list_folder(const ToolContext& ctx, const json& args);
ToolResult search_files(const ToolContext& ctx, const json& args);
ToolResult largest_files(const ToolContext& ctx, const json& args);
ToolResult file_type_breakdown(const ToolContext& ctx, const json& args);
ToolResult files_by_type(const ToolContext& ctx, const json& args);
ToolResult get_duplicates(const ToolContext& ctx, const json& args);
ToolResult start_scan(const ToolContext& ctx, const json& args);
ToolResult cancel_scan(const ToolContext& ctx, const json& args);
ToolResult stage_for_deletion(const ToolContext& ctx, const json& args);
ToolResult unstage(const ToolContext& ctx, const json& args);

inline constexpr std::string_view kCacheUnavailable = "scan cache unavailable";

}  // namespace quillvane::mcp::tools
