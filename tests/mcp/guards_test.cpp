// Every guard of an assistant request, in its order, over real HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/logging.hpp"
#include "mcp/server/request.hpp"

#include "mcp/server_support.hpp"

using namespace quillvane;
using namespace quillvane::test;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Replies are compared byte for byte, so kPong has its keys in alphabetical order, as the server
// writes them, and not in the order kPing sends them.
constexpr const char* kPing = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
constexpr const char* kPong = R"({"id":7,"jsonrpc":"2.0","result":{}})";

// One request and all that must be seen of its answer. An empty `reply` demands an empty body and
// no Content-Type; an empty `logged` demands that no refusal line was written at all.
struct Case {
  const char* what;
  std::string method;
  std::string target;
  Headers headers;  // "{host}" and "{key}" are filled in
  std::string body;
  int status;
  std::optional<std::string> reply;  // none: no body and no Content-Type
  std::optional<std::string> logged;
};

class Guards : public ServerTest {
 protected:
  // Searches again from the start after each replacement, so a replacement text that contained its
  // own placeholder would loop forever.
  std::string fill(std::string s) const {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{host}", host()}, {"{key}", kKey}})
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from)) s.replace(at, from.size(), to);
    return s;
  }
  // Sends one case to the running server and compares status, body, Content-Type and log. start()
  // must have run, since port_ is needed here.
  void check(const Case& c) {
    SCOPED_TRACE(c.what);
    Headers headers;
    for (const auto& [n, v] : c.headers) headers.emplace_back(n, fill(v));
    // Refusals with the same text that follow within a second are counted instead of written.
    // Without this reset, the second case with a given text would find no line of its own.
    mcp::reset_refusal_counts_for_testing();
    mark_log();
    const RawReply r = raw_http(port_, http_request(c.method, c.target, headers, c.body));
    EXPECT_EQ(r.status, c.status);
    if (c.reply) {
      EXPECT_EQ(r.body, *c.reply);
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.body, "");
      EXPECT_EQ(r.header("Content-Type"), std::nullopt);
    }
    // Read after the reply and from the mark on, so the lines of earlier cases cannot satisfy or
    // spoil this one.
    const std::string log = log_since_mark();
    if (c.logged)
      EXPECT_NE(log.find("] mcp: refused request: " + *c.logged + "\n"), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("refused request"), std::string::npos) << log;
  }
};

// The placeholders stay in the table and are filled by check() for each request, so this constant
// needs no running server.
const Headers kGood = {{"Host", "{host}"}, {"Authorization", "Bearer {key}"}};
// Works on a copy and appends without looking for the name, which is how the cases with a repeated
// header are made.
Headers with(Headers h, std::string name, std::string value) {
  h.emplace_back(std::move(name), std::move(value));
  return h;
}
// Compares names exactly, case included, and returns the list unchanged when the name is absent.
Headers replace(Headers h, const std::string& name, std::string value) {
  for (auto& [n, v] : h)
    if (n == name) v = value;
  return h;
}

// The client gets the text wrapped in JSON, while the log line has the bare text. Each case
// therefore states both.
const std::string kHostRefused = R"({"error":"Host not allowed"})";
const std::string kOriginRefused = R"({"error":"Requests from web pages are not allowed"})";
const std::string kKeyRefused = R"({"error":"Missing or invalid Quillvane MCP key"})";

}  // namespace

