// The loopback HTTP server under the connector: a bounded number of request
// threads, overflow answered 503, stops that end in bounded time.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "mcp/server_support.hpp"
#include "platform/http_server.hpp"

using namespace quillvane;
using namespace quillvane::test;
using namespace std::chrono_literals;

namespace {

size_t thread_count() {
  size_t n = 0;
  DIR* dir = ::opendir("/proc/self/task");
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++n;
  ::closedir(dir);
  return n;
}

// A body handler that holds every request until released.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  size_t inside = 0;
  void pass() {
    std::unique_lock lock(m);
    ++inside;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void wait_inside(size_t n) {
    std::unique_lock lock(m);
    cv.wait_for(lock, 10s, [&] { return inside >= n; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

struct Running {
  std::shared_ptr<platform::HttpServer> server;
  std::thread thread;
  std::optional<std::string> ended;
  ~Running() {
    server->stop();
    if (thread.joinable()) thread.join();
  }
};

std::unique_ptr<Running> run(platform::HttpHandlers handlers, platform::HttpServerLimits limits) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto port = platform::pick_free_loopback_port();
    auto server = platform::HttpServer::bind_loopback(*port, handlers, limits);
    if (!server) continue;
    auto r = std::make_unique<Running>();
    r->server = *server;
    r->thread = std::thread([raw = r.get()] { raw->ended = raw->server->serve(); });
    return r;
  }
  return nullptr;
}

platform::HttpHandlers gated(Gate& gate) {
  platform::HttpHandlers h;
  h.head = [](const platform::HttpRequestHead&) { return std::optional<platform::HttpReply>(); };
  h.body = [&gate](const platform::HttpRequestHead&, const platform::BodyReader&) {
    gate.pass();
    return platform::HttpReply{200, std::string("{}")};
  };
  return h;
}

std::string get() { return http_request("GET", "/", {{"Host", "x"}}, ""); }

}  // namespace

TEST(HttpServer, RequestThreadsAreBoundedAndOverflowIsAnswered) {
  Gate gate;
  platform::HttpServerLimits limits;
  limits.max_workers = 2;
  limits.max_queued = 2;
  auto r = run(gated(gate), limits);
  ASSERT_TRUE(r);
  const uint16_t port = r->server->port();
  const size_t before = thread_count();

  // Two are served, two wait, the rest are answered 503 at once.
  std::vector<std::future<RawReply>> replies;
  for (int i = 0; i < 4; ++i) replies.push_back(std::async(std::launch::async, [&] { return raw_http(port, get()); }));
  gate.wait_inside(2);
  std::this_thread::sleep_for(200ms);  // the two waiting ones are queued by now
  // (Refused without waiting, so a reset may overtake the 503.)
  int refused = 0;
  for (int i = 0; i < 6; ++i) {
    const int status = raw_http(port, get()).status;
    EXPECT_TRUE(status == 503 || status == 0) << status;
    refused += status == 503;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(thread_count(), before + 2 + 4);  // two workers, and the four clients' own threads
  gate.release();
  for (auto& f : replies) EXPECT_EQ(f.get().status, 200);
  EXPECT_EQ(raw_http(port, get()).status, 200);
}

TEST(HttpServer, StopsInBoundedTimeAlsoBeforeServing) {
  // A stop before serve() begins still makes it return.
  auto port = platform::pick_free_loopback_port();
  auto early = platform::HttpServer::bind_loopback(*port, {}, {});
  ASSERT_TRUE(early.ok());
  (*early)->stop();
  EXPECT_EQ((*early)->serve(), std::nullopt);
  EXPECT_FALSE(can_connect(*port));

  // A worker stuck in its handler does not hold the stop for longer than
  // the stop wait; it finishes its answer afterwards.
  Gate gate;
  platform::HttpServerLimits limits;
  limits.stop_wait = 300ms;
  auto r = run(gated(gate), limits);
  ASSERT_TRUE(r);
  const uint16_t p = r->server->port();
  auto stuck = std::async(std::launch::async, [&] { return raw_http(p, get()); });
  gate.wait_inside(1);
  const auto t0 = std::chrono::steady_clock::now();
  r->server->stop();
  r->thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(r->ended, std::nullopt);
  EXPECT_FALSE(can_connect(p));
  gate.release();
  EXPECT_EQ(stuck.get().status, 200);
}

TEST(HttpServer, ASecondListenerOnThePortFails) {
  auto port = platform::pick_free_loopback_port();
  auto first = platform::HttpServer::bind_loopback(*port, {}, {});
  ASSERT_TRUE(first.ok());
  auto second = platform::HttpServer::bind_loopback(*port, {}, {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Address already in use (os error 98)");
}

TEST(HttpServer, OversizedHeadsAreCutOff) {
  Gate gate;
  gate.release();
  auto r = run(gated(gate), {});
  ASSERT_TRUE(r);
  const uint16_t p = r->server->port();
  std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 2000; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(60, 'y') + "\r\n";
  head += "\r\n";
  EXPECT_NE(raw_http(p, head).status, 200);
  EXPECT_EQ(raw_http(p, get()).status, 200);
}
