#pragma once
// The Host and access-key tests of every assistant request. Builds with
// clang 14 (the request fuzz target links it).
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillvane::mcp {

// True exactly for "127.0.0.1:{port}" or "localhost:{port}" (port in decimal
// without leading zeros), after trimming white space and lower-casing ASCII.
bool is_allowed_host(std::optional<std::string_view> host, uint16_t port);

// "Bearer " (scheme in any case, then one space) and the key, white space
// around either allowed. The comparison touches every byte of a token of the
// key's length whatever its content; another length fails at once. An empty
// expected key accepts nothing.
bool check_bearer_token(std::optional<std::string_view> authorization, std::string_view expected_key);

}  // namespace quillvane::mcp
