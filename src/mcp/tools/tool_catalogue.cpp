/*
 * Builds the list of tools offered to the assistant, each a JSON object with a name, a description
 * and an input schema. Schemas used by several tools are made once and copied into each
 * definition, so a change to one reaches every tool that takes it. The descriptions are text for
 * the model and repeat some limits and names by hand, which must be kept in step with the code.
 */
#include "mcp/tools/tools.hpp"
#include "records/records.hpp"

namespace quillvane::mcp {
namespace {

using json = nlohmann::json;

// One property of a tool's input schema. The name is a borrowed pointer, here to string literals;
// the schema is owned and moved out by definition().
struct Arg {
  const char* name;
  json schema;
};

// The arguments come by value so their schemas can be moved into the properties. Their order does
// not matter, as the JSON object sorts its keys; the required names keep theirs.
json definition(const char* name, const char* description, std::vector<Arg> args, std::vector<const char*> required) {
  // Made an object explicitly: a default json is null, and a tool without arguments would then
  // show "properties": null instead of {}.
  json properties = json::object();
  for (Arg& a : args) properties[a.name] = std::move(a.schema);
  json schema = json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // The member is left out when nothing is required, so get_status gets just {"properties": {},
  // "type": "object"}.
  if (!required.empty()) {
    json names = json::array();
    for (const char* r : required) names.push_back(r);
    schema["required"] = std::move(names);
  }
  json d = json::object();
  d["name"] = name;
  d["description"] = description;
  d["inputSchema"] = std::move(schema);
  return d;
}

json string_list(const char* description) {
  // A braced list becomes an object only when each element is a pair starting with a string. Hence
  // the double braces for items: {{"type", "string"}} is an object, while {"type", "string"} would
  // be an array of two strings.
  return {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", description}};
}

}  // namespace

std::vector<json> mcp_tool_definitions() {
  const json drive = {{"type", "string"}, {"description", "Drive letter, e.g. \"C\"."}};
  // The maximum follows kMaxLimit, but the description spells out 100 and 500, so changing the
  // constant means changing the text as well.
  const json limit = {{"type", "integer"},
                      {"minimum", 1},
                      {"maximum", kMaxLimit},
                      {"description", "Most results to return (default 100, max 500)."}};
  const json size_mode = {
      {"type", "string"},
      {"enum", json::array({"logical", "disk"})},
      {"description",
       "Rank by logical size (default) or by size on disk. Size on disk is the space really used: online-only "
       "cloud files (OneDrive and similar) use none."}};
  const json paths = {
      {"type", "array"},
      {"items", {{"type", "string"}}},
      {"maxItems", kMaxToolPaths},
      {"description", "Full paths exactly as Quillvane reports them, e.g. \"C:/Users/me/Videos/old.mp4\"."}};
  // The allowed values follow kCategoryNames by themselves; the file_type_breakdown description
  // lists the categories by hand and does not.
  json categories = json::array();
  for (std::string_view c : records::kCategoryNames) categories.push_back(std::string(c));

  std::vector<json> out;
  // One place for each of the eleven tools below; a wrong number would cost a reallocation, not
  // correctness.
  out.reserve(11);
  out.push_back(definition(
      "get_status",
      "Overview of Quillvane: the drives on this PC, which drives have a scan loaded (with logical size, size on "
      "disk and online-only totals), whether a scan is running, and what is currently in the deletion queue. Call "
      "this first.",
      {}, {}));
  out.push_back(definition(
      "list_folder",
      "Contents of one folder from the loaded scan, largest first, with logical size, size on disk, online-only "
      "bytes and file counts. Omit path for the top of the drive.",
      {{"drive", drive},
       {"path", {{"type", "string"}, {"description", "Folder path; omit for the drive root."}}},
       {"limit", limit},
       {"sizeMode", size_mode}},
      {"drive"}));
  // The schema requires the drive alone. That query or extensions must be given too is said only
  // in the description.
  out.push_back(definition(
      "search_files",
      "Search the loaded scan by name and/or file type, optionally only inside given folders. At least one of "
      "query or extensions is required.",
      {{"drive", drive},
       {"query", {{"type", "string"}, {"description", "Case-insensitive part of the name."}}},
       {"extensions", string_list("File types without the dot, e.g. [\"mp4\",\"mkv\"].")},
       {"folders", string_list("Only search inside these folders (and their subfolders).")},
       {"limit", limit}},
      {"drive"}));
  out.push_back(definition("largest_files",
                           "The largest files on a scanned drive, biggest first, with logical size and size on disk.",
                           {{"drive", drive}, {"limit", limit}, {"sizeMode", size_mode}}, {"drive"}));
  out.push_back(definition(
      "file_type_breakdown",
      "Space used per file category (video, audio, image, document, archive, application, system, code, other) on "
      "a scanned drive: totalSize is the logical size, allocatedSize the size on disk.",
      {{"drive", drive}}, {"drive"}));
  // The category list is moved in here, its last use; a later tool that needs it would find it
  // emptied.
  out.push_back(definition(
      "files_by_type", "The largest files of one category on a scanned drive.",
      {{"drive", drive}, {"category", {{"type", "string"}, {"enum", std::move(categories)}}}, {"limit", limit}},
      {"drive", "category"}));
  out.push_back(definition(
      "get_duplicates",
      "The duplicate-file report for a drive, if the user has run Duplicates in Quillvane. Groups of identical "
      "files, largest wasted space first.",
      {{"drive", drive}, {"limit", limit}}, {"drive"}));
  // The text names get_status and two fields of its reply, so renaming any of them means editing
  // it here.
  out.push_back(definition(
      "start_scan",
      "Ask Quillvane to scan a drive. The scan runs in the app window; poll get_status until scanInProgress is "
      "false and the drive appears under scannedDrives.",
      {{"drive", drive}}, {"drive"}));
  out.push_back(definition("cancel_scan", "Stop the scan that is currently running, if any.", {}, {}));
  out.push_back(definition(
      "stage_for_deletion",
      "Add files or folders to Quillvane's deletion queue for the user to review. This does NOT delete anything: "
      "you cannot delete files. The user must review the queue and type a confirmation phrase in the app to "
      "delete. Refused: drive roots, Windows and Program Files, ProgramData, AppData, tool folders in the user "
      "profile (such as .local or .codex), driver installer folders and developer folders such as node_modules.",
      {{"paths", paths}}, {"paths"}));
  // Takes the same path schema as stage_for_deletion, so both share the kMaxToolPaths bound for
  // one call.
  out.push_back(definition("unstage", "Remove items from Quillvane's deletion queue.", {{"paths", paths}}, {"paths"}));
  return out;
}

}  // namespace quillvane::mcp
