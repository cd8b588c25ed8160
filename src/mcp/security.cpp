#include "mcp/security.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <mutex>

namespace quillvane::mcp {
namespace {

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}

RandomSource& current_source() {
  static RandomSource source = system_random_source();
  return source;
}

}  // namespace

RandomSource system_random_source() {
  return [](unsigned char* out, size_t size) {
    return size <= static_cast<size_t>(INT_MAX) && RAND_bytes(out, static_cast<int>(size)) == 1;
  };
}

RandomSource swap_random_source(RandomSource source) {
  std::lock_guard lock(source_mutex());
  std::swap(current_source(), source);
  return source;
}

Result<std::string> generate_mcp_key() {
  RandomSource source;
  {
    std::lock_guard lock(source_mutex());
    source = current_source();
  }
  std::array<unsigned char, kKeyRandomBytes> bytes{};
  const bool ok = source && source(bytes.data(), bytes.size());
  if (!ok) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return err(std::string(kKeyGenerationFailed));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key(kKeyPrefix);
  key.reserve(kKeyPrefix.size() + 2 * bytes.size());
  for (unsigned char b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return key;
}

}  // namespace quillvane::mcp
