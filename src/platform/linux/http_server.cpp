#include "platform/http_server.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/files.hpp"
#include "base/text.hpp"

namespace quillvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// What one connection's worker has seen of its request: the head recorded
// line by line as httplib reads it (httplib itself drops header lines with
// empty values and decodes %-escapes in values, so the guards read these
// bytes instead), then the head as parsed from them.
struct Exchange {
  std::vector<std::string> lines;  // complete lines, each with its LF
  std::string line;
  size_t bytes = 0;
  bool head_done = false;
  HttpRequestHead head;

  // Records the bytes up to the end of the head; false once the head
  // passes `cap` bytes.
  bool record(const char* data, size_t size, size_t cap) {
    for (size_t i = 0; i < size && !head_done; ++i) {
      if (++bytes > cap) return false;
      line.push_back(data[i]);
      if (data[i] != '\n') continue;
      const bool blank = !lines.empty() && line == "\r\n";
      lines.push_back(std::move(line));
      line.clear();
      if (blank) head_done = true;
    }
    return true;
  }
};

thread_local Exchange* t_exchange = nullptr;
// Set while the pool hands back a connection it cannot serve.
thread_local bool t_drop = false;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool ieq(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The head as the client sent it. Header lines follow httplib's reading: a
// line not ended by CRLF is skipped, and so is one without a colon.
HttpRequestHead parse_head(const Exchange& ex, const httplib::Request& req) {
  HttpRequestHead head;
  head.method = req.method;
  if (ex.lines.empty()) return head;
  std::string_view request_line = ex.lines.front();
  while (!request_line.empty() && (request_line.back() == '\n' || request_line.back() == '\r'))
    request_line.remove_suffix(1);
  // METHOD SP TARGET SP VERSION; httplib has already accepted the line.
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < request_line.size()) {
    const size_t end = std::min(request_line.find(' ', at), request_line.size());
    if (end > at) parts.push_back(request_line.substr(at, end - at));
    at = end + 1;
  }
  if (parts.size() >= 2) head.target = std::string(parts[1]);

  for (size_t i = 1; i < ex.lines.size() && ex.lines[i] != "\r\n"; ++i) {
    std::string_view line = ex.lines[i];
    if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") continue;
    line.remove_suffix(2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.headers.push_back({std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
  }
  for (const HttpHeader& h : head.headers) {
    if (!ieq(h.name, "content-length")) continue;
    if (!h.value.empty() && std::all_of(h.value.begin(), h.value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      uint64_t n = 0;
      for (char c : h.value) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
      }
      head.declared_length = n;
    }
    break;
  }
  return head;
}

// One accepted connection: buffered reads with a time-out per wait and a
// deadline for the whole request, writes with a time-out, no SIGPIPE.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(int fd, const HttpServerLimits& limits, Exchange& ex)
      : fd_(fd), limits_(limits), ex_(ex), read_deadline_(Clock::now() + limits.request_deadline) {}

  bool is_readable() const override { return off_ < len_ || wait(POLLIN, limits_.read_timeout, read_deadline_); }
  bool is_writable() const override { return wait(POLLOUT, limits_.write_timeout, write_deadline()); }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (off_ >= len_) {
      if (!wait(POLLIN, limits_.read_timeout, read_deadline_)) return -1;
      ssize_t n;
      do n = ::recv(fd_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_ + off_, n);
    off_ += n;
    if (!ex_.head_done && !ex_.record(ptr, n, limits_.max_head_bytes)) return -1;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!started_writing_) {
      started_writing_ = true;
      write_deadline_ = Clock::now() + limits_.request_deadline;
    }
    if (!wait(POLLOUT, limits_.write_timeout, write_deadline_)) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  Clock::time_point write_deadline() const {
    return started_writing_ ? write_deadline_ : Clock::now() + limits_.request_deadline;
  }

  bool wait(short events, std::chrono::milliseconds timeout, Clock::time_point deadline) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min(left, timeout).count()));
      if (r > 0) return true;
      if (r == 0 || errno != EINTR) return false;
    }
  }

  void address(bool remote, std::string& ip, int& port) const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    auto* sa = reinterpret_cast<sockaddr*>(&ss);
    if ((remote ? ::getpeername(fd_, sa, &len) : ::getsockname(fd_, sa, &len)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&ss);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (ss.ss_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }

  int fd_;
  const HttpServerLimits& limits_;
  Exchange& ex_;
  Clock::time_point read_deadline_;
  Clock::time_point write_deadline_{};
  bool started_writing_ = false;
  char buf_[4096];
  size_t off_ = 0, len_ = 0;
};

