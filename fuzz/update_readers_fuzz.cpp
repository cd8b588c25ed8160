// The readers of what the update server sends: the manifest, and the
// minisign signature (with the key and base64 readers inside it). The first
// byte picks the reader; a signature that reads is also checked, against a
// fixed key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillvane::updater;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto manifest = read_manifest(text);
      if (manifest)
        for (const auto& [key, entry] : manifest->platforms) (void)read_signature(entry.signature);
      break;
    }
    case 1: {
      auto signature = read_signature(text);
      if (signature) {
        (void)trusted_fields(signature->trusted_comment);
        const PublicKey key{};
        (void)verify_signature(key, *signature, text);
      }
      break;
    }
    case 2:
      (void)read_public_key(text);
      break;
    default:
      (void)decode_base64(text);
      (void)parse_version(text);
      break;
  }
  return 0;
}
