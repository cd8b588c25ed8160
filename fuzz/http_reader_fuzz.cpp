// The assistant server's HTTP/1.1 reader: any bytes as they could arrive on
// a connection, handed out in pieces of a size the first byte picks. The
// head's end, its parse and the body in its framing must hold together: a
// sized body is exactly the bytes after the head, a chunked body never
// yields more than arrived, and nothing reads past what was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http_reader.hpp"

using namespace quillvane::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view wire(reinterpret_cast<const char*>(data + 1), size - 1);

  // The head arrives in pieces, as the poll loop sees it.
  std::string buf;
  std::optional<size_t> end;
  for (size_t at = 0; at < wire.size() && !end;) {
    const size_t before = buf.size();
    buf.append(wire.substr(at, piece));
    at += piece;
    end = http::head_end(buf, before);
  }
  if (!end) return 0;
  if (*end > buf.size() || buf.compare(*end - 3, 3, "\n\r\n") != 0) __builtin_trap();
  // The first empty line is the end; no earlier one may be missed.
  if (buf.substr(0, *end - 1).find("\n\r\n") != std::string::npos) __builtin_trap();

  const auto request = http::parse_request(std::string_view(buf).substr(0, *end));
  if (!request) return 0;
  if (request->head.method.empty() || request->head.target.empty()) __builtin_trap();
  for (const HttpHeader& h : request->head.headers) {
    if (h.name.find('\n') != std::string::npos || h.value.find('\n') != std::string::npos) __builtin_trap();
    // No folded line and no blank before a colon makes a header.
    if (!h.name.empty() &&
        (h.name.front() == ' ' || h.name.front() == '\t' || h.name.back() == ' ' || h.name.back() == '\t'))
      __builtin_trap();
  }
  // Two lengths that differ, two Hosts or two Authorizations never make a request.
  const std::string* length = nullptr;
  int hosts = 0, authorizations = 0;
  for (const HttpHeader& h : request->head.headers) {
    std::string name = h.name;
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    hosts += name == "host";
    authorizations += name == "authorization";
    if (name != "content-length") continue;
    if (length && *length != h.value) __builtin_trap();
    length = &h.value;
  }
  if (hosts > 1 || authorizations > 1) __builtin_trap();

  const std::string rest = std::string(wire.substr(*end));
  const std::string first = rest.substr(0, std::min(rest.size(), piece));
  size_t at = first.size();
  http::BodyInput in(first, [&](std::string& next) {
    if (at >= rest.size()) return false;
    next.assign(rest, at, piece);
    at += next.size();
    return true;
  });
  std::string body;
  const BodySink sink = [&](const char* p, size_t n) {
    body.append(p, n);
    return body.size() <= rest.size();
  };
  switch (request->framing) {
    case http::Framing::Length:
      if (http::read_length_body(in, request->length, sink) &&
          (body.size() != request->length || rest.compare(0, body.size(), body) != 0))
        __builtin_trap();
      break;
    case http::Framing::Chunked:
      if (http::read_chunked_body(in, sink) && body.size() > rest.size()) __builtin_trap();
      break;
    default:
      break;
  }
  if (body.size() > rest.size()) __builtin_trap();
  return 0;
}
