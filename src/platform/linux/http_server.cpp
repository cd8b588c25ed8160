#include "platform/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/files.hpp"
#include "platform/http_reader.hpp"
#include "platform/linux/retry.hpp"
#include "platform/linux/write_all.hpp"
#include "platform/worker_pool.hpp"

namespace quillvane::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace http;

int ms_until(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (ms_until(deadline) == 0) return false;
    pollfd p{fd, events, 0};
    const int r = retry_on_eintr([&] { return ::poll(&p, 1, ms_until(deadline)); });
    if (r > 0) return true;
    if (r < 0) return false;
    // r == 0: the deadline is checked again above
  }
}

bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
  return write_all_loop(
             data, nullptr, [fd](const char* p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); },
             [&] { return wait_ready(fd, POLLOUT, deadline); }) == 0;
}

std::string_view reason_of(uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

std::string reply_bytes(const HttpReply& reply, bool head_only) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason_of(reply.status)) + "\r\n";
  const size_t length = reply.json_body ? reply.json_body->size() : 0;
  if (reply.json_body) out += "Content-Type: application/json\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  if (reply.json_body && !head_only) out += *reply.json_body;
  return out;
}

// Answers without waiting for anything and ends the sending side. What the
// client has sent so far is read first: closing with unread bytes would
// reset the connection and could discard the answer.
void answer_without_waiting(int fd, uint16_t status) {
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  const std::string bytes = reply_bytes(HttpReply{status, std::nullopt}, false);
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
}

void answer_and_close(UniqueFd fd, uint16_t status) { answer_without_waiting(fd.get(), status); }

// How long a connection whose answer is written may take to close from its
// side, and how much of what it still sends is read meanwhile.
constexpr auto kLinger = std::chrono::milliseconds(250);
constexpr size_t kLingerBytes = size_t{2} << 20;

// Closes after the answer without resetting it: the client may still be
// sending a body that was refused unread. Bounded in time and bytes.
void linger_close(UniqueFd fd) {
  ::shutdown(fd.get(), SHUT_WR);
  const auto until = Clock::now() + kLinger;
  size_t drained = 0;
  char buf[4096];
  while (drained < kLingerBytes && wait_ready(fd.get(), POLLIN, until)) {
    const ssize_t n = retry_on_eintr([&] { return ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT); });
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
}

// One complete head waiting for a worker, with what came after it.
struct Job {
  UniqueFd fd;
  ParsedRequest request;
  std::string rest;
};

// The socket's side of a body: the next bytes before the body's deadline.
BodyInput::Refill socket_refill(int fd, Clock::time_point deadline) {
  return [fd, deadline](std::string& buf) {
    buf.resize(64 * 1024);
    for (;;) {
      const ssize_t n = retry_on_eintr([&] { return ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT); });
      if (n > 0) {
        buf.resize(static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN, deadline)) continue;
      buf.clear();
      return false;
    }
  };
}

}  // namespace

struct HttpServer::Impl {
  HttpHandlers handlers;
  HttpServerLimits limits;
  uint16_t port = 0;

  UniqueFd wake_fd;
  std::mutex mutex;  // guards the fields below
  UniqueFd listen_fd;
  bool served = false;
  std::atomic<bool> stopped{false};

  void close_listener() {
    std::lock_guard lock(mutex);
    listen_fd.reset();
  }

  void wake() const {
    const uint64_t one = 1;
    (void)!::write(wake_fd.get(), &one, sizeof one);
  }
};

