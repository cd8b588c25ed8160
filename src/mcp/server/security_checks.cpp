/*
 * Judges a request by two header values: the host must name the loopback address or localhost with
 * the served port, and the bearer token must equal the access key. An absent value fails both
 * tests.
 */
#include "mcp/server/security_checks.hpp"

#include <string>

#include <openssl/crypto.h>

#include "base/text.hpp"

namespace quillvane::mcp {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_allowed_host(std::optional<std::string_view> host, uint16_t port) {
  if (!host) return false;
  const std::string_view value = trim(*host);
  const std::string suffix = ":" + std::to_string(port);
  return text::ascii_iequals(value, "127.0.0.1" + suffix) || text::ascii_iequals(value, "localhost" + suffix);
}

bool check_bearer_token(std::optional<std::string_view> authorization, std::string_view expected_key) {
  if (!authorization || expected_key.empty()) return false;
  const std::string_view value = trim(*authorization);
  // The blank belongs to the scheme, so a lone "Bearer " loses it to the trim and fails here.
  static constexpr std::string_view kScheme = "bearer ";
  if (!text::ascii_istarts_with(value, kScheme)) return false;
  const std::string_view token = trim(value.substr(kScheme.size()));
  // CRYPTO_memcmp reads token.size() bytes from both sides, so the lengths must agree before it
  // runs.
  if (token.size() != expected_key.size()) return false;
  // Constant time over the whole length: no early exit on the first difference.
  return CRYPTO_memcmp(token.data(), expected_key.data(), token.size()) == 0;
}

}  // namespace quillvane::mcp
