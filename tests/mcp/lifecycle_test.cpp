// Starting and stopping the server, and the four connector commands, with
// requests over real HTTP in between.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "commands/mcp_server_commands.hpp"
#include "mcp/server/server.hpp"
#include "mcp/server/switches.hpp"
#include "mcp/server_support.hpp"
#include "mcp/settings/security.hpp"
#include "platform/http_server.hpp"

using namespace quillvane;
using namespace quillvane::test;

namespace {

constexpr const char* kPingBody = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Drives the server through the mcp functions and checks three views of the result: the returned
// status, the log since the last mark, and what a real connection sees. The state, app and home
// come from ServerTest.
class Lifecycle : public ServerTest {
 protected:
  mcp::McpStatus status() { return mcp::mcp_status(*state_); }
  // The HTTP status tells what the server made of the request: 200 for the current key, 401 for
  // another one. The Host header must name the port the server was started with, or the answer is
  // 403 whatever the key.
  int ping(uint16_t port, const std::string& key) {
    return raw_http(port,
                    http_request("POST", "/mcp",
                                 {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Authorization", "Bearer " + key}},
                                 kPingBody))
        .status;
  }
  // A listening socket of this process on the port, found the way a
  // failing listener would be: by its address.
  static int listener_on(uint16_t port) {
    // The server runs inside the test process, so its listening socket is among the process's own
    // descriptors.
    DIR* dir = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* e = ::readdir(dir)) {
      // The entries "." and ".." turn into 0, so descriptor 0 is examined for them too; the checks
      // below decide whether it counts.
      const int fd = std::atoi(e->d_name);
      sockaddr_in addr{};
      socklen_t len = sizeof addr;
      int listening = 0;
      socklen_t optlen = sizeof listening;
      // The port alone is not enough, because connections accepted by the server have the same
      // local port. SO_ACCEPTCONN is set only on a socket that listens.
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
          ntohs(addr.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) == 0 &&
          listening)
        found = fd;
    }
    ::closedir(dir);
    // Stays -1 when no socket matched, which the caller has to test before using it.
    return found;
  }
};

// Another program holding a port: a plain listener of our own.
class Squatter {
 public:
  // The port in the address stays 0, so the system picks a free one, and getsockname then reads
  // back which. Failures are reported with EXPECT because the fatal ASSERT macros cannot be used
  // in a constructor.
  Squatter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port, so the object's lifetime decides how long the port is
  // taken.
  ~Squatter() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace

TEST_F(Lifecycle, EnableWithoutKeyMakesOneAndListens) {
  auto port = platform::pick_free_loopback_port();
  ASSERT_TRUE(port.ok());
  // The lock lasts for this statement only and is released before mcp_enable needs the settings.
  state_->config.lock()->port = *port;
  auto s = mcp::mcp_enable(app_, state_);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(s->enabled);
  EXPECT_TRUE(s->running);
  ASSERT_TRUE(s->key);
  EXPECT_TRUE(mcp::checked_mcp_key(s->key).ok());
  EXPECT_EQ(s->key->size(), 68u);
  EXPECT_EQ(s->url, "http://127.0.0.1:" + std::to_string(*port) + "/mcp");
  EXPECT_EQ(s->error, std::nullopt);
  // The file has to hold the same key, port and switch as the returned status, or the next start
  // would read other settings than the assistants were given.
  EXPECT_EQ(mcp::read_mcp_config_file(home_->config_dir() / "mcp.json"), (mcp::McpConfig{true, s->key, *port}));
  EXPECT_NE(log_since_mark().find("] mcp: listening on 127.0.0.1:" + std::to_string(*port) + "\n"), std::string::npos);
  EXPECT_EQ(ping(*port, *s->key), 200);

  // Again while running: the same server, the same status.
  mark_log();
  auto again = mcp::mcp_enable(app_, state_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *s);
  // No line at all means that the listener was neither stopped nor started again.
  EXPECT_EQ(log_since_mark(), "");
}

TEST_F(Lifecycle, APortInUseIsAFailedStartAndALaterStartClearsIt) {
  // Held by pointer so that the port can be freed in the middle of the test.
  auto squatter = std::make_unique<Squatter>();
  const uint16_t port = squatter->port();
  *state_->config.lock() = mcp::McpConfig{false, std::string(kKey), port};
  auto s = mcp::mcp_enable(app_, state_);
  // The command itself succeeds although the server did not start; the reason is carried in the
  // status, not in the Result.
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->running);
  const std::string message =
      "Could not start on port " + std::to_string(port) + ": Address already in use (os error 98)";
  EXPECT_EQ(s->error, message);
  EXPECT_NE(log_since_mark().find("] mcp: " + message + "\n"), std::string::npos) << log_since_mark();

  // Switching off keeps the error; a start once the port is free clears it.
  mark_log();
  s = mcp::mcp_disable(state_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->error, message);
  EXPECT_EQ(log_since_mark(), "");
  squatter.reset();
  s = mcp::mcp_enable(app_, state_);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->running);
  EXPECT_EQ(s->error, std::nullopt);
  EXPECT_EQ(ping(port, kKey), 200);
}