// Answers a connection the pool cannot take, without waiting for anything.
void refuse_and_close(int fd) {
  static constexpr char k503[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // What the client has sent so far is read first: closing with unread
  // bytes would reset the connection and could discard the answer.
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  (void)::send(fd, k503, sizeof k503 - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Closes after the answer without resetting it: the client may still be
// sending a body that was refused unread, and closing with unread bytes
// would discard the answer. Bounded in time and bytes.
void linger_close(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(250);
  size_t drained = 0;
  char buf[4096];
  while (drained < (2u << 20)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
  ::close(fd);
}

void apply_reply(HttpReply reply, httplib::Response& res) {
  res.status = reply.status;
  if (reply.json_body) res.set_content(std::move(*reply.json_body), "application/json");
}

}  // namespace

struct PoolCore;

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  class Server final : public httplib::Server {
   public:
    explicit Server(Impl& owner) : owner_(owner) {}

   private:
    // One request per connection, over our own stream.
    bool process_and_close_socket(socket_t sock) override {
      if (t_drop) {
        refuse_and_close(sock);
        return false;
      }
      ::fcntl(sock, F_SETFD, FD_CLOEXEC);
      bool ok = false;
      {
        Exchange ex;
        ConnStream stream(sock, owner_.limits, ex);
        t_exchange = &ex;
        bool closed = false;
        try {
          ok = process_request(stream, /*close_connection=*/true, closed, nullptr);
        } catch (...) {
        }
        t_exchange = nullptr;
      }
      linger_close(sock);
      return ok;
    }
    Impl& owner_;
  };

  HttpHandlers handlers;
  HttpServerLimits limits;
  uint16_t port = 0;
  Server svr{*this};

  std::mutex mutex;    // guards the fields below
  int listen_fd = -1;  // httplib's listening socket; it closes it when serving ends
  int keep_fd = -1;    // our duplicate of it: stop() shuts it down, serve() closes it
  bool served = false;
  bool stopped = false;
  std::atomic<int> accept_errno{0};

  ~Impl() {
    if (keep_fd >= 0) ::close(keep_fd);
    if (!served && listen_fd >= 0) ::close(listen_fd);
  }

  void install();
};

// The bounded pool behind httplib's task queue: at most max_workers threads,
// made when work waits and none is idle, retiring after a while idle; at
// most max_queued connections waiting. A connection that does not fit, or
// for which no thread can be made while none exists, is answered 503 and
// closed on the spot; nothing else is affected.
struct PoolCore {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable finished;
  std::deque<std::function<void()>> jobs;
  size_t threads = 0;
  size_t idle = 0;
  size_t running = 0;  // jobs being served now
  bool shutting_down = false;
  HttpServerLimits limits;
  HttpServer::Impl* server = nullptr;
  std::shared_ptr<void> keep_alive;  // the server outlives every running job
};

namespace {

void drop_job(std::function<void()>& job) {
  t_drop = true;
  try {
    job();
  } catch (...) {
  }
  t_drop = false;
}

void pool_worker(std::shared_ptr<PoolCore> core) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(core->mutex);
      ++core->idle;
      const bool woke = core->work.wait_for(lock, std::chrono::seconds(30),
                                            [&] { return !core->jobs.empty() || core->shutting_down; });
      --core->idle;
      if (core->jobs.empty()) {
        if (core->shutting_down || !woke) {
          --core->threads;
          core->finished.notify_all();
          return;
        }
        continue;
      }
      job = std::move(core->jobs.front());
      core->jobs.pop_front();
      ++core->running;
    }
    try {
      job();
    } catch (...) {
    }
    job = nullptr;
    std::lock_guard lock(core->mutex);
    --core->running;
  }
}

class BoundedPool final : public httplib::TaskQueue {
 public:
  explicit BoundedPool(std::shared_ptr<PoolCore> core) : core_(std::move(core)) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(core_->mutex);
    const size_t in_flight = core_->jobs.size() + core_->running;
    if (core_->shutting_down || in_flight >= core_->limits.max_workers + core_->limits.max_queued) {
      lock.unlock();
      drop_job(fn);
      return;
    }
    core_->jobs.push_back(std::move(fn));
    if (core_->jobs.size() > core_->idle && core_->threads < core_->limits.max_workers) {
      try {
        std::thread(pool_worker, core_).detach();
        ++core_->threads;
      } catch (...) {
        if (core_->threads == 0) {
          std::function<void()> job = std::move(core_->jobs.back());
          core_->jobs.pop_back();
          lock.unlock();
          drop_job(job);
          return;
        }
      }
    }
    core_->work.notify_one();
  }

  void shutdown() override {
    // The accept loop calls this right after accept() failed: its errno is
    // still the failure's code.
    core_->server->accept_errno = errno;
    std::deque<std::function<void()>> left;
    {
      std::lock_guard lock(core_->mutex);
      core_->shutting_down = true;
      left.swap(core_->jobs);
    }
    core_->work.notify_all();
    for (auto& job : left) drop_job(job);
    std::unique_lock lock(core_->mutex);
    core_->finished.wait_for(lock, core_->limits.stop_wait, [&] { return core_->threads == 0; });
  }

 private:
  std::shared_ptr<PoolCore> core_;
};

}  // namespace

