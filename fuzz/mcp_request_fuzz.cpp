// The assistant request road: any head and body get exactly one reply with
// a status the road can give, a JSON body exactly where one belongs, and no
// log line that breaks into two. The tools are the real ones, over an empty
// scan cache and a fixture drive; nothing outside the fixture is read.
//
// Input: a flags byte, then the target, the header lines and the body,
// separated by NUL bytes. Flags: bit 0 adds the right Host, bit 1 the right
// key, bits 2-4 pick the method, bit 5 declares the body's length.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/logging.hpp"
#include "mcp/server/request.hpp"

using namespace quillvane;

namespace {

constexpr uint16_t kPort = 47615;
constexpr const char* kKey = "qvn_abababababababababababababababababababababababababababababababab";

// Data folders and drives of the process point into a folder of its own,
// removed when the run ends.
void use_fixture_folders() {
  static const bool done = [] {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) abort();
    static const fs::path root = tmpl;
    for (const char* sub : {"home", "data", "config", "cache", "tmp", "c"}) fs::create_directories(root / sub);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("QUILLVANE_DRIVES", ("C=" + (root / "c").string()).c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    // No line may break into two.
    app::set_log_observer_for_testing([](std::string_view line) {
      if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos) __builtin_trap();
    });
    return true;
  }();
  (void)done;
}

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
  use_fixture_folders();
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