TEST_F(Lifecycle, PortZeroIsAFailedStart) {
  *state_->config.lock() = mcp::McpConfig{true, std::string(kKey), 0};
  // Binding to port 0 would succeed, with the system choosing some other port, while the address
  // given to assistants would still say 0. It is therefore refused as an error of its own. The
  // function's outcome is read from the status.
  mcp::start_mcp_server(app_, state_);
  EXPECT_FALSE(status().running);
  EXPECT_EQ(status().error, "Could not start on port 0: assistants cannot connect to port 0");
}

TEST_F(Lifecycle, NothingStartsWithoutEnabledAndAKey) {
  // Each entry lacks one of the two conditions: the first has a key but is switched off, the
  // second is switched on without a key.
  const mcp::McpConfig off[] = {{false, std::string(kKey), 47615}, {true, std::nullopt, 47615}};
  for (const auto& config : off) {
    *state_->config.lock() = config;
    mcp::start_mcp_server(app_, state_);
    EXPECT_FALSE(status().running);
    // Having nothing to start is not a failed start, so unlike port 0 it records no error.
    EXPECT_EQ(status().error, std::nullopt);
  }
  EXPECT_EQ(log_since_mark(), "");
}

TEST_F(Lifecycle, NewKeyWhileRunning) {
  start();
  // The Codex variable is refreshed only when it already exists.
  const auto env_file = *mcp::user_environment_file();
  auto s = mcp::mcp_regenerate_key(state_);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->running);
  EXPECT_NE(*s->key, kKey);
  EXPECT_FALSE(std::filesystem::exists(env_file));
  // The old key is refused on the very next request without a restart, so the running server
  // compares with the current settings and not with a key kept from its start.
  EXPECT_EQ(ping(port_, kKey), 401);
  EXPECT_EQ(ping(port_, *s->key), 200);
  EXPECT_EQ(mcp::read_mcp_config_file(home_->config_dir() / "mcp.json").key, s->key);
  std::string log = log_since_mark();
  EXPECT_NE(log.find("] mcp: key regenerated\n"), std::string::npos);
  EXPECT_EQ(log.find("stopped"), std::string::npos);  // the listener stays
  EXPECT_EQ(log.find(*s->key), std::string::npos);

  // The unrelated line checks that just the value of the key variable is replaced and the rest of
  // the file is kept.
  write_file(env_file, "OTHER=1\nQUILLVANE_MCP_KEY=old\n");
  mark_log();
  auto t = mcp::mcp_regenerate_key(state_);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(read_file(env_file), "OTHER=1\nQUILLVANE_MCP_KEY=" + *t->key + "\n");
  EXPECT_NE(log_since_mark().find("] mcp: updated the Codex key variable\n"), std::string::npos);
  // This is the key from the first regeneration, now replaced in its turn.
  EXPECT_EQ(ping(port_, *s->key), 401);
  EXPECT_EQ(ping(port_, *t->key), 200);
}

TEST_F(Lifecycle, NewPortWhileRunningAndWhileOff) {
  start();
  const uint16_t old_port = port_;
  auto s = mcp::mcp_change_port(app_, state_);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(s->running);
  EXPECT_NE(s->port, old_port);
  EXPECT_EQ(s->url, "http://127.0.0.1:" + std::to_string(s->port) + "/mcp");
  EXPECT_FALSE(can_connect(old_port));
  EXPECT_EQ(ping(s->port, kKey), 200);
  const std::string log = log_since_mark();
  const size_t stopped = log.find("] mcp: stopped\n");
  const size_t listening = log.find("] mcp: listening on 127.0.0.1:" + std::to_string(s->port) + "\n");
  ASSERT_NE(stopped, std::string::npos) << log;
  ASSERT_NE(listening, std::string::npos) << log;
  // The old listener is closed before the new one opens, so at no time do two servers share the
  // state.
  EXPECT_LT(stopped, listening);
  // The Host test follows the port the server was started with.
  EXPECT_EQ(raw_http(s->port, http_request("POST", "/mcp",
                                           {{"Host", "127.0.0.1:" + std::to_string(old_port)},
                                            {"Authorization", std::string("Bearer ") + kKey}},
                                           kPingBody))
                .status,
            403);

  ASSERT_TRUE(mcp::mcp_disable(state_).ok());
  // With the server off, a new port is chosen and saved but nothing is started.
  auto off = mcp::mcp_change_port(app_, state_);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->running);
  EXPECT_NE(off->port, s->port);
  EXPECT_EQ(mcp::read_mcp_config_file(home_->config_dir() / "mcp.json").port, off->port);
}