void HttpServer::Impl::install() {
  Impl* self = this;
  svr.new_task_queue = [self] {
    auto core = std::make_shared<PoolCore>();
    core->limits = self->limits;
    core->server = self;
    core->keep_alive = self->shared_from_this();
    return new BoundedPool(std::move(core));
  };
  svr.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(limits.read_timeout));
  svr.set_write_timeout(std::chrono::duration_cast<std::chrono::microseconds>(limits.write_timeout));
  svr.set_keep_alive_max_count(1);
  svr.set_payload_max_length(limits.max_body_bytes);
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.body.clear();
    res.headers.clear();
  });

  svr.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
    Exchange* ex = t_exchange;
    if (!ex) {
      res.status = 500;
      return httplib::Server::HandlerResponse::Handled;
    }
    ex->head = parse_head(*ex, req);
    std::optional<HttpReply> reply;
    try {
      reply = self->handlers.head(ex->head);
    } catch (...) {
      reply = HttpReply{500, std::nullopt};
    }
    if (!reply) return httplib::Server::HandlerResponse::Unhandled;
    apply_reply(std::move(*reply), res);
    return httplib::Server::HandlerResponse::Handled;
  });

  // Only requests the head handler let through get here; every method has
  // a route so that httplib never answers one of them itself.
  auto answer = [self](const httplib::Request&, httplib::Response& res, const BodyReader& read) {
    Exchange* ex = t_exchange;
    HttpReply reply{500, std::nullopt};
    if (ex) {
      try {
        reply = self->handlers.body(ex->head, read);
      } catch (...) {
        reply = HttpReply{500, std::nullopt};
      }
    }
    apply_reply(std::move(reply), res);
  };
  auto with_body = [answer](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& cr) {
    answer(req, res, [&](const BodySink& sink) {
      // httplib would split a multipart form into its parts; such a body is
      // never one JSON value, so it reads as nothing and fails to parse.
      if (req.is_multipart_form_data()) return true;
      return cr([&](const char* data, size_t size) { return sink(data, size); });
    });
  };
  auto without_body = [answer](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [](const BodySink&) { return true; });
  };
  svr.Post(".*", with_body);
  svr.Put(".*", with_body);
  svr.Patch(".*", with_body);
  svr.Delete(".*", with_body);
  svr.Get(".*", without_body);
  svr.Options(".*", without_body);
}

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

Result<std::shared_ptr<HttpServer>> HttpServer::bind_loopback(uint16_t port, HttpHandlers handlers,
                                                              HttpServerLimits limits) {
  auto impl = std::make_shared<Impl>();
  impl->handlers = std::move(handlers);
  impl->limits = limits;
  impl->port = port;
  impl->install();
  Impl* raw = impl.get();
  // Replaces httplib's default, which sets SO_REUSEPORT and so would let a
  // second program share the port. SO_REUSEADDR still refuses a second live
  // listener, but lets a restart bind while old connections linger.
  impl->svr.set_socket_options([raw](socket_t sock) {
    const int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::fcntl(sock, F_SETFD, ::fcntl(sock, F_GETFD) | FD_CLOEXEC);
    raw->listen_fd = sock;
  });
  errno = 0;
  if (!impl->svr.bind_to_port("127.0.0.1", port, AI_NUMERICHOST | AI_NUMERICSERV)) {
    const int code = errno;
    raw->listen_fd = -1;  // httplib has closed it already
    return err(code != 0 ? os_error_text(code) : std::string("the address 127.0.0.1 cannot be used"));
  }
  // httplib listens with a backlog of 5; a burst of clients needs more.
  ::listen(raw->listen_fd, 128);
  raw->keep_fd = ::fcntl(raw->listen_fd, F_DUPFD_CLOEXEC, 0);
  if (raw->keep_fd < 0) return err(os_error_text(errno));  // ~Impl closes the listener
  return std::shared_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::optional<std::string> HttpServer::serve() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    if (s.served) return std::string("the server has already served");
    s.served = true;
  }
  // After an early stop the accept below fails at once, and httplib closes
  // its socket as usual.
  // Asynchronous signals go to other threads, so that none interrupts the
  // accept loop (httplib ends it on any accept error); workers inherit this.
  sigset_t block, old;
  sigfillset(&block);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  s.svr.listen_after_bind();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  const int code = s.accept_errno.load();
  std::lock_guard lock(s.mutex);
  ::close(s.keep_fd);
  s.keep_fd = -1;
  if (s.stopped) return std::nullopt;
  return code != 0 ? os_error_text(code) : std::string("the listening socket closed");
}

void HttpServer::stop() {
  Impl& s = *impl_;
  std::lock_guard lock(s.mutex);
  s.stopped = true;
  // Wakes a waiting accept() and makes every later one fail at once.
  if (s.keep_fd >= 0) ::shutdown(s.keep_fd, SHUT_RDWR);
}

uint16_t HttpServer::port() const { return impl_->port; }

Result<uint16_t> pick_free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(os_error_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int code = errno;
    ::close(fd);
    return err(os_error_text(code));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int code = errno;
    ::close(fd);
    return err(os_error_text(code));
  }
  ::close(fd);
  return static_cast<uint16_t>(ntohs(addr.sin_port));
}

}  // namespace quillvane::platform
