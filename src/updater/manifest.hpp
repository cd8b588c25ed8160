#pragma once
// The update manifest that the update server publishes (its format is in
// docs/formats/update-manifest.md) and the versions it compares. The
// manifest comes from the network: the reader takes any bytes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quillvane::updater {

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  std::string text() const;
  auto operator<=>(const Version&) const = default;
};

// "MAJOR.MINOR.PATCH" in decimal digits, each below 2^31; nothing else.
std::optional<Version> parse_version(std::string_view text);

// What this build runs on, as the manifest names it: "linux-x86_64".
std::string_view platform_key();

struct PlatformEntry {
  std::string url;        // as given: the fetch refuses all but https
  std::string signature;  // the text of the package's minisign signature file
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Only the entries that are well formed; the others are skipped.
  std::map<std::string, PlatformEntry> platforms;
  nlohmann::json raw;  // the manifest as it came
};

inline constexpr size_t kMaxManifestBytes = 1 << 20;

// The error says what is wrong, for the log and the page.
Result<Manifest> read_manifest(std::string_view text);

}  // namespace quillvane::updater
