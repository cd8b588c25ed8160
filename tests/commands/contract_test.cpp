// The contract the page's types are generated from names only types that
// exist: a reply, a payload or a field of a record the contract lists, or
// one of its scalars.
#include "commands/contract.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/table.hpp"

namespace quillvane::commands {
namespace {

TEST(Contract, EveryReplyPayloadAndFieldNamesAKnownType) {
  const nlohmann::json c = contract_json();
  std::set<std::string> known = {"null", "boolean", "text", "unsigned", "integer", "FileCategory", "TreeNode"};
  for (const auto& record : c["records"]) known.insert(record["name"].get<std::string>());
  ASSERT_EQ(c["commands"].size(), command_table().size());
  for (const auto& command : c["commands"])
    EXPECT_TRUE(known.count(command["reply"]["type"].get<std::string>())) << command["name"];
  for (const auto& event : c["events"]) EXPECT_TRUE(known.count(event["payload"]["type"].get<std::string>())) << event;
  for (const auto& record : c["records"])
    for (const auto& field : record["fields"]) EXPECT_TRUE(known.count(field["type"].get<std::string>())) << field;
}

TEST(Contract, RegistrationLinesUseOnlyTheirPlaceholders) {
  const nlohmann::json r = contract_json()["registrations"];
  std::set<std::string> ids;
  for (const auto& command : r["commands"]) {
    ids.insert(command["id"].get<std::string>());
    for (const auto& arg : command["add"]) {
      const std::string a = arg.get<std::string>();
      if (a.find('{') == std::string::npos) continue;
      EXPECT_TRUE(a == "{name}" || a == "{url}" || a == "{header}" || a == "{variable}") << a;
    }
  }
  EXPECT_EQ(ids, (std::set<std::string>{"claude", "codex", "gemini", "agy"}));
  EXPECT_EQ(r["name"], "quillvane");
}

}  // namespace
}  // namespace quillvane::commands
