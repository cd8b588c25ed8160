/*
 * Pins the catalogue that mcp_tool_definitions returns, since clients see its names, schemas and
 * wording directly. One test checks the order of the tools and the shape of each definition, the
 * next compares argument schemas used by several tools, and the last compares one definition in
 * full. Much of the comparison is done on dumped text, which works because nlohmann::json writes
 * object members in sorted order. An intended change to the catalogue therefore has to be repeated
 * in the tables here.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "mcp/tools/tools.hpp"

using namespace quillvane::mcp;
using nlohmann::json;

namespace {
// Returns a reference into defs, so the vector must outlive the result. An unknown name throws and
// fails the test with that name as the message.
const json& by_name(const std::vector<json>& defs, const std::string& name) {
  for (const json& d : defs)
    if (d.at("name") == name) return d;
  throw std::out_of_range(name);
}
}  // namespace

TEST(ToolCatalogue, ElevenToolsInOrderWithTheirArguments) {
  const auto defs = mcp_tool_definitions();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // Null stands for a tool without arguments, whose schema must have no "required" member at
    // all.
    json required;
  };
  // The rows follow the order of the catalogue. Arguments are listed in byte order, as the sorted
  // properties object yields them, while "required" is an array and keeps its own order:
  // files_by_type has "drive" before "category".
  const std::vector<Row> rows = {
      {"get_status", {}, nullptr},
      {"list_folder", {"drive", "limit", "path", "sizeMode"}, {"drive"}},
      {"search_files", {"drive", "extensions", "folders", "limit", "query"}, {"drive"}},
      {"largest_files", {"drive", "limit", "sizeMode"}, {"drive"}},
      {"file_type_breakdown", {"drive"}, {"drive"}},
      {"files_by_type", {"category", "drive", "limit"}, {"drive", "category"}},
      {"get_duplicates", {"drive", "limit"}, {"drive"}},
      {"start_scan", {"drive"}, {"drive"}},
      {"cancel_scan", {}, nullptr},
      {"stage_for_deletion", {"paths"}, {"paths"}},
      {"unstage", {"paths"}, {"paths"}},
  };
  // Stops on a difference, since the loop indexes both lists by the same number.
  ASSERT_EQ(defs.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const json& d = defs[i];
    EXPECT_EQ(d["name"], rows[i].name);
    // Name, description and inputSchema, and no other member.
    EXPECT_EQ(d.size(), 3u);
    EXPECT_TRUE(d["description"].is_string());
    EXPECT_EQ(d.dump().rfind(R"({"description":)", 0), 0u);  // members in byte order
    const json& schema = d["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    std::vector<std::string> args;
    for (const auto& [k, v] : schema["properties"].items()) args.push_back(k);
    EXPECT_EQ(args, rows[i].args);
    if (rows[i].required.is_null())
      EXPECT_EQ(schema.dump(), R"({"properties":{},"type":"object"})");
    else
      EXPECT_EQ(schema["required"], rows[i].required);
  }
}

TEST(ToolCatalogue, SharedSchemasAreTheSameEverywhere) {
  const auto defs = mcp_tool_definitions();
  // The expected values are dumped text, so a changed description or limit in a single tool is
  // enough to fail.
  const std::map<std::string, std::string> shared = {
      {"drive", R"({"description":"Drive letter, e.g. \"C\".","type":"string"})"},
      {"limit",
       R"({"description":"Most results to return (default 100, max 500).","maximum":500,"minimum":1,"type":"integer"})"},
      {"sizeMode",
       R"({"description":"Rank by logical size (default) or by size on disk. Size on disk is the space really used: )"
       R"(online-only cloud files (OneDrive and similar) use none.","enum":["logical","disk"],"type":"string"})"},
      {"paths",
       R"({"description":"Full paths exactly as Quillvane reports them, e.g. \"C:/Users/me/Videos/old.mp4\".",)"
       R"("items":{"type":"string"},"maxItems":200,"type":"array"})"},
  };
  // Counts the comparisons made. Without it, a renamed argument would drop out of the lookup and
  // the test would still pass.
  size_t seen = 0;
  for (const json& d : defs)
    for (const auto& [name, schema] : d["inputSchema"]["properties"].items())
      if (auto it = shared.find(name); it != shared.end()) {
        EXPECT_EQ(schema.dump(), it->second) << d["name"] << " " << name;
        ++seen;
      }
  EXPECT_EQ(seen, 16u);  // drive 7, limit 5, sizeMode 2, paths 2
  EXPECT_EQ(
      by_name(defs, "files_by_type")["inputSchema"]["properties"]["category"].dump(),
      R"({"enum":["video","audio","image","document","archive","application","system","code","other"],"type":"string"})");
}

// Covers what the other tests leave open, such as the descriptions of "query", "extensions" and
// "folders", which belong to this tool alone.
TEST(ToolCatalogue, OneDefinitionWhole) {
  const auto defs = mcp_tool_definitions();
  EXPECT_EQ(by_name(defs, "search_files").dump(),
            R"({"description":"Search the loaded scan by name and/or file type, optionally only inside given folders. )"
            R"(At least one of query or extensions is required.","inputSchema":{"properties":{"drive":{"description":)"
            R"("Drive letter, e.g. \"C\".","type":"string"},"extensions":{"description":"File types without the dot, )"
            R"(e.g. [\"mp4\",\"mkv\"].","items":{"type":"string"},"type":"array"},"folders":{"description":"Only )"
            R"(search inside these folders (and their subfolders).","items":{"type":"string"},"type":"array"},)"
            R"("limit":{"description":"Most results to return (default 100, max 500).","maximum":500,"minimum":1,)"
            R"("type":"integer"},"query":{"description":"Case-insensitive part of the name.","type":"string"}},)"
            R"("required":["drive"],"type":"object"},"name":"search_files"})");
  // This wording tells the model what staging does and which places are refused, so it is held
  // word for word.
  EXPECT_EQ(by_name(defs, "stage_for_deletion")["description"],
            "Add files or folders to Quillvane's deletion queue for the user to review. This does NOT delete "
            "anything: you cannot delete files. The user must review the queue and type a confirmation phrase in the "
            "app to delete. Refused: drive roots, Windows and Program Files, ProgramData, AppData, tool folders in the "
            "user profile (such as .local or .codex), driver installer folders and developer folders such as "
            "node_modules.");
}
