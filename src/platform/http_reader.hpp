#pragma once
// The assistant server's reading of HTTP/1.1: where a head ends, what it
// says, and the body in its framing (sized or chunked). Pure functions over
// bytes, so they can be fuzzed without a socket; the server feeds them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_server.hpp"

namespace quillvane::platform::http {

// How the body is framed, from the head.
enum class Framing { None, Length, Chunked, Unreadable };

struct ParsedRequest {
  HttpRequestHead head;
  Framing framing = Framing::None;
  uint64_t length = 0;
  bool expect_continue = false;
};

// The end of the head: just past the first empty line after the request
// line, searched from about `from` (what was already searched). None while
// it has not arrived.
std::optional<size_t> head_end(std::string_view buf, size_t from);

// The request line must read METHOD SP TARGET SP HTTP/1.x; header lines
// without a colon are skipped; names and values stay as sent (values
// without the blanks around them). None for a head that cannot be read: a
// line not ended by CRLF, a line that starts with a blank (a folded one), a
// blank between a name and its colon, a second Host or Authorization
// header, or two Content-Length headers whose values differ (the same value
// repeated is taken as one).
std::optional<ParsedRequest> parse_request(std::string_view head);

// The bytes of a body: what came with the head first, then whatever
// `refill` hands out (it replaces the buffer with the next bytes; false at
// the end, on a failure or at the deadline).
class BodyInput {
 public:
  using Refill = std::function<bool(std::string& buf)>;
  BodyInput(std::string already, Refill refill) : buf_(std::move(already)), refill_(std::move(refill)) {}

  bool fed_anything() const { return !buf_.empty() || refilled_; }

  // Up to `max` bytes of the body; false when no more come.
  bool some(std::string_view& out, size_t max);

  // One CRLF-ended line, at most `max` bytes, without its line end.
  bool line(std::string& out, size_t max);

 private:
  bool fill();

  std::string buf_;
  size_t pos_ = 0;
  bool refilled_ = false;
  Refill refill_;
};

// Exactly `length` bytes to `sink`; false on an early end or when the sink
// says stop.
bool read_length_body(BodyInput& in, uint64_t length, const BodySink& sink);

// Chunks (sizes of at most 15 hex digits, extensions ignored) and their
// trailer (at most 16 KiB) to `sink`; false on anything malformed.
bool read_chunked_body(BodyInput& in, const BodySink& sink);

}  // namespace quillvane::platform::http
