#pragma once
// The access key: its making and its checks, and the user environment
// variable that carries it to Codex: $XDG_CONFIG_HOME/environment.d/
// quillvane.conf (mode 0600), which the session reads at its next login.
// The key never reaches a log line.
//
// A key is "qvn_" and 64 lower-case hexadecimal digits, the 32 bytes of a
// fresh value from the system's random source, high nibble first.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quillvane::mcp {

inline constexpr std::string_view kKeyPrefix = "qvn_";
inline constexpr size_t kKeyRandomBytes = 32;

// Fills all `size` bytes or answers false; bytes of a failed call are never used.
using RandomSource = std::function<bool(unsigned char* out, size_t size)>;

// The system's random source (OpenSSL's generator, seeded by the kernel).
RandomSource system_random_source();

// Replaces the source that generate_mcp_key uses and answers the previous
// one (tests put in a failing source). Any thread.
RandomSource swap_random_source(RandomSource source);

inline constexpr std::string_view kKeyGenerationFailed =
    "Could not make a new access key: the system's random source failed. Try again.";

// A new access key, or kKeyGenerationFailed when the random source cannot
// deliver every byte: a key is never made from partial or zeroed bytes.
Result<std::string> generate_mcp_key();

inline constexpr const char* kKeyVariable = "QUILLVANE_MCP_KEY";

// "Turn MCP on first." without a key; "The MCP key is not in the expected
// format. Click New key and try again." unless it is "qvn_" and hex digits.
Result<std::string> checked_mcp_key(const std::optional<std::string>& key);

// The environment file; none when neither XDG_CONFIG_HOME nor HOME is set.
std::optional<std::string> user_environment_file();

// Sets QUILLVANE_MCP_KEY in the environment file (other lines kept).
// Error: "Could not save the key for Codex: {}".
Status set_user_env_var(std::string_view value);
bool user_env_var_exists(std::string_view name);
// When the variable exists, sets it to the key; the outcome only goes to the log.
void update_codex_key_variable(const std::optional<std::string>& key);

// Every occurrence of the key in the text replaced by "<key>".
std::string mask_key(std::string text, std::string_view key);

}  // namespace quillvane::mcp