namespace {

// The answer of one request on a worker: the head handler, then the body
// handler with its reader, then the reply. The poll loop closes the
// connection afterwards: a worker never waits for the client to go.
void serve_job(const HttpServer::Impl& server, Job& job) {
  const HttpRequestHead& head = job.request.head;
  std::optional<HttpReply> reply;
  try {
    reply = server.handlers.head ? server.handlers.head(head) : std::nullopt;
  } catch (...) {
    reply = HttpReply{500, std::nullopt};
  }
  if (!reply) {
    BodyInput wire(std::move(job.rest), socket_refill(job.fd.get(), Clock::now() + server.limits.body_deadline));
    bool used = false;
    const BodyReader read = [&](const BodySink& sink) {
      if (std::exchange(used, true)) return false;
      const ParsedRequest& r = job.request;
      const bool has_body = r.framing == Framing::Chunked || (r.framing == Framing::Length && r.length > 0);
      if (r.expect_continue && has_body && !wire.fed_anything())
        (void)send_all(job.fd.get(), "HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + server.limits.write_timeout);
      switch (r.framing) {
        case Framing::None:
          return true;
        case Framing::Length:
          return read_length_body(wire, r.length, sink);
        case Framing::Chunked:
          return read_chunked_body(wire, sink);
        default:
          return false;
      }
    };
    try {
      reply = server.handlers.body ? server.handlers.body(head, read) : HttpReply{500, std::nullopt};
    } catch (...) {
      reply = HttpReply{500, std::nullopt};
    }
  }
  (void)send_all(job.fd.get(), reply_bytes(*reply, head.method == "HEAD"), Clock::now() + server.limits.write_timeout);
}

// Connections whose answer a worker wrote, for the poll loop to close. Once
// it is shut, workers close their own, as briefly as they may.
struct Answered {
  std::mutex mutex;  // guards the fields below
  std::vector<UniqueFd> fds;
  bool shut = false;
};

// After the worker counts as free: the client sees the answer end only then.
void hand_over_close(Answered& answered, const HttpServer::Impl& server, UniqueFd fd) {
  ::shutdown(fd.get(), SHUT_WR);
  {
    std::lock_guard lock(answered.mutex);
    if (!answered.shut) {
      answered.fds.push_back(std::move(fd));
      server.wake();
      return;
    }
  }
  linger_close(std::move(fd));
}

// The request workers: at most max_workers threads, made when work waits and
// none is idle, retiring after a while idle; at most max_queued heads
// waiting. The server and the answered list outlive every running job.
WorkerPool<Job> make_pool(std::shared_ptr<HttpServer::Impl> server, std::shared_ptr<Answered> answered) {
  const HttpServerLimits& limits = server->limits;
  return WorkerPool<Job>(
      WorkerPoolLimits{
          .max_threads = limits.max_workers, .max_queued = limits.max_queued, .idle_time = std::chrono::seconds(30)},
      [server](Job& job) { serve_job(*server, job); },
      [server, answered](Job& job) { hand_over_close(*answered, *server, std::move(job.fd)); });
}

// A connection whose head is still arriving.
struct Pending {
  UniqueFd fd;
  Clock::time_point deadline;
  std::string buf;
};

// A connection whose answer is written, waiting for the client to close it
// (what it still sends is read and dropped) until its deadline.
struct Closing {
  UniqueFd fd;
  Clock::time_point deadline;
  size_t drained = 0;
};

// Errors of accept() that pass: the listener itself is fine.
bool transient_accept_error(int e) {
  return e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == ECONNABORTED || e == EPROTO || e == EPERM ||
         e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM || e == ENETDOWN || e == EHOSTUNREACH ||
         e == ENONET || e == ENETUNREACH || e == EOPNOTSUPP || e == ETIMEDOUT;
}

bool out_of_descriptors(int e) { return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM; }

class Loop {
 public:
  Loop(std::shared_ptr<HttpServer::Impl> server, int listen_fd)
      : server_(std::move(server)),
        limits_(server_->limits),
        listen_fd_(listen_fd),
        answered_(std::make_shared<Answered>()),
        pool_(make_pool(server_, answered_)) {}

  // Until a stop (0) or a failed listener (its errno).
  int run() {
    std::vector<pollfd> fds;
    for (;;) {
      if (server_->stopped.load()) return 0;
      const auto now = Clock::now();
      const bool accepting = now >= accept_resume_;
      fds.clear();
      fds.push_back({server_->wake_fd.get(), POLLIN, 0});
      fds.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
      for (const Pending& p : pending_) fds.push_back({p.fd.get(), POLLIN, 0});
      const size_t closing_at = fds.size();
      for (const Closing& c : closing_) fds.push_back({c.fd.get(), POLLIN, 0});
      Clock::time_point next = now + std::chrono::seconds(60);
      if (!accepting) next = std::min(next, accept_resume_);
      if (!pending_.empty()) next = std::min(next, pending_.front().deadline);
      if (!closing_.empty()) next = std::min(next, closing_.front().deadline);
      const int r = ::poll(fds.data(), fds.size(), ms_until(next));
      if (r < 0 && errno != EINTR) return errno;
      if (server_->stopped.load()) return 0;
      if (r > 0 && (fds[0].revents & POLLIN)) {
        uint64_t drained;
        (void)!::read(server_->wake_fd.get(), &drained, sizeof drained);
      }
      // Answered connections the client closed first; then heads, in accept
      // order; then the deadlines; then new connections.
      if (r > 0) {
        std::deque<Closing> open;
        for (size_t i = 0; i < closing_.size(); ++i)
          if (i >= fds.size() - closing_at || !fds[closing_at + i].revents || drain(closing_[i]))
            open.push_back(std::move(closing_[i]));
        closing_.swap(open);
      }
      for (size_t i = 0, k = 2; i < pending_.size(); ++k) {
        if (r > 0 && fds[k].revents && !advance(pending_[i]))
          pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        else
          ++i;
      }
      const auto after = Clock::now();
      while (!pending_.empty() && pending_.front().deadline <= after) {
        answer(std::move(pending_.front().fd), 408);
        pending_.pop_front();
      }
      take_answered();
      while (!closing_.empty() && closing_.front().deadline <= after) closing_.pop_front();
      if (r > 0 && accepting && fds[1].revents)
        if (const int e = accept_some()) return e;
    }
  }

  ~Loop() {
    // The workers first: until the pool stops they hand connections here.
    {
      std::lock_guard lock(answered_->mutex);
      answered_->shut = true;
    }
    for (Job& job : pool_.stop(limits_.stop_wait)) answer_and_close(std::move(job.fd), 503);
    take_answered();
  }

 private:
  // Takes what has arrived; false once the connection left the pending list
  // (handed on, answered or closed).
  bool advance(Pending& p) {
    char chunk[16 * 1024];
    for (;;) {
      const ssize_t n = retry_on_eintr([&] { return ::recv(p.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT); });
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;  // closing p.fd with its entry
      const size_t before = p.buf.size();
      p.buf.append(chunk, static_cast<size_t>(n));
      if (const auto end = head_end(p.buf, before); end && *end <= limits_.max_head_bytes) {
        dispatch(p, *end);
        return false;
      }
      if (p.buf.size() > limits_.max_head_bytes) {
        answer(std::move(p.fd), 431);
        return false;
      }
    }
  }

  // Answers at once; the connection then waits in the closing list, so that
  // the answer is not reset by bytes the client still sends.
  void answer(UniqueFd fd, uint16_t status) {
    answer_without_waiting(fd.get(), status);
    closing(std::move(fd));
  }

  void closing(UniqueFd fd) {
    const size_t most = limits_.max_pending_heads + limits_.max_workers + limits_.max_queued;
    if (closing_.size() >= most) closing_.pop_front();
    closing_.push_back({std::move(fd), Clock::now() + kLinger, 0});
  }

  // The connections the workers answered.
  void take_answered() {
    std::vector<UniqueFd> answered;
    {
      std::lock_guard lock(answered_->mutex);
      answered.swap(answered_->fds);
    }
    for (UniqueFd& fd : answered) closing(std::move(fd));
  }

  // Reads and drops what arrived; false once the connection is closed (the
  // client's end, a failure, or too much).
  bool drain(Closing& c) {
    char chunk[16 * 1024];
    for (;;) {
      const ssize_t n = retry_on_eintr([&] { return ::recv(c.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT); });
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n > 0 && (c.drained += static_cast<size_t>(n)) < kLingerBytes) continue;
      return false;  // closing c.fd with its entry
    }
  }

  void dispatch(Pending& p, size_t end) {
    auto request = parse_request(std::string_view(p.buf).substr(0, end));
    if (!request) return answer(std::move(p.fd), 400);
    Job job;
    job.fd = std::move(p.fd);
    job.request = std::move(*request);
    job.rest = p.buf.substr(end);
    if (pool_.offer(job) != Offered::taken) answer(std::move(job.fd), 503);
  }

  int accept_some() {
    for (int k = 0; k < 64; ++k) {
      UniqueFd fd(::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!fd.valid()) {
        const int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK) return 0;
        if (!transient_accept_error(e)) return e;
        // Out of descriptors: give the others time to finish before trying again.
        if (out_of_descriptors(e)) accept_resume_ = Clock::now() + std::chrono::milliseconds(50);
        if (out_of_descriptors(e)) return 0;
        continue;
      }
      // The longest-waiting head goes when there are too many.
      if (pending_.size() >= limits_.max_pending_heads) {
        answer(std::move(pending_.front().fd), 503);
        pending_.pop_front();
      }
      pending_.push_back({std::move(fd), Clock::now() + limits_.head_deadline, {}});
    }
    return 0;
  }

