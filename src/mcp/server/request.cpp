#include "mcp/server/request.hpp"

#include <array>
#include <chrono>
#include <mutex>

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "mcp/server/dispatch.hpp"
#include "mcp/server/log.hpp"
#include "mcp/server/security_checks.hpp"

namespace quillvane::mcp {

using nlohmann::json;
using platform::HttpReply;

namespace {

// The refusal lines: one a second for each refusal text, the rest counted,
// so that a flood cannot fill the log and its total still reaches it.
struct RefusalCount {
  std::string_view text;
  std::optional<std::chrono::steady_clock::time_point> logged;
  uint64_t left_out = 0;
};

std::mutex g_refusal_mutex;
std::array<RefusalCount, 3> g_refusals{
    {{kHostRefused, std::nullopt, 0}, {kOriginRefused, std::nullopt, 0}, {kKeyRefused, std::nullopt, 0}}};

void log_left_out(RefusalCount& r) {
  if (r.left_out == 0) return;
  mcp_log("refused " + std::to_string(r.left_out) + " more requests: " + std::string(r.text));
  r.left_out = 0;
}

HttpReply refuse(uint16_t status, std::string_view text) {
  {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(g_refusal_mutex);
    for (RefusalCount& r : g_refusals) {
      if (r.text != text) continue;
      if (r.logged && now - *r.logged < std::chrono::seconds(1)) {
        ++r.left_out;
        break;
      }
      log_left_out(r);
      mcp_log("refused request: " + std::string(text));
      r.logged = now;
      break;
    }
  }
  return refusal_reply(status, text);
}

}  // namespace

void flush_refusal_counts() {
  std::lock_guard lock(g_refusal_mutex);
  for (RefusalCount& r : g_refusals) log_left_out(r);
}

void reset_refusal_counts_for_testing() {
  std::lock_guard lock(g_refusal_mutex);
  for (RefusalCount& r : g_refusals) {
    r.logged.reset();
    r.left_out = 0;
  }
}

std::optional<std::string_view> find_header(const platform::HttpRequestHead& head, std::string_view name) {
  for (const auto& h : head.headers)
    if (text::ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

HttpReply refusal_reply(uint16_t status, std::string_view text) {
  return HttpReply{status, compact_json(json{{"error", std::string(text)}})};
}

std::optional<HttpReply> check_mcp_request_head(const platform::HttpRequestHead& head,
                                                const std::optional<std::string>& expected_key, uint16_t port) {
  // The path, without its query part, is exactly "/mcp".
  const std::string_view target = head.target;
  if (target.substr(0, target.find('?')) != "/mcp") return HttpReply{404, std::nullopt};
  // The headers the guards read; the key of this request's settings copy.
  const auto host = find_header(head, "host");
  const auto origin = find_header(head, "origin");
  const auto authorization = find_header(head, "authorization");
  const std::string_view key = expected_key ? std::string_view(*expected_key) : std::string_view();
  if (!is_allowed_host(host, port)) return refuse(403, kHostRefused);
  if (origin) return refuse(403, kOriginRefused);
  if (!check_bearer_token(authorization, key)) return refuse(401, kKeyRefused);
  // Method and declared size, before any of the body is read.
  if (head.method != "POST") return HttpReply{405, std::nullopt};
  if (head.declared_length && *head.declared_length > kMaxRequestBody) return HttpReply{413, std::nullopt};
  return std::nullopt;
}

HttpReply answer_mcp_request_body(const platform::BodyReader& read_body, const RpcDispatcher& dispatch) {
  // The body, cut off one byte past the limit.
  std::string body;
  const bool read = read_body([&](const char* data, size_t size) {
    const size_t room = kMaxRequestBody + 1 - body.size();
    body.append(data, std::min(size, room));
    return size < room;
  });
  if (!read || body.size() > kMaxRequestBody) return HttpReply{413, std::nullopt};

  // One JSON value, an object.
  std::optional<json> message = base::parse_outside_json(body);
  body.clear();
  body.shrink_to_fit();
  if (!message) return HttpReply{400, jsonrpc_error_response(nullptr, kParseError, "Parse error")};
  if (!message->is_object())
    return HttpReply{400, jsonrpc_error_response(nullptr, kInvalidRequest, "Send one JSON-RPC message per request")};

  // A notification, or no method text: nothing to answer.
  const auto id = message->find("id");
  const auto method = message->find("method");
  if (id == message->end() || method == message->end() || !method->is_string()) return HttpReply{202, std::nullopt};

  // Dispatch; the reply carries the id as sent.
  static const json kNoParams;
  const auto params = message->find("params");
  RpcResult result = dispatch(method->get_ref<const std::string&>(), params == message->end() ? kNoParams : *params);
  if (auto* error = std::get_if<RpcError>(&result))
    return HttpReply{200, jsonrpc_error_response(*id, error->code, error->message)};
  return HttpReply{200, jsonrpc_success_response(*id, std::move(std::get<json>(result)))};
}

HttpReply handle_mcp_request(const platform::HttpRequestHead& head, const platform::BodyReader& read_body,
                             const app::AppHandle& app, const std::shared_ptr<McpState>& state, uint16_t port) {
  if (auto refused = check_mcp_request_head(head, snapshot_mcp_config(*state).key, port)) return std::move(*refused);
  return answer_mcp_request_body(read_body, [&](std::string_view method, const json& params) {
    return dispatch_jsonrpc(app, state, method, params);
  });
}

}  // namespace quillvane::mcp