// The order shows in requests with more than one fault: the answer must name the earlier guard.
// GET / without headers gives 404, not 403; a wrong Host without a key gives the Host refusal; an
// Origin without a key gives the Origin refusal.
TEST_F(Guards, PathHostOriginKeyInThisOrder) {
  start();
  const std::string port = std::to_string(port_);
  // Near misses must fail without being normalised: %63 is an escaped c and %71 an escaped q, and
  // a port with a leading zero is the same number but another text. Letter case and outer blanks
  // in Host, and the case of the scheme, are tolerated. The 404 and 400 answers have no body and
  // leave no refusal line, unlike 401 and 403.
  const Case cases[] = {
      {"the path", "POST", "/mcp", kGood, kPing, 200, kPong, std::nullopt},
      {"a query part is ignored", "POST", "/mcp?session=1", kGood, kPing, 200, kPong, std::nullopt},
      {"trailing slash", "POST", "/mcp/", kGood, kPing, 404, std::nullopt, std::nullopt},
      {"upper case", "POST", "/MCP", kGood, kPing, 404, std::nullopt, std::nullopt},
      {"escaped letter", "POST", "/m%63p", kGood, kPing, 404, std::nullopt, std::nullopt},
      {"other path, no headers at all", "GET", "/", {}, "", 404, std::nullopt, std::nullopt},
      {"no Host", "POST", "/mcp", {{"Authorization", "Bearer {key}"}}, kPing, 403, kHostRefused, "Host not allowed"},
      {"wrong Host before a missing key",
       "POST",
       "/mcp",
       {{"Host", "127.0.0.1:1"}},
       kPing,
       403,
       kHostRefused,
       "Host not allowed"},
      {"localhost in capitals", "POST", "/mcp", replace(kGood, "Host", "  LOCALHOST:" + port + " "), kPing, 200, kPong,
       std::nullopt},
      {"no port", "POST", "/mcp", replace(kGood, "Host", "127.0.0.1"), kPing, 403, kHostRefused, "Host not allowed"},
      {"IPv6 loopback", "POST", "/mcp", replace(kGood, "Host", "[::1]:" + port), kPing, 403, kHostRefused,
       "Host not allowed"},
      {"leading zero", "POST", "/mcp", replace(kGood, "Host", "127.0.0.1:0" + port), kPing, 403, kHostRefused,
       "Host not allowed"},
      {"escaped colon is not decoded", "POST", "/mcp", replace(kGood, "Host", "127.0.0.1%3a" + port), kPing, 403,
       kHostRefused, "Host not allowed"},
      // A head a proxy could read another way is no request.
      {"a second Host", "POST", "/mcp", with(kGood, "host", "evil:1"), kPing, 400, std::nullopt, std::nullopt},
      {"the same Host twice", "POST", "/mcp", with(kGood, "Host", "{host}"), kPing, 400, std::nullopt, std::nullopt},
      {"a second Authorization", "POST", "/mcp", with(kGood, "authorization", "Bearer {key}"), kPing, 400, std::nullopt,
       std::nullopt},
      {"an Origin outweighs a valid key", "POST", "/mcp", with(kGood, "Origin", "http://127.0.0.1"), kPing, 403,
       kOriginRefused, "Requests from web pages are not allowed"},
      {"an empty Origin", "POST", "/mcp", with(kGood, "origin", ""), kPing, 403, kOriginRefused,
       "Requests from web pages are not allowed"},
      {"Origin before the key",
       "POST",
       "/mcp",
       {{"Host", "{host}"}, {"Origin", "null"}},
       kPing,
       403,
       kOriginRefused,
       "Requests from web pages are not allowed"},
      {"no key", "POST", "/mcp", {{"Host", "{host}"}}, kPing, 401, kKeyRefused, "Missing or invalid Quillvane MCP key"},
      {"lower-case scheme, two spaces, trailing space", "POST", "/mcp",
       replace(kGood, "Authorization", "bearer  {key} "), kPing, 200, kPong, std::nullopt},
      {"Basic", "POST", "/mcp", replace(kGood, "Authorization", "Basic {key}"), kPing, 401, kKeyRefused,
       "Missing or invalid Quillvane MCP key"},
      {"a tab after the scheme", "POST", "/mcp", replace(kGood, "Authorization", "Bearer\t{key}"), kPing, 401,
       kKeyRefused, "Missing or invalid Quillvane MCP key"},
      {"one character differs", "POST", "/mcp",
       replace(kGood, "Authorization", std::string("Bearer ") + std::string(kKey).replace(10, 1, "f")), kPing, 401,
       kKeyRefused, "Missing or invalid Quillvane MCP key"},
      {"one character more", "POST", "/mcp", replace(kGood, "Authorization", "Bearer {key}0"), kPing, 401, kKeyRefused,
       "Missing or invalid Quillvane MCP key"},
      {"one character less", "POST", "/mcp",
       replace(kGood, "Authorization", std::string("Bearer ") + std::string(kKey).substr(1)), kPing, 401, kKeyRefused,
       "Missing or invalid Quillvane MCP key"},
      {"escapes in the key are not decoded", "POST", "/mcp",
       replace(kGood, "Authorization", std::string("Bearer %71") + std::string(kKey).substr(1)), kPing, 401,
       kKeyRefused, "Missing or invalid Quillvane MCP key"},
      {"the scheme alone", "POST", "/mcp", replace(kGood, "Authorization", "Bearer "), kPing, 401, kKeyRefused,
       "Missing or invalid Quillvane MCP key"},
  };
  for (const Case& c : cases) check(c);
}

