// The JSON-RPC methods: over real HTTP, and the dispatcher's edge cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/version.hpp"
#include "mcp/server/dispatch.hpp"
#include "mcp/server/jsonrpc.hpp"
#include "mcp/server/log.hpp"
#include "mcp/server_support.hpp"

using namespace quillvane;
using namespace quillvane::test;
using nlohmann::json;

namespace {

class Rpc : public ServerTest {
 protected:
  // An error reply has no result member, so the whole reply is returned instead and a failed
  // comparison shows the error.
  json result_of(std::string_view method, std::string_view params = "") {
    const RawReply r = call(method, params);
    EXPECT_EQ(r.status, 200);
    const json reply = json::parse(r.body);
    EXPECT_EQ(reply["jsonrpc"], "2.0");
    EXPECT_EQ(reply["id"], 1);
    return reply.contains("result") ? reply["result"] : reply;
  }
  // Skips HTTP, so a test can pass params of any JSON kind and see whether a result or an RpcError
  // comes back.
  mcp::RpcResult dispatch(std::string_view method, const json& params) {
    return mcp::dispatch_jsonrpc(app_, state_, method, params);
  }
};

}  // namespace

TEST_F(Rpc, InitializeNegotiatesTheVersion) {
  start();
  // The three known versions are echoed. An unknown date, a number, missing params and an array
  // all fall back to 2025-06-18 and are not refused.
  const std::pair<std::string, std::string> asked[] = {
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2099-01-01"})", "2025-06-18"},
      {R"({"protocolVersion":20250326})", "2025-06-18"},
      {"", "2025-06-18"},
      {R"(["2024-11-05"])", "2025-06-18"},
  };
  for (const auto& [params, version] : asked) {
    SCOPED_TRACE(params);
    EXPECT_EQ(result_of("initialize", params)["protocolVersion"], version);
  }
  const RawReply r = call("initialize", R"({"protocolVersion":"2024-11-05","capabilities":{}})");
  EXPECT_EQ(r.body,
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":")" +
                std::string(mcp::kServerInstructions) +
                R"(","protocolVersion":"2024-11-05","serverInfo":{"name":"quillvane","version":")" +
                std::string(base::kVersion) + R"("}}})");
  // Pins the length, so an edit of the instructions has to be made here as well.
  EXPECT_EQ(mcp::kServerInstructions.size(), 248u);
}

TEST_F(Rpc, PingListAndUnknownMethods) {
  start();
  EXPECT_EQ(result_of("ping", R"({"ignored":true})"), json::object());

  const json listed = result_of("tools/list", R"({"cursor":"next"})");
  ASSERT_EQ(listed.size(), 1u);
  std::vector<std::string> names;
  for (const json& t : listed["tools"]) names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"get_status", "list_folder", "search_files", "largest_files",
                                             "file_type_breakdown", "files_by_type", "get_duplicates", "start_scan",
                                             "cancel_scan", "stage_for_deletion", "unstage"}));

  // Method names are case-sensitive: "Ping" and "tools/List" are as unknown as a method that does
  // not exist. The HTTP status is still 200, since the error belongs to JSON-RPC.
  for (const char* method : {"Ping", "resources/list", "prompts/get", "tools/List"}) {
    const RawReply r = call(method);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"error":{"code":-32601,"message":"Method not found: )" + std::string(method) +
                          R"("},"id":1,"jsonrpc":"2.0"})");
  }
}

TEST_F(Rpc, ToolCallsAreResultsAndLogged) {
  start();
  mark_log();
  json ok = result_of("tools/call", R"({"name":"get_status","arguments":{}})");
  EXPECT_EQ(ok["isError"], false);
  ASSERT_EQ(ok["content"].size(), 1u);
  EXPECT_EQ(ok["content"][0]["type"], "text");
  const std::string text = ok["content"][0]["text"];
  // Parsing and writing the text again must give the same bytes, which fixes the indentation and
  // the sorted member order.
  EXPECT_EQ(json::parse(text).dump(2), text);  // pretty, two spaces, no final line break
  EXPECT_EQ(json::parse(text)["drives"][0]["letter"], "C");

  // A tool that fails is still a JSON-RPC result, with isError set, and not an error reply.
  json failed = result_of("tools/call", R"({"name":"no_such_tool"})");
  EXPECT_EQ(failed["isError"], true);
  EXPECT_EQ(failed["content"][0]["text"], "Unknown tool: no_such_tool");

  json nameless = result_of("tools/call");
  EXPECT_EQ(nameless["isError"], true);

  const std::string log = log_since_mark();
  EXPECT_NE(log.find("] mcp: get_status ok ("), std::string::npos) << log;
  EXPECT_NE(log.find("] mcp: no_such_tool failed ("), std::string::npos) << log;
  EXPECT_NE(log.find(" ms): Unknown tool: no_such_tool\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] mcp:  failed ("), std::string::npos) << log;  // the empty name
}

