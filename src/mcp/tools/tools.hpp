#pragma once
// The assistant's tools: the catalogue shown to the assistant and the
// calls themselves, thin adapters over the scan cache queries the page's
// commands use. Every tool answers a JSON object whose keys (and those of
// every value inside it) are in byte order, or a plain English error text.
// Any thread; several calls may run at once.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "mcp/settings/state.hpp"
#include "scanner/cache.hpp"

namespace quillvane::mcp {

// What one tool call works with; made for the call.
struct ToolContext {
  app::AppHandle app;  // events to the page
  std::shared_ptr<scanner::ScannerState> scanner;
  std::shared_ptr<McpState> mcp;
};

// The definitions (name, description, input schema), in catalogue
// order; built afresh on every call.
std::vector<nlohmann::json> mcp_tool_definitions();

// Runs the tool `name` (matched exactly) with `arguments` (an argument that
// is not an object has no keys).
Result<nlohmann::json> call_mcp_tool(const ToolContext& ctx, std::string_view name, const nlohmann::json& arguments);

inline constexpr size_t kMaxToolPaths = 200;
inline constexpr uint64_t kDefaultLimit = 100;
inline constexpr uint64_t kMaxLimit = 500;
inline constexpr size_t kMaxStatusQueueItems = 500;

// Argument readers shared by the tools.
enum class SizeMode { logical, disk };
std::string_view size_mode_name(SizeMode mode);
// Present, a string and not blank; passed on untrimmed.
Result<std::string> required_string_arg(const nlohmann::json& arguments, std::string_view key);
// 0 -> 1, 1..500 as given, above 500 -> 500; anything else 100.
uint64_t read_limit(const nlohmann::json& arguments);
Result<SizeMode> read_size_mode(const nlohmann::json& arguments);
// The string elements of a JSON array, in order (others are skipped); an
// empty list for any other value.
std::vector<std::string> collect_string_args(const nlohmann::json& value);
// Trimmed, every '\' turned into '/'; nothing else changes.
std::string normalize_tool_path(std::string_view path);
// The spellings a tool tries for a path, in order, each only where those
// before it name nothing: the path as given (less any white space before
// it, which no stored path has), that with '\' read as '/', then trimmed,
// then normalize_tool_path's. A name may end in white space or hold '\'.
std::vector<std::string> tool_path_spellings(std::string_view path);
// The spellings after the first.
std::vector<std::string> further_tool_path_spellings(std::string_view path);

// One path accepted for staging, taken from the cached tree.
struct StagedItem {
  std::string path;  // the stored path of the matched entry
  std::string name;
  uint64_t size = 0;  // a file's size, a folder's total size
  bool is_folder = false;

  bool operator==(const StagedItem&) const = default;
};

// The "mcp-stage" payload: a JSON array of the items, keys in field order.
void write_staged_items_json(const std::vector<StagedItem>& items, std::string& out);

}  // namespace quillvane::mcp