  std::shared_ptr<HttpServer::Impl> server_;
  const HttpServerLimits limits_;
  int listen_fd_;
  std::shared_ptr<Answered> answered_;
  WorkerPool<Job> pool_;
  std::deque<Pending> pending_;  // in accept order, so by deadline
  std::deque<Closing> closing_;  // answered, by deadline
  Clock::time_point accept_resume_{};
};

}  // namespace

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

Result<std::shared_ptr<HttpServer>> HttpServer::bind_loopback(uint16_t port, HttpHandlers handlers,
                                                              HttpServerLimits limits) {
  auto impl = std::make_shared<Impl>();
  impl->handlers = std::move(handlers);
  impl->limits = limits;
  impl->port = port;
  impl->wake_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wake_fd.valid()) return err(os_error_text(errno));
  impl->listen_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!impl->listen_fd.valid()) return err(os_error_text(errno));
  const int fd = impl->listen_fd.get();
  // SO_REUSEADDR lets a restart bind while old connections linger, and still
  // refuses a second live listener; SO_REUSEPORT, which would let another
  // program share the port, is never set.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0)
    return err(os_error_text(errno));  // the socket closes with impl
  return std::shared_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::optional<std::string> HttpServer::serve() {
  Impl& s = *impl_;
  int listen_fd;
  {
    std::lock_guard lock(s.mutex);
    if (s.served) return std::string("the server has already served");
    s.served = true;
    listen_fd = s.listen_fd.get();
  }
  // Asynchronous signals go to other threads; workers inherit this mask.
  sigset_t block, old;
  sigfillset(&block);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  int code = 0;
  {
    Loop loop(impl_, listen_fd);
    code = loop.run();
    // The listener closes before the workers are waited for, so that nothing
    // new connects while the stop waits.
    s.close_listener();
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (s.stopped.load()) return std::nullopt;
  return os_error_text(code);
}

void HttpServer::stop() {
  Impl& s = *impl_;
  s.stopped.store(true);
  s.wake();
}

uint16_t HttpServer::port() const { return impl_->port; }

Result<uint16_t> pick_free_loopback_port() {
  const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return err(os_error_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return err(os_error_text(errno));
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return err(os_error_text(errno));
  return static_cast<uint16_t>(ntohs(addr.sin_port));
}

}  // namespace quillvane::platform
