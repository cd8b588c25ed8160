#pragma once
// The access key: "qvn_" and 64 lower-case hexadecimal digits, the 32 bytes
// of a fresh value from the system's random source, high nibble first.
#include <cstddef>
#include <functional>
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

}  // namespace quillvane::mcp
