/*
 * Routes an assistant's tool call to the function that carries it out, and holds the argument
 * readers and path helpers such functions share. The router hands the arguments on unread. Some
 * readers fall back to a default on unusable input, others return an error text that the tool can
 * pass back. The path helpers turn one given path into an ordered list of candidates, from the
 * most literal to the most normalised.
 */
#include "mcp/tools/tools.hpp"

#include <algorithm>

#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"
#include "mcp/tools/record_fields.hpp"
#include "mcp/tools/tools_internal.hpp"
#include "records/json_fields.hpp"
#include "scanner/path_index.hpp"

namespace quillvane::mcp {

using tools::json;

std::string_view size_mode_name(SizeMode mode) { return mode == SizeMode::disk ? "disk" : "logical"; }

Result<std::string> required_string_arg(const json& arguments, std::string_view key) {
  const json* v = base::json_member(arguments, key);
  // The order of the tests counts: get_ref throws on a value that is not a string.
  if (!v || !v->is_string() || text::trim(v->get_ref<const std::string&>()).empty())
    return err("Missing required argument: " + std::string(key));
  return v->get<std::string>();
}

uint64_t read_limit(const json& arguments) {
  const json* v = base::json_member(arguments, "limit");
  // A missing limit and one that json_unsigned cannot read end alike, in the default and not in an
  // error.
  const std::optional<uint64_t> n = v ? base::json_unsigned(*v) : std::nullopt;
  if (!n) return kDefaultLimit;
  return std::clamp<uint64_t>(*n, 1, kMaxLimit);
}

Result<SizeMode> read_size_mode(const json& arguments) {
  const json* v = base::json_member(arguments, "sizeMode");
  // Only an unknown string is an error. The number 7 gives logical without complaint, while "Disk"
  // is refused, as the comparison is case-sensitive.
  if (!v || !v->is_string()) return SizeMode::logical;
  const std::string& s = v->get_ref<const std::string&>();
  if (s == "logical") return SizeMode::logical;
  if (s == "disk") return SizeMode::disk;
  return err("sizeMode must be \"logical\" or \"disk\", not \"" + s + "\"");
}

// Skipped elements leave no gap: ["a", 5, "b"] gives two strings, so an index here may not match
// the array's.
std::vector<std::string> collect_string_args(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::string normalize_tool_path(std::string_view path) {
  std::string out(text::trim(path));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// For " C:\a " the list is "C:\a ", "C:/a ", "C:\a", "C:/a"; for "C:/a" all four attempts are
// equal and one entry remains.
std::vector<std::string> tool_path_spellings(std::string_view path) {
  const std::string_view given = text::trim_start(path);
  std::vector<std::string> out;
  auto add = [&](std::string s) {
    // A linear search over at most four strings drops repeats and keeps the order of preference.
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  add(std::string(given));
  add(scanner::slash_form(given));
  add(std::string(text::trim(given)));
  add(normalize_tool_path(given));
  return out;
}

std::vector<std::string> further_tool_path_spellings(std::string_view path) {
  std::vector<std::string> out = tool_path_spellings(path);
  // The list is never empty, since the first add always finds it so and pushes, even for an empty
  // path; erasing its first element is therefore valid.
  out.erase(out.begin());
  return out;
}

void write_staged_items_json(const std::vector<StagedItem>& items, std::string& out) {
  records::write_list_json(items, out, records::write_record_json<StagedItem>);
}

Result<json> call_mcp_tool(const ToolContext& ctx, std::string_view name, const json& arguments) {
  using Body = Result<json> (*)(const ToolContext&, const json&);
  // Every tool function must match the Body signature. A tool without a row here is answered as
  // unknown, even if mcp_tool_definitions lists it.
  static constexpr std::pair<std::string_view, Body> kTools[] = {
      {"get_status", tools::get_status},
      {"list_folder", tools::list_folder},
      {"search_files", tools::search_files},
      {"largest_files", tools::largest_files},
      {"file_type_breakdown", tools::file_type_breakdown},
      {"files_by_type", tools::files_by_type},
      {"get_duplicates", tools::get_duplicates},
      {"start_scan", tools::start_scan},
      {"cancel_scan", tools::cancel_scan},
      {"stage_for_deletion", tools::stage_for_deletion},
      {"unstage", tools::unstage},
  };
  for (const auto& [tool, body] : kTools)
    if (tool == name) return body(ctx, arguments);
  return err("Unknown tool: " + std::string(name));
}

}  // namespace quillvane::mcp