TEST_F(Lifecycle, DisableThenEnableOnTheSamePortAtOnce) {
  start();
  // A closed connection can linger in the TIME_WAIT state, in which a plain bind to the same port
  // is refused. Several rounds of request, stop and start check that the listener can take its
  // port back at once.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(ping(port_, kKey), 200);  // leaves a closed connection behind
    auto off = mcp::mcp_disable(state_);
    ASSERT_TRUE(off.ok());
    EXPECT_FALSE(off->running);
    EXPECT_FALSE(can_connect(port_));
    auto on = mcp::mcp_enable(app_, state_);
    ASSERT_TRUE(on.ok());
    EXPECT_TRUE(on->running) << on->error.value_or("");
    EXPECT_EQ(on->port, port_);
  }
  EXPECT_EQ(ping(port_, kKey), 200);
}

TEST_F(Lifecycle, AListenerThatEndsByItselfIsReported) {
  start();
  const int fd = listener_on(port_);
  ASSERT_GE(fd, 0);
  ::shutdown(fd, SHUT_RDWR);  // accept() now fails as on a broken listener
  // The end of the listener is noticed on another thread, so the status is polled for up to 500
  // times 10 ms, about five seconds.
  for (int i = 0; i < 500 && status().running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One copy is taken so that the checks below look at the same moment.
  const auto s = status();
  EXPECT_FALSE(s.running);
  ASSERT_TRUE(s.error);
  EXPECT_EQ(s.error->rfind("Stopped listening on port " + std::to_string(port_) + ": ", 0), 0u) << *s.error;
  EXPECT_NE(log_since_mark().find("] mcp: Stopped listening on port "), std::string::npos);
  // A stop finds nothing to stop; a start brings it back on the same port.
  mcp::stop_mcp_server(*state_);
  mcp::start_mcp_server(app_, state_);
  EXPECT_TRUE(status().running);
  EXPECT_EQ(ping(port_, kKey), 200);
}

TEST_F(Lifecycle, AFailedSettingsLockRefusesEveryCommand) {
  start();
  try {
    // The exception leaves the block while the guard is held, which marks the lock as failed; from
    // then on the commands refuse to use the settings.
    auto guard = state_->config.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  const std::string unavailable = "MCP settings unavailable";
  EXPECT_EQ(mcp::mcp_enable(app_, state_).error(), unavailable);
  EXPECT_EQ(mcp::mcp_disable(state_).error(), unavailable);
  EXPECT_EQ(mcp::mcp_regenerate_key(state_).error(), unavailable);
  EXPECT_EQ(mcp::mcp_change_port(app_, state_).error(), unavailable);
  // The default settings hold no key: every request is refused.
  EXPECT_FALSE(status().running);  // the port change stopped it first
}

TEST_F(Lifecycle, AFailedSaveLeavesTheSettingsAndTheServerAsTheyWere) {
  using Command = std::function<Result<mcp::McpStatus>()>;
  const std::pair<const char*, Command> commands[] = {
      {"mcp_regenerate_key", [&] { return mcp::mcp_regenerate_key(state_); }},
      {"mcp_change_port", [&] { return mcp::mcp_change_port(app_, state_); }},
      {"mcp_disable", [&] { return mcp::mcp_disable(state_); }},
  };
  start();
  // A folder where the file should be: the save cannot replace it.
  std::filesystem::create_directories(home_->config_dir() / "mcp.json" / "x");
  // Every command must bring back exactly this status, which also gives the next one in the list
  // the same starting point.
  const mcp::McpStatus before = status();
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    const auto s = command();
    ASSERT_FALSE(s.ok());
    // The system's reason must be passed on, but its number is left open.
    EXPECT_NE(s.error().find("(os error "), std::string::npos) << s.error();
    EXPECT_EQ(status(), before);
    EXPECT_EQ(ping(port_, kKey), 200);  // the old key, on the old port
  }

  // Switched off, a failed enable stays off and keeps no new key.
  std::filesystem::remove_all(home_->config_dir() / "mcp.json");
  ASSERT_TRUE(mcp::mcp_disable(state_).ok());
  // Without a key, the enable below has to make one before it saves, and that is the key that must
  // not survive.
  state_->config.lock()->key.reset();
  // The successful disable has written the file again, and a folder of the same name cannot be
  // created while it exists.
  std::filesystem::remove(home_->config_dir() / "mcp.json");
  std::filesystem::create_directories(home_->config_dir() / "mcp.json" / "x");
  ASSERT_FALSE(mcp::mcp_enable(app_, state_).ok());
  EXPECT_FALSE(status().enabled);
  EXPECT_FALSE(status().running);
  EXPECT_EQ(status().key, std::nullopt);
}

TEST_F(Lifecycle, TheCommandsAnswerTheStatusJson) {
  auto port = platform::pick_free_loopback_port();
  ASSERT_TRUE(port.ok());
  *state_->config.lock() = mcp::McpConfig{false, std::string(kKey), *port};
  auto j = commands::mcp_disable(state_);
  ASSERT_TRUE(j.ok());
  // The text is compared as a whole, so the order of the members is fixed too: enabled, running,
  // port, url, key, error. An absent error is written as null and not left out.
  EXPECT_EQ(j->text, R"({"enabled":false,"running":false,"port":)" + std::to_string(*port) +
                         R"(,"url":"http://127.0.0.1:)" + std::to_string(*port) + R"(/mcp","key":")" + kKey +
                         R"(","error":null})");
}
