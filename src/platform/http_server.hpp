#pragma once
// A small blocking HTTP/1.1 server on 127.0.0.1, for the assistant connector.
// One thread accepts connections and reads their heads without blocking on
// any of them; only a complete head (request line and headers exactly as they
// came) is handed to a bounded pool of worker threads, so a client that
// trickles its head holds no worker. A worker first asks the head handler,
// which may already answer, then gives the body handler a reader of the body.
// One request per connection; what does not fit into the pool's queue is
// answered 503 and closed. Once its answer is written, every connection
// (refusals included, with a declared body or without) is closed by the
// accepting thread's loop when the client closes or after a short deadline,
// never by a worker waiting for it. No OS type appears here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quillvane::platform {

struct HttpHeader {
  std::string name;   // as sent
  std::string value;  // as sent (no decoding), blanks around it removed; may be empty
};

struct HttpRequestHead {
  std::string method;
  std::string target;                       // as sent, query part included
  std::vector<HttpHeader> headers;          // in arrival order, repeats kept
  std::optional<uint64_t> declared_length;  // the first Content-Length, when it is digits (saturating)
};

struct HttpReply {
  uint16_t status = 200;
  std::optional<std::string> json_body;  // sent with Content-Type application/json
};

// Feeds the body to `sink` piece by piece until it ends, `sink` answers
// false, or reading fails; answers true only when the whole body was read.
// Call at most once.
using BodySink = std::function<bool(const char* data, size_t size)>;
using BodyReader = std::function<bool(const BodySink& sink)>;

struct HttpHandlers {
  // On a worker, once the head is read: a reply ends the request there.
  std::function<std::optional<HttpReply>(const HttpRequestHead&)> head;
  // Then, on the same worker, with the body's reader.
  std::function<HttpReply(const HttpRequestHead&, const BodyReader&)> body;
};

struct HttpServerLimits {
  size_t max_workers = 16;                         // request threads at most
  size_t max_queued = 256;                         // complete heads waiting for a worker
  size_t max_pending_heads = 512;                  // connections still sending their head; the oldest goes first
  std::chrono::milliseconds head_deadline{10000};  // the whole head, counted from the accept
  std::chrono::milliseconds body_deadline{10000};  // the whole body, counted from the end of the head
  std::chrono::milliseconds write_timeout{5000};   // the whole answer
  std::chrono::milliseconds stop_wait{2000};       // how long a stop waits for busy workers
  size_t max_head_bytes = 64 * 1024;
};

class HttpServer {
 public:
  // Binds 127.0.0.1:port (a numeric address, no name lookup) with
  // SO_REUSEADDR, never SO_REUSEPORT, close-on-exec. A second listener on a
  // port in use fails. Error: the system's text for the failed call.
  static Result<std::shared_ptr<HttpServer>> bind_loopback(uint16_t port, HttpHandlers handlers,
                                                           HttpServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Accepts and serves until stop(). Answers none after a stop, else why the
  // listener ended by itself. Call once, on the thread that should accept;
  // it returns after the workers finished or the stop wait ran out (workers
  // still busy then finish their answer on their own).
  std::optional<std::string> serve();

  // Makes serve() return (also when it has not begun yet). Any thread, any
  // number of times.
  void stop();

  uint16_t port() const;

  struct Impl;

 private:
  explicit HttpServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Binds a listener to 127.0.0.1:0, reads the port the system chose and
// closes it again. Error: the system's text.
Result<uint16_t> pick_free_loopback_port();

}  // namespace quillvane::platform
