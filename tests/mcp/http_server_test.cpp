// The loopback HTTP server under the connector: a bounded number of request
// threads, overflow answered 503, stops that end in bounded time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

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

int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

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

TEST(HttpServer, ARefusedRequestHoldsNoWorkerOnceItsAnswerEnds) {
  // One worker and no queue: a worker still waiting for a refused client to
  // go would leave the next request only a 503.
  platform::HttpHandlers h;
  h.head = [](const platform::HttpRequestHead& head) -> std::optional<platform::HttpReply> {
    if (head.target == "/refused") return platform::HttpReply{401, std::string("{}")};
    return std::nullopt;
  };
  h.body = [](const platform::HttpRequestHead&, const platform::BodyReader& read) {
    return platform::HttpReply{read([](const char*, size_t) { return true; }) ? uint16_t{200} : uint16_t{400},
                               std::string("{}")};
  };
  platform::HttpServerLimits limits;
  limits.max_workers = 1;
  limits.max_queued = 0;
  auto r = run(h, limits);
  ASSERT_TRUE(r);
  const uint16_t port = r->server->port();
  const std::string heads[] = {
      http_request("GET", "/refused", {{"Host", "x"}}, ""),
      // A declared body that never comes.
      "POST /refused HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n",
  };
  std::vector<int> kept_open;
  for (int i = 0; i < 10; ++i) {
    const std::string& head = heads[i % 2];
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // The whole answer, up to its end.
    std::string in;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(in.rfind("HTTP/1.1 401 ", 0), 0u) << in;
    kept_open.push_back(fd);  // the client stays
    EXPECT_EQ(raw_http(port, get()).status, 200) << i;
  }
  for (int fd : kept_open) ::close(fd);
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

namespace {

// Clients that send their heads one line at a time and never finish.
class Tricklers {
 public:
  Tricklers(uint16_t port, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const int fd = connect_loopback(port);
      if (fd < 0) break;
      fds_.push_back(fd);
      line(fds_.size() - 1, "POST /mcp HTTP/1.1\r\n");
    }
  }
  ~Tricklers() {
    for (int fd : fds_) ::close(fd);
  }
  size_t size() const { return fds_.size(); }
  bool line(size_t i, std::string_view text) {
    return ::send(fds_[i], text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  void all_send(std::string_view text) {
    for (size_t i = 0; i < fds_.size(); ++i) line(i, text);
  }
  // Connections the server has answered or closed.
  size_t ended() const {
    size_t n = 0;
    for (int fd : fds_) {
      pollfd p{fd, POLLIN, 0};
      n += ::poll(&p, 1, 0) > 0;
    }
    return n;
  }

 private:
  std::vector<int> fds_;
};

class SlowHeads : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Room for both ends of every connection in this one process.
    rlimit fds{};
    ::getrlimit(RLIMIT_NOFILE, &fds);
    if (fds.rlim_cur < 4096) {
      fds.rlim_cur = std::min<rlim_t>(4096, fds.rlim_max);
      ::setrlimit(RLIMIT_NOFILE, &fds);
    }
  }
};

}  // namespace

TEST_F(SlowHeads, TricklingHeadsHoldNoWorkerAndGoodRequestsAreServed) {
  start();
  Tricklers slow(port_, 300);
  ASSERT_EQ(slow.size(), 300u);
  for (int round = 0; round < 3; ++round) {
    slow.all_send("X-Slow-" + std::to_string(round) + ": 1\r\n");
    std::this_thread::sleep_for(50ms);  // let the server take them all in
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(call("ping").status, 200) << i;
  // Served while every slow head was still open: none had to end first.
  EXPECT_EQ(slow.ended(), 0u);
  slow.all_send("X-Still: here\r\n");
  EXPECT_EQ(slow.ended(), 0u);
}

TEST(HttpServer, HeadsThatNeverCompleteEndAtTheirDeadlineOrMakeRoom) {
  Gate gate;
  gate.release();
  platform::HttpServerLimits limits;
  limits.head_deadline = 300ms;
  limits.max_pending_heads = 3;
  auto r = run(gated(gate), limits);
  ASSERT_TRUE(r);
  const uint16_t p = r->server->port();
  // An unfinished head is answered 408 once its deadline has passed.
  EXPECT_EQ(raw_http(p, "POST /mcp HTTP/1.1\r\nHost: x\r\n").status, 408);

  // Beyond the bound of unfinished heads, the one waiting longest goes.
  limits.head_deadline = 60s;
  auto q = run(gated(gate), limits);
  ASSERT_TRUE(q);
  Tricklers slow(q->server->port(), 3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(slow.ended(), 0u);
  EXPECT_EQ(raw_http(q->server->port(), get()).status, 200);
  EXPECT_EQ(slow.ended(), 1u);
}

TEST(HttpServer, BodiesByLengthOrInChunksAndMalformedHeads) {
  platform::HttpHandlers h;
  h.head = [](const platform::HttpRequestHead&) { return std::optional<platform::HttpReply>(); };
  h.body = [](const platform::HttpRequestHead& head, const platform::BodyReader& read) {
    std::string body;
    const bool ok = read([&](const char* d, size_t n) {
      body.append(d, n);
      return true;
    });
    nlohmann::json j{{"ok", ok}, {"body", body}, {"method", head.method}, {"target", head.target}};
    for (const auto& hd : head.headers) j["headers"].push_back({hd.name, hd.value});
    return platform::HttpReply{200, j.dump()};
  };
  auto r = run(h, {});
  ASSERT_TRUE(r);
  const uint16_t p = r->server->port();
  auto body_of = [&](const std::string& bytes) {
    const RawReply reply = raw_http(p, bytes);
    EXPECT_EQ(reply.status, 200) << bytes;
    return reply.status == 200 ? nlohmann::json::parse(reply.body) : nlohmann::json();
  };
  const auto j = body_of("POST /a?b HTTP/1.1\r\nContent-Length: 5\r\nOrigin:\r\nskipped line\r\n\r\nhello");
  EXPECT_EQ(j["body"], "hello");
  EXPECT_EQ(j["target"], "/a?b");
  EXPECT_EQ(j["headers"], nlohmann::json::parse(R"([["Content-Length","5"],["Origin",""]])"));
  EXPECT_EQ(body_of("PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\nA\r\n0123456789\r\n0\r\n"
                    "Trailer: 1\r\n\r\n")["body"],
            "abc0123456789");
  // A transfer coding other than chunked cannot be read.
  EXPECT_EQ(body_of("POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n")["ok"], false);
  // 100 Continue only once the head is accepted and the body is read.
  const RawReply cont = raw_http(p, "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi");
  EXPECT_EQ(cont.status, 200);
  // The same length twice is one length.
  EXPECT_EQ(body_of("POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length:  2\r\n\r\nhi")["body"], "hi");
  for (const char* bad :
       {"GET /\r\n\r\n", "GET / HTTP/2\r\n\r\n", "G(T / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 12\r\n\r\nhi",
        "POST / HTTP/1.1\r\nContent-Length: 2\r\nX: y\r\ncontent-length: 02\r\n\r\nhi",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\nContent-Length: 0\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 42\n\r\nhi",
        "POST / HTTP/1.1\r\nContent-Length: 2\r\n X: y\r\n\r\nhi"})
    EXPECT_EQ(raw_http(p, bad).status, 400) << bad;
}
