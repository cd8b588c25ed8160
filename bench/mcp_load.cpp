// A bounded load on the assistant server over loopback: concurrent clients,
// one request per connection, half of them without the key. Every request
// must get its right status (200 with the key, 401 without) and the server
// must still answer afterwards; prints requests per second and latencies.
// Then the response time of keyed requests while 300 other connections
// trickle their heads one line at a time, and while 4 processes flood the
// server with complete keyless heads (once without a body, once declaring
// 1 MiB and sending none) and keep each socket open for 1 s: every keyed
// request must be answered 200; the 99th percentile is printed against that
// of keyed requests alone, and the log's growth over the floods.
// Not a test: the figures depend on the machine.
//
//   mcp_load [CLIENTS [REQUESTS [SECONDS]]]     defaults 64, 20000, 120
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/handle.hpp"
#include "app/logging.hpp"
#include "mcp/server/server.hpp"
#include "mcp/settings/state.hpp"
#include "platform/http_server.hpp"
#include "scanner/cache.hpp"

using namespace quillvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kKey = "qvn_5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
constexpr const char* kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

// The status of one request, or 0 when it got no answer.
int one_request(uint16_t port, const std::string& bytes) {
  const int fd = connect_to(port);
  if (fd < 0) return 0;
  int status = 0;
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    std::string in;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    if (in.compare(0, 9, "HTTP/1.1 ") == 0 && in.size() >= 12) status = std::atoi(in.substr(9, 3).c_str());
  }
  ::close(fd);
  return status;
}

std::string request(uint16_t port, bool with_key) {
  std::string r = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (with_key) r += std::string("Authorization: Bearer ") + kKey + "\r\n";
  r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(std::string(kPing).size()) + "\r\n\r\n";
  return r + kPing;
}

struct Latencies {
  std::vector<double> ms;
  double pct(double p) const { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * ms.size()))]; }
  double max() const { return ms.empty() ? 0.0 : ms.back(); }
};

