#pragma once
// Helpers for the assistant server's tests over real HTTP on 127.0.0.1:
// a raw client that sends bytes exactly as given, the application log of
// this test, and a fixture holding a connector state and its application.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/handle.hpp"
#include "mcp/settings/state.hpp"
#include "scanner/cache.hpp"
#include "support/testing.hpp"

namespace quillvane::test {

struct RawReply {
  int status = 0;  // 0: the connection closed without a reply
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

// Sends the bytes on a new connection, then reads the reply to its end.
RawReply raw_http(uint16_t port, std::string_view bytes);
// Whether anything accepts a connection on the port.
bool can_connect(uint16_t port);

// A request to the server with the given parts, Content-Length filled in.
std::string http_request(std::string_view method, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body);

// The application log goes to one folder for the whole test program; this
// is what was written since the last mark.
void mark_log();
std::string log_since_mark();

// A connector state with a key, the application handle around it, drives
// pointing at a fixture folder.
class ServerTest : public ::testing::Test {
 protected:
  static constexpr const char* kKey = "qvn_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

  void SetUp() override;
  void TearDown() override;

  // Enabled with kKey on a port nobody else uses; fails the test when the
  // server does not run.
  void start();
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // A POST to /mcp with the right Host and key, and the body.
  RawReply post(std::string_view body);
  RawReply call(std::string_view method, std::string_view params_json = "", std::string_view id = "1");

  std::unique_ptr<IsolatedHome> home_;
  std::unique_ptr<TempDir> drive_;
  std::unique_ptr<ScopedEnv> drives_env_;
  app::AppHandle app_;
  std::shared_ptr<mcp::McpState> state_;
  uint16_t port_ = 0;
};

}  // namespace quillvane::test