namespace {
// The observer is a plain function without state, so the lines are gathered in a global. They
// arrive without the prefix that the log file puts before them.
std::vector<std::string> g_lines;
void keep_line(std::string_view line) { g_lines.emplace_back(line); }

// Each refusal text's lines: the refusals written and those counted.
uint64_t refusals_logged(std::string_view text) {
  uint64_t total = 0;
  for (const std::string& line : g_lines) {
    if (line == "mcp: refused request: " + std::string(text)) ++total;
    const std::string tail = " more requests: " + std::string(text);
    // "mcp: refused " is 13 characters long, so the number lies between position 13 and the tail:
    // "mcp: refused 4999 more requests: Host not allowed" yields 4999. "requests:" does not
    // contain "request:", so summary lines pass the last condition.
    if (line.starts_with("mcp: refused ") && line.ends_with(tail) && line.find("request:") == std::string::npos)
      total += std::stoull(line.substr(13, line.size() - 13 - tail.size()));
  }
  return total;
}
}  // namespace

// Calls the head check directly, without a server, to be fast enough to flood it. Two refusal
// texts are used because each has its own count and its own line a second.
TEST(RefusalLog, AFloodWritesALineASecondAndItsCountIsNeverLost) {
  constexpr const char* kSomeKey = "qvn_0123456789abcdef";
  mcp::reset_refusal_counts_for_testing();
  app::set_log_observer_for_testing(keep_line);
  // The last argument of the checks below is the port, 5, so this Host is accepted and the request
  // fails only for its missing key.
  platform::HttpRequestHead keyless{"POST", "/mcp", {{"Host", "127.0.0.1:5"}}, std::nullopt};
  platform::HttpRequestHead no_host{"POST", "/mcp", {}, std::nullopt};
  const auto start = std::chrono::steady_clock::now();
  // A value returned by the check is a refusal; an empty result would let the request go on.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(mcp::check_mcp_request_head(keyless, std::string(kSomeKey), 5));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(mcp::check_mcp_request_head(no_host, std::string(kSomeKey), 5));
  // Cut to whole seconds, hence the 1 added below: a run of 0.3 s may write one line for each of
  // the two texts, 2 in all, and one of 2.4 s at most 6.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  const auto written = std::count_if(g_lines.begin(), g_lines.end(),
                                     [](const std::string& l) { return l.starts_with("mcp: refused request: "); });
  EXPECT_LE(written, 2 * (1 + seconds.count()));
  // The first refusal of each text is written at once, not held back.
  EXPECT_GE(written, 2);

  // The next refusal after a second writes what was left out before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const size_t before = g_lines.size();
  // With no key set, the refusal has the same text as for a missing key, so it continues the same
  // count.
  ASSERT_TRUE(mcp::check_mcp_request_head(keyless, std::nullopt, 5));
  // Exactly two lines: the count held back for this text, then the new refusal. The count for the
  // Host text is not written here, as no request was refused for it again; it waits for the flush.
  ASSERT_EQ(g_lines.size(), before + 2);
  EXPECT_TRUE(g_lines[before].starts_with("mcp: refused ") &&
              g_lines[before].ends_with(" more requests: Missing or invalid Quillvane MCP key"))
      << g_lines[before];
  EXPECT_EQ(g_lines.back(), "mcp: refused request: Missing or invalid Quillvane MCP key");
  // The stop writes the rest, once.
  mcp::flush_refusal_counts();
  // A second flush must add nothing. If it wrote the counts again, the sums below would be too
  // high.
  mcp::flush_refusal_counts();
  app::set_log_observer_for_testing(nullptr);
  // 5000 from the loop and one after the pause. If the loop took less than a second, that is 1
  // written, 4999 counted and 1 written.
  EXPECT_EQ(refusals_logged("Missing or invalid Quillvane MCP key"), 5001u);
  EXPECT_EQ(refusals_logged("Host not allowed"), 7u);
  EXPECT_EQ(refusals_logged("Requests from web pages are not allowed"), 0u);
}

