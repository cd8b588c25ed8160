#include "mcp/security_checks.hpp"

#include <string>

#include <openssl/crypto.h>

namespace quillvane::mcp {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_allowed_host(std::optional<std::string_view> host, uint16_t port) {
  if (!host) return false;
  std::string value(trim(*host));
  for (char& c : value) c = lower(c);
  const std::string suffix = ":" + std::to_string(port);
  return value == "127.0.0.1" + suffix || value == "localhost" + suffix;
}

bool check_bearer_token(std::optional<std::string_view> authorization, std::string_view expected_key) {
  if (!authorization || expected_key.empty()) return false;
  const std::string_view value = trim(*authorization);
  static constexpr std::string_view kScheme = "bearer ";
  if (value.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (lower(value[i]) != kScheme[i]) return false;
  const std::string_view token = trim(value.substr(kScheme.size()));
  if (token.size() != expected_key.size()) return false;
  // Constant time over the whole length: no early exit on the first difference.
  return CRYPTO_memcmp(token.data(), expected_key.data(), token.size()) == 0;
}

}  // namespace quillvane::mcp
