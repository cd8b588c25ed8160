// The assistant connector's page commands, in process and through quillvane-invoke.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/dispatch.hpp"
#include "commands/page_message.hpp"
#include "mcp/settings/state.hpp"
#include "tool_runner.hpp"

using namespace quillvane;
using nlohmann::json;
using quillvane::test::InvokeTool;

namespace {

// Runs one command through the real table and returns its reply. It fits synchronous commands
// only: the resolver refers to a local variable, which a later reply would find gone.
app::Reply invoke(const app::AppHandle& app, const std::string& command, json args) {
  std::optional<app::Reply> reply;
  app::Invocation inv;
  inv.command = command;
  inv.args = std::move(args);
  inv.resolve = [&](app::Reply r) { reply = std::move(r); };
  EXPECT_TRUE(commands::invoke_handler(std::move(inv), app));
  EXPECT_TRUE(reply.has_value()) << command << " is synchronous";  // answered before the call returned
  // If no reply came, the expectation above has already failed; the fallback lets the caller go on
  // without reading an empty optional.
  return reply.value_or(app::Reply::error("no reply"));
}

// The same, the command read from a message of the page as the window reads it.
app::Reply invoke_message(const app::AppHandle& app, const std::string& text) {
  auto message = commands::read_page_message(text);
  if (!message) return app::Reply::error("not a message");
  std::optional<app::Reply> reply;
  app::Invocation inv;
  inv.command = message->command;
  inv.args = std::move(message->args);
  // Has to travel with the arguments. A parsed value no longer shows that a key was given twice,
  // so without this part the duplicate field cases below would not be refused.
  inv.prepared = std::move(message->prepared);
  inv.resolve = [&](app::Reply r) { reply = std::move(r); };
  EXPECT_TRUE(commands::invoke_handler(std::move(inv), app));
  return reply.value_or(app::Reply::error("no reply"));
}

}  // namespace

