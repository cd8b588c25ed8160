// The assistant request road: any head and body get exactly one reply with
// a status the road can give, a JSON body exactly where one belongs, and no
// log line that breaks into two.
//
// Input: a flags byte, then the target, the header lines and the body,
// separated by NUL bytes. Flags: bit 0 adds the right Host, bit 1 the right
// key, bits 2-4 pick the method, bit 5 declares the body's length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/request.hpp"

using namespace quillvane;

namespace {

constexpr uint16_t kPort = 47615;
constexpr const char* kKey = "qvn_abababababababababababababababababababababababababababababababab";

std::shared_ptr<mcp::McpState> fuzz_state() {
  static auto state = std::make_shared<mcp::McpState>(mcp::McpConfig{true, std::string(kKey), kPort});
  return state;
}

std::string_view next_part(std::string_view& rest) {
  const size_t end = rest.find('\0');
  std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  static const char* const kMethods[] = {"POST", "GET", "PUT", "DELETE", "OPTIONS", "HEAD", "PATCH", "TRACE"};
  platform::HttpRequestHead head;
  head.method = kMethods[(flags >> 2) & 7];
  head.target = std::string(next_part(rest));
  if (flags & 1) head.headers.push_back({"Host", "127.0.0.1:47615"});
  if (flags & 2) head.headers.push_back({"Authorization", std::string("Bearer ") + kKey});
  std::string_view lines = next_part(rest);
  while (!lines.empty()) {
    const size_t eol = lines.find('\n');
    std::string_view line = lines.substr(0, eol);
    lines = eol == std::string_view::npos ? std::string_view() : lines.substr(eol + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.headers.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
  }
  const std::string_view body = rest;
  if (flags & 32) head.declared_length = body.size();

  bool read_twice = false;
  int reads = 0;
  platform::BodyReader reader = [&](const platform::BodySink& sink) {
    read_twice = ++reads > 1;
    for (size_t at = 0; at < body.size(); at += 4096)
      if (!sink(body.data() + at, std::min<size_t>(4096, body.size() - at))) return false;
    return true;
  };

  static const app::AppHandle app;
  const platform::HttpReply reply = mcp::handle_mcp_request(head, reader, app, fuzz_state(), kPort);
  if (read_twice) __builtin_trap();
  switch (reply.status) {
    case 200:
    case 400:
    case 401:
    case 403:
      if (!reply.json_body || nlohmann::json::parse(*reply.json_body, nullptr, false).is_discarded()) __builtin_trap();
      break;
    case 202:
    case 404:
    case 405:
    case 413:
      if (reply.json_body) __builtin_trap();
      break;
    default:
      __builtin_trap();
  }
  return 0;
}
