/*
 * Drives the MCP server through real sockets and gives each test its own home, drive and state.
 * SetUp prepares the log, the environment and the managed states; start() then picks a port and
 * runs the server, and post() and call() build a request, send it with raw_http and get back a
 * parsed reply. The log is shared by the whole program, so tests tell their own lines apart by a
 * byte offset taken with mark_log. start() has to come before post() or call(), since they use the
 * port it stores.
 */
#include "mcp/server_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/logging.hpp"
#include "mcp/server/server.hpp"
#include "platform/http_server.hpp"

namespace quillvane::test {
namespace {

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Leaves status at 0 unless the bytes hold a whole header block that starts with "HTTP/1.1 ". That
// prefix is nine characters, so "HTTP/1.1 200 OK" gives 200 from the three that follow.
RawReply parse_reply(const std::string& bytes) {
  RawReply reply;
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos || bytes.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
  reply.status = std::stoi(bytes.substr(9, 3));
  size_t at = bytes.find("\r\n") + 2;
  // The last header's line break is the first half of the blank-line mark, so at becomes end + 2
  // there and the loop stops. A reply without headers starts at that value and skips the loop.
  while (at < end) {
    const size_t eol = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at, eol - at);
    const size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers.emplace_back(line.substr(0, colon), value);
    at = eol + 2;
  }
  reply.body = bytes.substr(end + 4);
  // Cuts off bytes beyond the stated length, but never pads: a body that came short stays short
  // for the test to see.
  if (auto length = reply.header("Content-Length")) reply.body.resize(std::min(reply.body.size(), std::stoul(*length)));
  return reply;
}

// Size of the log in bytes at the last mark_log.
size_t g_mark = 0;

void init_test_log() {
  static bool done = false;
  if (done) return;
  done = true;
  // Outlives every test of the program, so that the log (set once per
  // process) has a folder in every test.
  static TempDir* dir = new TempDir();
  // Set only while init_logging runs; the earlier value returns when this function ends.
  ScopedEnv data("XDG_DATA_HOME", dir->path().string());
  app::init_logging();
}

}  // namespace

std::optional<std::string> RawReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  return std::nullopt;
}

RawReply raw_http(uint16_t port, std::string_view bytes) {
  const int fd = connect_to(port);
  if (fd < 0) return {};
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the whole test program.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before all is sent
    sent += static_cast<size_t>(n);
  }
  std::string in;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The 15 seconds apply to each wait, not to the whole reply. A connection that the server
    // keeps open ends this way, and what arrived until then is still parsed.
    if (::poll(&p, 1, 15000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return parse_reply(in);
}

bool can_connect(uint16_t port) {
  const int fd = connect_to(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string http_request(std::string_view method, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // A POST states its length even when it is 0; other methods do so only with a body.
  if (!body.empty() || method == "POST") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

void mark_log() {
  init_test_log();
  std::error_code ec;
  g_mark = std::filesystem::file_size(*app::app_log_path(), ec);
  // On an error file_size returns the largest value, which would put the mark past any text.
  if (ec) g_mark = 0;
}

std::string log_since_mark() {
  const std::string text = read_file(*app::app_log_path());
  // A log now shorter than the mark is no longer the one that was measured, so all of it counts as
  // new.
  return g_mark <= text.size() ? text.substr(g_mark) : text;
}

void ServerTest::SetUp() {
  // Before IsolatedHome, so that the log's folder is settled outside a home that goes away with
  // the test.
  init_test_log();
  home_ = std::make_unique<IsolatedHome>();
  drive_ = std::make_unique<TempDir>();
  write_file(drive_->path() / "docs" / "a.txt", std::string(100, 'a'));
  drives_env_ = std::make_unique<ScopedEnv>("QUILLVANE_DRIVES", "C=" + drive_->path().string());
  state_ = std::make_shared<mcp::McpState>();
  app_.state->manage(std::make_shared<scanner::ScannerState>());
  app_.state->manage(state_);
  // Last, so that lines logged during set-up are not taken for the test's own.
  mark_log();
}

void ServerTest::TearDown() {
  // The server stops before the managed states it was started with are let go.
  mcp::stop_mcp_server(*state_);
  app_.state = std::make_shared<app::ManagedState>();
}

void ServerTest::start() {
  // Tests run in parallel: a port picked here may be taken before the
  // server binds it, so try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto port = platform::pick_free_loopback_port();
    // A fatal failure returns from start() only; the calling test goes on unless it checks for it.
    ASSERT_TRUE(port.ok()) << port.error();
    *state_->config.lock() = mcp::McpConfig{true, std::string(kKey), *port};
    mcp::start_mcp_server(app_, state_);
    if (mcp::mcp_status(*state_).running) {
      port_ = *port;
      return;
    }
  }
  FAIL() << "the server did not start: " << mcp::mcp_status(*state_).error.value_or("");
}

RawReply ServerTest::post(std::string_view body) {
  return raw_http(port_, http_request("POST", "/mcp",
                                      {{"Host", host()},
                                       {"Authorization", std::string("Bearer ") + kKey},
                                       {"Content-Type", "application/json"}},
                                      body));
}

RawReply ServerTest::call(std::string_view method, std::string_view params_json, std::string_view id) {
  // The parts are pasted in unescaped, so a test can send broken JSON on purpose. A string id must
  // bring its own quotes: "7" sends a number, "\"7\"" a string.
  std::string body = R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(method) + "\"";
  if (!params_json.empty()) body += R"(,"params":)" + std::string(params_json);
  body += "}";
  return post(body);
}

}  // namespace quillvane::test