TEST(McpCommands, SyncQueueReplacesTheMirrorOrChangesNothing) {
  app::AppHandle app;
  auto state = std::make_shared<mcp::McpState>();
  app.state->manage(state);

  // An item may be an object, with its keys in any order and unknown ones ignored, or an array in
  // the order path, name, size, isFolder, source. A source that is null or left out becomes an
  // empty optional.
  const json items = json::parse(R"([
    {"path":"C:/a","name":"a","size":1,"isFolder":false,"source":"ai","extra":[1]},
    {"name":"b","isFolder":true,"size":4096,"path":"C:/b"},
    ["C:/c","c",3,false],
    ["C:/a","a",1,false,null]])");
  app::Reply r = invoke(app, "mcp_sync_queue", {{"items", items}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "null");
  // Order is kept and nothing is merged: C:/a appears twice, differing only in its source.
  const std::vector<mcp::QueueItem> mirrored = {{"C:/a", "a", 1, false, "ai"},
                                                {"C:/b", "b", 4096, true, std::nullopt},
                                                {"C:/c", "c", 3, false, std::nullopt},
                                                {"C:/a", "a", 1, false, std::nullopt}};
  EXPECT_EQ(mcp::snapshot_mcp_queue(*state), mirrored);

  struct Bad {
    json args;
    std::string part;
    std::string items_text = {};  // the "items" as the page's message writes them, when a value cannot hold them
  };
  // An array of three elements is too short even without a source, and one of six is too long.
  // Size must be a whole number that is not negative, so -1 and 10.5 both fail.
  const std::vector<Bad> bad = {
      {json::object(), "command mcp_sync_queue missing required key items"},
      {{{"items", {{{"path", "C:/x"}, {"name", "x"}, {"size", -1}, {"isFolder", false}}}}}, "expected u64"},
      {{{"items", json::parse(R"([{"path":"C:/x","name":"x","size":10.5,"isFolder":false}])")}}, "expected u64"},
      {{{"items", {{{"path", "C:/x"}, {"name", "x"}, {"isFolder", false}}}}}, "missing field `size`"},
      {{{"items", json::parse(R"([["C:/x","x",4096]])")}}, "expected struct QueueItem with 5 elements"},
      {{{"items", json::parse(R"([["C:/x","x",1,true,null,6]])")}}, "expected fewer elements in array"},
      {{{"items", json::parse(R"(["C:/x"])")}}, "expected struct QueueItem"},
      {{{"items", "C:/x"}}, "expected a sequence"},
      {{},
       "invalid args `items` for command `mcp_sync_queue`: duplicate field `path`",
       R"([{"path":"C:/z","path":"C:/y","name":"z","size":1,"isFolder":false}])"},
      {{},
       "duplicate field `source`",
       R"([["C:/c","c",3,false],{"path":"C:/z","name":"z","size":1,"isFolder":false,"source":"ai","source":null}])"},
  };
  for (const Bad& b : bad) {
    // Cases with items_text go through the message reader as written, since building a json value
    // first would already have dropped the repeated key.
    r = b.items_text.empty() ? invoke(app, "mcp_sync_queue", b.args)
                             : invoke_message(app, R"({"cmd":"mcp_sync_queue","args":{"items":)" + b.items_text + "}}");
    EXPECT_FALSE(r.ok) << b.args.dump() << b.items_text;
    EXPECT_NE(r.body.find(b.part), std::string::npos) << r.body;
    EXPECT_EQ(mcp::snapshot_mcp_queue(*state), mirrored);  // the mirror keeps its contents
  }

  // An empty list is a valid update that clears the mirror, unlike the missing key above, which
  // leaves it alone.
  r = invoke(app, "mcp_sync_queue", {{"items", json::array()}});
  EXPECT_EQ(r.body, "null");
  EXPECT_TRUE(mcp::snapshot_mcp_queue(*state).empty());

  // A queue lock whose holder failed: the update is dropped, the answer is still null.
  try {
    // The guard is released while the exception unwinds the stack, and that marks the lock as
    // failed. Leaving the block normally would not.
    auto q = state->queue.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  r = invoke(app, "mcp_sync_queue", {{"items", items}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "null");
  // The four items were sent but the mirror is still empty, as it was before the holder failed.
  EXPECT_TRUE(state->queue.lock()->empty());
}

TEST(McpCommands, StatusFromTheSettingsFile) {
  {
    // This tool has its own scope and no settings file, so the answer shows the defaults.
    InvokeTool tool;
    const auto out = tool.run({"mcp_status"});
    ASSERT_EQ(out.answers.size(), 1u);
    // A parsed json object keeps its keys sorted, so dump() lists them alphabetically whatever
    // order the tool printed.
    EXPECT_EQ(
        out.answers[0].dump(),
        R"({"ok":{"enabled":false,"error":null,"key":null,"port":47615,"running":false,"url":"http://127.0.0.1:47615/mcp"}})");
    // Asking for the status must not create the settings file.
    EXPECT_FALSE(std::filesystem::exists(tool.config_dir() / "mcp.json"));
  }
  InvokeTool tool;
  // Settings may also be an array, read by position as enabled, key and port.
  quillvane::test::write_file(tool.config_dir() / "mcp.json", "[true, \"qvn_abc\", 0]");
  const auto out = tool.run_lines({R"({"cmd":"mcp_status","args":{}})",
                                   R"({"cmd":"mcp_sync_queue","args":{"items":[["C:/a","a",1,false]]}})",
                                   R"({"cmd":"mcp_sync_queue","args":{}})"});
  ASSERT_EQ(out.answers.size(), 3u);
  // The reply's own key order is the record's; the tool's lines are re-read as JSON here.
  EXPECT_EQ(
      out.answers[0]["ok"],
      json::parse(
          R"({"enabled":true,"running":false,"port":0,"url":"http://127.0.0.1:0/mcp","key":"qvn_abc","error":null})"));
  EXPECT_EQ(out.answers[1], json({{"ok", nullptr}}));
  EXPECT_EQ(out.answers[2], json({{"err", "command mcp_sync_queue missing required key items"}}));
}