TEST_F(Guards, MethodAndSize) {
  start();
  // Blanks after a JSON value are allowed, so the padded body is still a valid ping of exactly
  // 1048576 bytes and only its size is tested.
  const std::string exact = std::string(R"({"jsonrpc":"2.0","id":7,"method":"ping"})") +
                            std::string(1048576 - std::string(kPing).size(), ' ');
  // All cases carry a good Host and key, so the method or the size alone decides. Neither 405 nor
  // 413 leaves a refusal line.
  const Case cases[] = {
      {"GET", "GET", "/mcp", kGood, "", 405, std::nullopt, std::nullopt},
      {"HEAD", "HEAD", "/mcp", kGood, "", 405, std::nullopt, std::nullopt},
      {"PUT", "PUT", "/mcp", kGood, kPing, 405, std::nullopt, std::nullopt},
      {"DELETE", "DELETE", "/mcp", kGood, kPing, 405, std::nullopt, std::nullopt},
      {"OPTIONS", "OPTIONS", "/mcp", kGood, "", 405, std::nullopt, std::nullopt},
      {"exactly the limit", "POST", "/mcp", kGood, exact, 200, kPong, std::nullopt},
      {"one byte over", "POST", "/mcp", kGood, exact + " ", 413, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) check(c);

  // A declared length over the limit is refused before the body is read:
  // the body is never sent.
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + kKey +
                           "\r\nContent-Length: 1048577\r\n\r\n";
  // The request ends with its head, which announces 1048577 bytes, one more than allowed. A server
  // that waited for them first would not get any.
  RawReply r = raw_http(port_, head);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, "");

  // Without a declared length the reader stops one byte past the limit.
  std::string chunked = "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + kKey +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 0x10000 is 65536 bytes. Sixteen chunks make exactly 1048576, the
  // limit, and the seventeenth goes over it.
  for (int i = 0; i < 17; ++i) chunked += "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  chunked += "0\r\n\r\n";
  r = raw_http(port_, chunked);
  EXPECT_EQ(r.status, 413);
}

TEST_F(Guards, OneMessagePerRequest) {
  start();
  // The id is null because none could be read from the broken text.
  const std::string parse_error = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
  const std::string not_one =
      R"({"error":{"code":-32600,"message":"Send one JSON-RPC message per request"},"id":null,"jsonrpc":"2.0"})";
  // The middle member of each expected reply stays empty and is not compared. Valid JSON that is
  // not an object gets -32600, even an array with a single message. An object without an id, or
  // without a method that is a string, gets 202 and no body. An id that is present but null still
  // gets an answer, and ids of other shapes come back unchanged; the value of "jsonrpc" is not
  // checked.
  const std::pair<std::string, RawReply> cases[] = {
      {"", {400, {}, parse_error}},
      {"{\"id\":1", {400, {}, parse_error}},
      {R"({"id":1,"method":"ping"} {})", {400, {}, parse_error}},
      {"[]", {400, {}, not_one}},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", {400, {}, not_one}},
      {"5", {400, {}, not_one}},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {202, {}, ""}},
      {R"({"id":1})", {202, {}, ""}},
      {R"({"id":1,"method":5})", {202, {}, ""}},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", {200, {}, R"({"id":null,"jsonrpc":"2.0","result":{}})"}},
      {R"( {"id":"a","method":"ping"} )", {200, {}, R"({"id":"a","jsonrpc":"2.0","result":{}})"}},
      {R"({"jsonrpc":"1.0","id":[1,{"b":2}],"method":"ping"})",
       {200, {}, R"({"id":[1,{"b":2}],"jsonrpc":"2.0","result":{}})"}},
  };
  for (const auto& [body, want] : cases) {
    SCOPED_TRACE(body);
    const RawReply r = post(body);
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.body, want.body);
    // Content-Type must be there exactly when there is a body, so the 202 answers have none.
    EXPECT_EQ(r.header("Content-Type").has_value(), !want.body.empty());
  }
}

TEST_F(Guards, DeepNestingIsAParseErrorAndTheServerGoesOn) {
  start();
  const std::string parse_error = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
  // Unclosed and closed arrays, arrays inside the arguments of a tool call, and nested objects. A
  // reader that calls itself for each level could use up its stack on these and end the process.
  const std::string deep[] = {
      std::string(100000, '['),
      std::string(100000, '[') + std::string(100000, ']'),
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_status","arguments":)" +
          std::string(100000, '[') + std::string(100000, ']') + "}}",
      [] {
        std::string s;
        for (int i = 0; i < 50000; ++i) s += "{\"a\":";
        return s + "1" + std::string(50000, '}');
      }(),
  };
  for (const std::string& body : deep) {
    const RawReply r = post(body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, parse_error);
  }
  // 512 levels are still read, 513 are not; brackets inside texts do not count.
  const std::string at_limit =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(511, '[') + std::string(511, ']') + "}";
  // The outer object is a level itself: 1 + 511 arrays = 512.
  EXPECT_EQ(post(at_limit).status, 200);
  const std::string over =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(512, '[') + std::string(512, ']') + "}";
  // 1 + 512 arrays = 513, the first depth refused.
  EXPECT_EQ(post(over).status, 400);
  EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":"[[[[","method":"ping"})").status, 200);

  // The same server process must still answer after all the refused bodies.
  EXPECT_EQ(call("ping").body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
}
