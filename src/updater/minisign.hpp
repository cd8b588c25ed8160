#pragma once
// Minisign public keys and signatures, and their check with OpenSSL. Only
// the prehashed algorithm "ED" is accepted: Ed25519 over the BLAKE2b-512
// digest of the file. The key id of the signature must be the key's, and
// the global signature must cover the signature and its trusted comment.
// The readers take any bytes (the signature comes from the network).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quillvane::updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// Standard base64 with its padding, nothing else in it; none otherwise.
std::optional<std::string> decode_base64(std::string_view text);

// The configured key: the base64 text of a minisign public-key file (its
// untrusted comment line and its key line).
Result<PublicKey> read_public_key(std::string_view base64_file);

// The text of a minisign signature file: untrusted comment, signature,
// trusted comment, global signature, one a line.
inline constexpr size_t kMaxSignatureBytes = 4096;
Result<Signature> read_signature(std::string_view text);

// The trusted comment's tab-separated "name:value" fields ("version:0.1.17",
// "platform:linux-x86_64"); a field without a colon is skipped, the first of
// a repeated name counts.
std::map<std::string, std::string> trusted_fields(std::string_view comment);

// Whether `data` is what `key` signed; the error says what failed.
Status verify_signature(const PublicKey& key, const Signature& signature, std::string_view data);

}  // namespace quillvane::updater
