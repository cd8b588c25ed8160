/*
 * Decodes minisign key and signature texts into fixed-size arrays and checks a package against
 * them. Both readers split their text into lines, decode the base64 ones and compare exact sizes
 * before they copy a byte, so what they return is complete. verify_signature then needs two
 * Ed25519 checks to pass: one over the package's digest and one over the signature with its
 * trusted comment. The fields of that comment are vouched for only by the second check, so
 * trusted_fields belongs after verify_signature.
 */
#include "updater/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillvane::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The lines of a small text file: "\n" or "\r\n" ends a line, and one end
// after the last line is allowed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without an end stops here. A text that does end in "\n" leaves nothing behind
    // and ends the loop instead, so "a\n" is one line and "a\n\n" is two, the second empty.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes and checks nothing: the caller must have made sure that `from` holds at
// least `at` + N.
template <size_t N>
void copy_bytes(std::array<uint8_t, N>& to, const std::string& from, size_t at) {
  std::copy_n(reinterpret_cast<const uint8_t*>(from.data()) + at, N, to.begin());
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// `sig` must point to 64 bytes. No digest is named to OpenSSL because Ed25519 hashes inside; an
// error in a call counts the same as a wrong signature.
bool ed25519_verify(const PublicKey& key, const uint8_t* sig, const uint8_t* message, size_t size) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, message, size) == 1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + static_cast<size_t>(j)];
      // Padding counts only in the last two places of the last group; elsewhere '=' falls through
      // and is refused.
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // a digit after padding
      v[j] = base64_value(c);
      if (v[j] < 0) return std::nullopt;
    }
    // Four digits of 6 bits make 24 bits, three bytes. "QQ==" gives 16, 16, 0, 0 and n = 0x410000,
    // so one byte comes out, 0x41 or 'A'; "QR==" gives 0x411000, whose dropped bits are not zero,
    // and is refused.
    const uint32_t n = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                       (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    // Bits that padding drops must be zero, so that one text means one value.
    if ((pad == 1 && (n & 0xff) != 0) || (pad == 2 && (n & 0xffff) != 0)) return std::nullopt;
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

Result<PublicKey> read_public_key(std::string_view base64_file) {
  const Err invalid = err("The update key is not a minisign public key");
  const auto file = decode_base64(base64_file);
  if (!file) return invalid;
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return invalid;
  const auto key = decode_base64(lines[1]);
  // 42 bytes: two for the algorithm, eight for the key id, 32 for the key, which is where the
  // offsets 2 and 10 below come from.
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) return invalid;
  PublicKey out;
  copy_bytes(out.key_id, *key, 2);
  copy_bytes(out.key, *key, 10);
  return out;
}

Result<Signature> read_signature(std::string_view text) {
  const Err invalid = err("The update package's signature is not a minisign signature");
  if (text.size() > kMaxSignatureBytes) return invalid;
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return invalid;
  const auto sig = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return invalid;
  if (sig->compare(0, 2, "ED") != 0)
    return err("The update package's signature is not of the prehashed kind (ED) that the updater accepts");
  Signature out;
  copy_bytes(out.key_id, *sig, 2);
  copy_bytes(out.signature, *sig, 10);
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(out.global_signature, *global, 0);
  return out;
}

std::map<std::string, std::string> trusted_fields(std::string_view comment) {
  std::map<std::string, std::string> fields;
  while (true) {
    const size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // Splits at the first colon only, so a value may hold more of them: "a:b:c" is the field "a"
    // with the value "b:c".
    if (const size_t colon = field.find(':'); colon != std::string_view::npos)
      fields.emplace(std::string(field.substr(0, colon)), std::string(field.substr(colon + 1)));
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return fields;
}

Status verify_signature(const PublicKey& key, const Signature& signature, std::string_view data) {
  if (signature.key_id != key.key_id) return err("The update package is not signed with the update key");
  uint8_t digest[64];
  unsigned int digest_size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &digest_size, EVP_blake2b512(), nullptr) != 1 ||
      digest_size != sizeof digest)
    return err("The update package could not be hashed");
  if (!ed25519_verify(key, signature.signature.data(), digest, sizeof digest))
    return err("The update package does not match its signature");
  // The signed message is the 64 raw signature bytes followed directly by the comment without its
  // prefix, which read_signature took off. One changed character in the comment fails this check
  // although the package itself matched.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature.data(), reinterpret_cast<const uint8_t*>(global.data()),
                      global.size()))
    return err("The update package's trusted comment does not match its signature");
  return {};
}

}  // namespace quillvane::updater