TEST_F(Rpc, ClientTextNeverStartsALogLine) {
  start();
  mark_log();
  // The JSON parser turns these escapes into a real line feed, carriage return, line separator and
  // escape character, so the server receives a name that could break a log line in two.
  const json r = result_of("tools/call", R"({"name":"x\n[2026-01-01 00:00:00.000] forged\r\u2028y\u001b"})");
  EXPECT_EQ(r["isError"], true);
  const std::string log = log_since_mark();
  size_t lines = 0;
  for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    ++lines;
    EXPECT_EQ(log[at], '[');
    // The timestamp in brackets takes 25 characters and the space after it one, so the message
    // starts at offset 26.
    EXPECT_EQ(log.compare(at + 26, 5, "mcp: "), 0) << log.substr(at);
  }
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("x\\n[2026-01-01 00:00:00.000] forged\\r\\u2028y\\x1b failed"), std::string::npos) << log;
  // The bytes c2 85 are U+0085, a line break outside ASCII, which is escaped by its code point;
  // the control character 7f is escaped as a byte.
  EXPECT_EQ(mcp::one_log_line("a\tb\x7f\xc2\x85"), "mcp: a\\tb\\x7f\\u0085");
}

TEST_F(Rpc, DispatcherFallsBackOnMalformedParams) {
  // tools/call passes the arguments on whatever their kind, and a missing
  // name becomes the empty one.
  auto text_of = [](const mcp::RpcResult& r) { return std::get<json>(r)["content"][0]["text"].get<std::string>(); };
  EXPECT_EQ(text_of(dispatch("tools/call", json())), "Unknown tool: ");
  EXPECT_EQ(text_of(dispatch("tools/call", json::array({1}))), "Unknown tool: ");
  EXPECT_EQ(text_of(dispatch("tools/call", json{{"name", 5}})), "Unknown tool: ");
  // The array reaches list_folder as it is, and the tool reports it as its own failure. std::get
  // would throw if the dispatcher had answered with an RpcError.
  const json listed =
      std::get<json>(dispatch("tools/call", json{{"name", "list_folder"}, {"arguments", json::array()}}));
  EXPECT_EQ(listed["isError"], true);
  EXPECT_EQ(std::get<mcp::RpcError>(dispatch("PING", json())), (mcp::RpcError{-32601, "Method not found: PING"}));
  EXPECT_EQ(std::get<json>(dispatch("initialize", json("x")))["protocolVersion"], "2025-06-18");
}

TEST(JsonRpcText, PrettyTextAndReplies) {
  EXPECT_EQ(mcp::pretty_json(json::object()), "{}");
  // Members come out sorted by name, and empty containers stay on one line.
  EXPECT_EQ(mcp::pretty_json(json{{"b", json::array({1, json::array()})}, {"a", json::object()}}),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    []\n  ]\n}");
  // A text that cannot be parsed yields no id, so the reply carries null.
  EXPECT_EQ(mcp::jsonrpc_error_response(nullptr, -32700, "Parse error"),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(mcp::jsonrpc_success_response("x", json{{"z", 1}, {"a", 2}}),
            R"({"id":"x","jsonrpc":"2.0","result":{"a":2,"z":1}})");
  EXPECT_FALSE(base::parse_outside_json(" \t\r\n"));
  EXPECT_FALSE(base::parse_outside_json("{} x"));
  EXPECT_TRUE(base::parse_outside_json(" [1] \n"));
  // The limit is inclusive: 512 open levels pass and 513 do not. The text need not be valid JSON
  // to be measured.
  EXPECT_FALSE(base::nests_deeper_than(std::string(512, '{'), 512));
  EXPECT_TRUE(base::nests_deeper_than(std::string(513, '{'), 512));
  // Brackets inside a string do not count, and the escaped quote does not end the string, so the
  // depth here is 1.
  EXPECT_FALSE(base::nests_deeper_than("[\"\\\"[[[[\"]", 1));
}
