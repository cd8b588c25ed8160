#include "commands/contract.hpp"

#include <string>

#include "commands/table.hpp"
#include "deletion/delete_fields.hpp"
#include "mcp/settings/record_fields.hpp"
#include "mcp/tools/record_fields.hpp"
#include "records/contract.hpp"

namespace quillvane::commands {

nlohmann::json contract_json() {
  using nlohmann::json;
  json commands = json::array();
  for (const CommandRow& row : command_table()) {
    json args = json::array();
    for (const ArgKey& a : row.args)
      args.push_back(
          {{"key", std::string(a.key)}, {"type", std::string(a.type)}, {"list", a.list}, {"optional", a.optional}});
    commands.push_back(
        {{"name", std::string(row.name)}, {"kind", row.kind == Kind::sync ? "sync" : "async"}, {"args", args}});
  }
  // Every record the page sends or receives, in the order the page's types list them.
  using namespace records;
  json tables = json::array({
      field_table_json<DriveInfo>(),
      field_table_json<FileEntry>(),
      field_table_json<FolderEntry>(),
      field_table_json<ScanError>(),
      field_table_json<CategoryTotal>(),
      field_table_json<ScanResult>(),
      field_table_json<SnapshotMeta>(),
      field_table_json<ScanProgress>(),
      field_table_json<deletion::DeleteProgress>(),
      field_table_json<deletion::DeleteOutcome>(),
      field_table_json<deletion::DeleteResult>(),
      field_table_json<DuplicateGroup>(),
      field_table_json<DuplicateReport>(),
      field_table_json<SavedDuplicates>(),
      field_table_json<mcp::McpStatus>(),
      field_table_json<mcp::QueueItem>(),
      field_table_json<mcp::StagedItem>(),
  });
  json categories = json::array();
  for (std::string_view c : kCategoryNames) categories.push_back(std::string(c));
  return {{"commands", std::move(commands)}, {"records", std::move(tables)}, {"categories", std::move(categories)}};
}

}  // namespace quillvane::commands
