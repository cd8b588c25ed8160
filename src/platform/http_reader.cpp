/*
 * Turns the raw bytes of a request into a parsed head and a body handed on in pieces. head_end
 * finds where the head stops, parse_request checks it line by line and then derives the framing
 * from its headers, and that framing says which of the two body readers fits. Both readers pull
 * from one BodyInput, whose buffer and position carry over between calls, so a chunk's size line,
 * data and line end must be taken in exactly that order. A false from a body reader may come after
 * the sink has already had earlier pieces.
 */
#include "platform/http_reader.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace quillvane::platform::http {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Saturates instead of wrapping: after 1844674407370955161 a digit 5 still gives UINT64_MAX
// exactly, a 6 exceeds the bound and is clamped to it, and later digits keep it there. Empty text
// or any non-digit, a sign included, gives none.
std::optional<uint64_t> digits_value(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
  }
  return n;
}

}  // namespace

std::optional<size_t> head_end(std::string_view buf, size_t from) {
  // Backs up two bytes because the three-byte pattern may straddle two reads: with "\n\r" already
  // searched, the final "\n" arrives at `from` and the match starts at `from` - 2.
  const size_t at = buf.find("\n\r\n", from > 2 ? from - 2 : 0);
  if (at == std::string_view::npos) return std::nullopt;
  return at + 3;
}

std::optional<ParsedRequest> parse_request(std::string_view head) {
  ParsedRequest out;
  const size_t eol = head.find('\n');
  if (eol == std::string_view::npos || eol == 0 || head[eol - 1] != '\r') return std::nullopt;
  const std::string_view line = head.substr(0, eol - 1);
  std::vector<std::string_view> parts;
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) parts.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (parts.size() != 3 || !std::all_of(parts[0].begin(), parts[0].end(), is_token_char)) return std::nullopt;
  if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return std::nullopt;
  out.head.method = std::string(parts[0]);
  out.head.target = std::string(parts[1]);

  // Lines another reader would split or join otherwise are refused, never
  // skipped: a bare LF among CRLF lines, a folded line, a blank before the
  // colon.
  for (size_t at = eol + 1; at < head.size();) {
    const size_t end = head.find('\n', at);
    if (end == std::string_view::npos) break;
    std::string_view l = head.substr(at, end - at);
    at = end + 1;
    if (l.empty() || l.back() != '\r') return std::nullopt;
    l.remove_suffix(1);
    if (l.empty()) break;  // the empty line that ends the head
    if (l.front() == ' ' || l.front() == '\t') return std::nullopt;
    const size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = l.substr(0, colon);
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) return std::nullopt;
    out.head.headers.push_back({std::string(name), std::string(trim_blanks(l.substr(colon + 1)))});
  }

  // These point into the header list, which must not grow from here on.
  const HttpHeader* length = nullptr;
  const HttpHeader* coding = nullptr;
  // exchange answers the flag's earlier value, so the first such header sets it and passes, and
  // the second is refused.
  bool host = false, authorization = false;
  for (const HttpHeader& h : out.head.headers) {
    // Of two, a proxy and this server could each take another one.
    if (text::ascii_iequals(h.name, "host") && std::exchange(host, true)) return std::nullopt;
    if (text::ascii_iequals(h.name, "authorization") && std::exchange(authorization, true)) return std::nullopt;
    if (text::ascii_iequals(h.name, "content-length")) {
      // Two lengths that differ leave the body's end in doubt, and a reader
      // that takes the other one would see another request in it. The same
      // one repeated says nothing new.
      if (length && length->value != h.value) return std::nullopt;
      if (!length) length = &h;
    }
    if (!coding && text::ascii_iequals(h.name, "transfer-encoding")) coding = &h;
    if (text::ascii_iequals(h.name, "expect") && text::ascii_iequals(h.value, "100-continue"))
      out.expect_continue = true;
  }
  if (length) out.head.declared_length = digits_value(length->value);
  if (coding) {
    // A transfer coding wins over a length; only "chunked" can be read.
    std::string_view last = coding->value;
    // The last coding listed decides: "gzip, chunked" is Chunked, "chunked, gzip" Unreadable.
    if (const size_t comma = last.rfind(','); comma != std::string_view::npos) last = last.substr(comma + 1);
    out.framing = text::ascii_iequals(trim_blanks(last), "chunked") ? Framing::Chunked : Framing::Unreadable;
  } else if (length) {
    if (out.head.declared_length) {
      out.framing = Framing::Length;
      out.length = *out.head.declared_length;
    } else {
      out.framing = Framing::Unreadable;
    }
  }
  return out;
}

// Call only once the buffer is used up, since it is overwritten. A refill that succeeds with no
// bytes is asked again.
bool BodyInput::fill() {
  pos_ = 0;
  buf_.clear();
  while (refill_ && refill_(buf_)) {
    refilled_ = true;
    if (!buf_.empty()) return true;
  }
  buf_.clear();
  return false;
}

bool BodyInput::some(std::string_view& out, size_t max) {
  if (pos_ == buf_.size() && !fill()) return false;
  const size_t n = std::min(max, buf_.size() - pos_);
  // The view points into the buffer and holds only until the next refill, so a sink must use or
  // copy it at once.
  out = std::string_view(buf_).substr(pos_, n);
  pos_ += n;
  return true;
}

bool BodyInput::line(std::string& out, size_t max) {
  out.clear();
  for (;;) {
    if (pos_ == buf_.size() && !fill()) return false;
    const char c = buf_[pos_++];
    if (c == '\n') {
      if (out.empty() || out.back() != '\r') return false;
      out.pop_back();
      return true;
    }
    // The '\r' counts towards `max`, so a limit of 1 admits only an empty line.
    if (out.size() >= max) return false;
    out.push_back(c);
  }
}

bool read_length_body(BodyInput& in, uint64_t length, const BodySink& sink) {
  while (length > 0) {
    std::string_view piece;
    // Never asks for more than is left, so what follows the body stays in the input.
    if (!in.some(piece, static_cast<size_t>(std::min<uint64_t>(length, 64 * 1024)))) return false;
    length -= piece.size();
    if (!sink(piece.data(), piece.size())) return false;
  }
  return true;
}

bool read_chunked_body(BodyInput& in, const BodySink& sink) {
  std::string line;
  for (;;) {
    if (!in.line(line, 1024)) return false;
    const std::string_view size_text = trim_blanks(std::string_view(line).substr(0, line.find(';')));
    // Fifteen hex digits are 60 bits, so the sum below cannot overflow; "1A" gives 1 * 16 + 10 =
    // 26.
    if (size_text.empty() || size_text.size() > 15) return false;
    uint64_t size = 0;
    for (char c : size_text) {
      const char lower = static_cast<char>(c | 0x20);
      int v = -1;
      if (c >= '0' && c <= '9')
        v = c - '0';
      else if (lower >= 'a' && lower <= 'f')
        v = lower - 'a' + 10;
      if (v < 0) return false;
      size = size * 16 + static_cast<uint64_t>(v);
    }
    if (size == 0) break;
    if (!read_length_body(in, size, sink)) return false;
    // Chunk data must be followed directly by its own CRLF.
    if (!in.line(line, 1) || !line.empty()) return false;
  }
  // Trailer lines up to the empty one.
  for (size_t total = 0;;) {
    // Trailer lines are dropped, not passed to the sink; the total bounds them together, line ends
    // not counted.
    if (!in.line(line, 8192)) return false;
    if (line.empty()) return true;
    if ((total += line.size()) > 16 * 1024) return false;
  }
}

}  // namespace quillvane::platform::http
