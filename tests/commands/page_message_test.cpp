// The window's reader of the page's messages: a mirror read straight into
// queue items must make the command answer and mirror exactly what the
// usual reading does, whatever the message holds; an item that gives a key
// twice, which a parsed value no longer shows, is refused.
#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "commands/page_message.hpp"
#include "mcp/settings/state.hpp"

using namespace quillvane;

namespace {

struct Outcome {
  bool read = false;
  app::Reply reply;
  std::vector<mcp::QueueItem> mirror;
};

// The message read by `reader` and run on a mirror that held one item.
Outcome run(const app::PageMessageReader& reader, const std::string& text) {
  app::AppHandle app;
  auto state = std::make_shared<mcp::McpState>();
  app.state->manage(state);
  mcp::exchange_mcp_queue(*state, {{"C:/before", "before", 1, false, std::nullopt}});
  Outcome out;
  auto message = reader(text);
  if (!message) return out;
  out.read = true;
  app::Invocation inv;
  inv.command = message->command;
  inv.args = std::move(message->args);
  inv.prepared = std::move(message->prepared);
  inv.resolve = [&](app::Reply r) { out.reply = std::move(r); };
  EXPECT_TRUE(commands::invoke_handler(std::move(inv), app));
  out.mirror = mcp::snapshot_mcp_queue(*state);
  return out;
}

}  // namespace

TEST(PageMessage, AMirrorReadAheadAnswersAsTheUsualReading) {
  const auto mirror = [](const std::string& items) {
    return R"({"cmd":"mcp_sync_queue","args":{"items":)" + items + "}}";
  };
  struct Case {
    std::string text;
    bool ahead;                // read straight into items
    std::string refusal = {};  // the reader's text for an item repeating a key, which a parsed value cannot show
  };
  const std::vector<Case> cases = {
      // The page's own form, keys in any order, a source or none.
      {mirror(
           R"([{"path":"C:/a","name":"a","size":1,"isFolder":false,"source":"user"},)"
           R"({"source":null,"isFolder":true,"size":18446744073709551615,"name":"b \u00e9\ud83d\ude00","path":"C:/b"},)"
           R"({"path":"C:/a","name":"a","size":0,"isFolder":false}])"),
       true},
      {mirror("[]"), true},
      {mirror(R"( [ { "path" : "C:/a" , "name" : "a" , "size" : 1 , "isFolder" : false , "source" : "ai" } ] )"), true},
      // Anything else is read the usual way, and fails or passes as it did.
      {mirror(R"([["C:/c","c",3,false]])"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":1,"isFolder":false,"extra":[1,{"x":2}]}])"), false},
      // An item that gives a key twice fails, naming the key, however it is written.
      {mirror(R"([{"path":"C:/a","name":"a","size":1,"isFolder":false,"path":"C:/b"}])"), false,
       "duplicate field `path`"},
      {mirror(R"([{"path":"C:/a","name":"a","size":1,"isFolder":false},)"
              R"({"path":"C:/z","path":"C:/y","name":"z","size":2,"isFolder":false}])"),
       false, "duplicate field `path`"},
      {mirror(R"([{"path":"C:/a","x":[1],"name":"a","size":1,"isFolder":false,"name":"b","size":2}])"), false,
       "duplicate field `name`"},
      {R"({ "cmd" : "mcp_sync_queue", "args" : { "items" : [ ["C:/c","c",3,false], )"
       R"({"path":"C:/a","name":"a","size":1,"isFolder":false,"isFolder":true} ] } })",
       false, "duplicate field `isFolder`"},
      // The first failing item is told, and a key repeated inside a skipped value is no item's.
      {mirror(R"([{"path":"C:/a","name":"a","size":-1,"isFolder":false},)"
              R"({"path":"C:/z","path":"C:/y","name":"z","size":2,"isFolder":false}])"),
       false},
      {mirror(R"([{"path":"C:/a","name":"a","size":1,"isFolder":false,"extra":{"x":1,"x":2}}])"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":-1,"isFolder":false}])"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":10.5,"isFolder":false}])"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":1e3,"isFolder":false}])"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":18446744073709551616,"isFolder":false}])"), false},
      {mirror(R"([{"path":"C:/a","name":"a","isFolder":false}])"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":1,"isFolder":"no"}])"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":1,"isFolder":false,"source":7}])"), false},
      {mirror(R"([{"path":1,"name":"a","size":1,"isFolder":false}])"), false},
      {mirror(R"(["C:/x"])"), false},
      {mirror(R"("C:/x")"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":1,"isFolder":false}],"more":1)"), false},
      {mirror(R"([{"path":"C:/a","name":"a","size":1,"isFolder":false}])").substr(0, 60), false},
      {R"({"cmd":"mcp_sync_queue","args":{"items":[]},"args":{"items":[]}})", false},
      {R"({"cmd":"mcp_sync_queue","args":{"items":[],"items":[]}})", false},
      {R"({"cmd":"mcp_sync_queue","args":{}})", false},
      {R"({"cmd":"mcp_sync_queue","args":null})", false},
      {R"({"cmd":"mcp_sync_queue","cmd":"mcp_status","args":{"items":[]}})", false},
      {R"({"cmd":"mcp_sync_queue","args":{"items":[]}} x)", false},
      {"{\"cmd\":\"mcp_sync_queue\",\"args\":{\"items\":[{\"path\":\"\xff\",\"name\":\"a\",\"size\":1,\"isFolder\":"
       "false}]}}",
       false},
  };
  for (const auto& [text, ahead_wanted, refusal] : cases) {
    SCOPED_TRACE(text);
    const auto ahead = commands::read_page_message(text);
    EXPECT_EQ(ahead && dynamic_cast<commands::PreparedQueueItems*>(ahead->prepared.get()) != nullptr, ahead_wanted);
    const Outcome usual = run(app::read_page_message, text);
    const Outcome fast = run(commands::read_page_message, text);
    if (!refusal.empty()) {
      EXPECT_TRUE(fast.read);
      EXPECT_FALSE(fast.reply.ok);
      EXPECT_EQ(fast.reply.body, "invalid args `items` for command `mcp_sync_queue`: " + refusal);
      EXPECT_EQ(fast.mirror, (std::vector<mcp::QueueItem>{{"C:/before", "before", 1, false, std::nullopt}}));
      continue;
    }
    EXPECT_EQ(fast.read, usual.read);
    EXPECT_EQ(fast.reply.ok, usual.reply.ok);
    EXPECT_EQ(fast.reply.body, usual.reply.body);
    EXPECT_EQ(fast.mirror, usual.mirror);
  }
}

TEST(PageMessage, OtherMessagesAreReadAsBefore) {
  for (const std::string text : {R"({"cmd":"mcp_status","args":{}})", R"({"args":{"items":[]},"cmd":"mcp_sync_queue"})",
                                 R"({"cmd":"mcp_sync_queue"})", "not json", ""}) {
    SCOPED_TRACE(text);
    const auto usual = app::read_page_message(text);
    const auto read = commands::read_page_message(text);
    ASSERT_EQ(read.has_value(), usual.has_value());
    if (!read) continue;
    EXPECT_EQ(read->command, usual->command);
    EXPECT_EQ(read->args, usual->args);
    EXPECT_EQ(read->prepared, nullptr);
  }
}