// `total` keyed requests from `clients` threads; counts those not answered 200.
Latencies keyed_requests(uint16_t port, const std::string& keyed, size_t clients, size_t total, size_t& failed) {
  std::atomic<size_t> next{0}, bad{0};
  std::vector<std::vector<double>> per(clients);
  std::vector<std::thread> threads;
  for (size_t c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      while (next.fetch_add(1) < total) {
        const auto t0 = Clock::now();
        if (one_request(port, keyed) != 200) ++bad;
        per[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  for (auto& t : threads) t.join();
  Latencies out;
  for (auto& l : per) out.ms.insert(out.ms.end(), l.begin(), l.end());
  std::sort(out.ms.begin(), out.ms.end());
  failed = bad.load();
  return out;
}

// Processes that each open connections as fast as they can, send `head`
// whole and keep every socket open for 1 s (at most 250 at a time each),
// until stopped. The head is refused: no key.
class Flood {
 public:
  Flood(uint16_t port, const std::string& head, int processes) {
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        std::deque<std::pair<int, Clock::time_point>> open;
        for (;;) {
          const auto now = Clock::now();
          while (!open.empty() && (open.size() >= 250 || now - open.front().second >= std::chrono::seconds(1))) {
            ::close(open.front().first);
            open.pop_front();
          }
          const int fd = connect_to(port);
          if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
          }
          (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
          open.emplace_back(fd, now);
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Flood() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  size_t processes() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

uint64_t log_bytes() {
  const auto path = app::app_log_path();
  if (!path) return 0;
  std::error_code ec;
  uint64_t n = 0;
  for (const auto& p : {*path, std::filesystem::path(path->string() + ".1")}) {
    const auto size = std::filesystem::file_size(p, ec);
    if (!ec) n += size;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t clients = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const size_t total = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
  const auto limit = std::chrono::seconds(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 120);
  if (clients == 0 || total == 0) return 2;

  app::init_logging();
  auto state = std::make_shared<mcp::McpState>();
  app::AppHandle app;
  app.state->manage(std::make_shared<scanner::ScannerState>());
  app.state->manage(state);
  uint16_t port = 0;
  for (int attempt = 0; attempt < 5 && !mcp::mcp_status(*state).running; ++attempt) {
    auto free_port = platform::pick_free_loopback_port();
    if (!free_port) continue;
    port = *free_port;
    *state->config.lock() = mcp::McpConfig{true, std::string(kKey), port};
    mcp::start_mcp_server(app, state);
  }
  if (!mcp::mcp_status(*state).running) {
    std::fprintf(stderr, "the server did not start: %s\n", mcp::mcp_status(*state).error.value_or("").c_str());
    return 1;
  }
  const std::string keyed = request(port, true), unkeyed = request(port, false);

  std::atomic<size_t> next{0}, wrong{0}, unanswered{0};
  std::vector<std::vector<double>> latencies(clients);
  const auto start = Clock::now();
  const auto deadline = start + limit;
  std::vector<std::thread> threads;
  for (size_t c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (size_t i; (i = next.fetch_add(1)) < total && Clock::now() < deadline;) {
        const bool with_key = i % 2 == 0;
        const auto t0 = Clock::now();
        const int status = one_request(port, with_key ? keyed : unkeyed);
        latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (status == 0)
          ++unanswered;
        else if (status != (with_key ? 200 : 401))
          ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * all.size()))]; };
  const bool still_serving = one_request(port, keyed) == 200;

  // 300 connections that send one header line every 2 s and never end their
  // heads, while keyed requests are measured; a second trickler thread keeps
  // their lines coming.
  rlimit fds{};
  ::getrlimit(RLIMIT_NOFILE, &fds);
  fds.rlim_cur = std::min<rlim_t>(std::max<rlim_t>(fds.rlim_cur, 4096), fds.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &fds);
  std::vector<int> slow;
  for (int i = 0; i < 300; ++i)
    if (const int fd = connect_to(port); fd >= 0) slow.push_back(fd);
  auto trickle = [&](const std::string& line) {
    for (int fd : slow) (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  };
  trickle("POST /mcp HTTP/1.1\r\n");
  std::atomic<bool> trickling{true};
  std::thread trickler([&] {
    for (int n = 0; trickling; ++n) {
      trickle("X-Slow-" + std::to_string(n) + ": 1\r\n");
      for (int k = 0; k < 20 && trickling; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  size_t slow_failed = 0;
  const Latencies during = keyed_requests(port, keyed, 8, 2000, slow_failed);
  size_t ended = 0;
  for (int fd : slow) {
    pollfd p{fd, POLLIN, 0};
    ended += ::poll(&p, 1, 0) > 0;
  }
  trickling = false;
  trickler.join();
  for (int fd : slow) ::close(fd);
  size_t quiet_failed = 0;
  const Latencies quiet = keyed_requests(port, keyed, 8, 2000, quiet_failed);

  // The two floods of refused heads, each while 2000 keyed requests run.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct FloodRun {
    const char* what;
    std::string head;
    Latencies keyed;
    size_t failed = 0;
    size_t processes = 0;
  };
  FloodRun floods[] = {
      {"with 4 processes sending keyless heads", "POST /mcp HTTP/1.1\r\n" + host + "\r\n", {}, 0, 0},
      {"with 4 processes declaring 1 MiB bodies",
       "POST /mcp HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 1048576\r\n\r\n",
       {},
       0,
       0},
  };
  const uint64_t log_before = log_bytes();
  const auto flood_start = Clock::now();
  for (FloodRun& f : floods) {
    Flood flood(port, f.head, 4);
    f.processes = flood.processes();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // every socket kept its full second
    f.keyed = keyed_requests(port, keyed, 8, 2000, f.failed);
  }
  const double flood_seconds = std::chrono::duration<double>(Clock::now() - flood_start).count();
  mcp::stop_mcp_server(*state);  // writes the counts of the refusals left out
  const uint64_t log_after = log_bytes();

  std::printf("mcp load: %zu clients, %zu of %zu requests sent in %.2f s (half without the key)\n", clients, all.size(),
              total, seconds);
  std::printf("  %.0f requests/s; latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", all.size() / seconds, pct(0.50),
              pct(0.99), all.empty() ? 0.0 : all.back());
  std::printf("  wrong status: %zu, unanswered: %zu, serving afterwards: %s\n", wrong.load(), unanswered.load(),
              still_serving ? "yes" : "no");
  std::printf("response time of 2000 keyed requests (8 clients):\n");
  std::printf("  %-40s p50 %.2f ms, p99 %.2f ms, max %.2f ms; not 200: %zu\n", "alone", quiet.pct(0.5), quiet.pct(0.99),
              quiet.max(), quiet_failed);
  std::printf("  %-40s p50 %.2f ms, p99 %.2f ms, max %.2f ms; not 200: %zu (x%.2f p50 alone)\n",
              ("with " + std::to_string(slow.size()) + " heads trickling in").c_str(), during.pct(0.5),
              during.pct(0.99), during.max(), slow_failed, quiet.pct(0.5) > 0 ? during.pct(0.5) / quiet.pct(0.5) : 0.0);
  std::printf("  slow heads ended by the server meanwhile: %zu\n", ended);
  bool floods_ok = true;
  for (const FloodRun& f : floods) {
    std::printf("  %-40s p50 %.2f ms, p99 %.2f ms, max %.2f ms; not 200: %zu (x%.2f p99 alone, goal x3)\n", f.what,
                f.keyed.pct(0.5), f.keyed.pct(0.99), f.keyed.max(), f.failed,
                quiet.pct(0.99) > 0 ? f.keyed.pct(0.99) / quiet.pct(0.99) : 0.0);
    floods_ok = floods_ok && f.failed == 0 && f.processes == 4;
  }
  const double grown = log_after >= log_before ? static_cast<double>(log_after - log_before) : 0.0;
  std::printf("  the log grew by %.1f KiB over %.1f s of floods: %.1f KiB per minute (goal at most 1024)\n",
              grown / 1024, flood_seconds, grown / 1024 / (flood_seconds / 60));
  const bool slow_ok = slow_failed == 0 && quiet_failed == 0 && slow.size() == 300 && ended == 0;
  return wrong == 0 && unanswered == 0 && all.size() == total && still_serving && slow_ok && floods_ok ? 0 : 1;
}
