/*
 * Turns the bytes of a downloaded manifest into a Manifest, or into an error that names the first
 * thing wrong with it. read_manifest checks the size, the JSON and the version in that order and
 * stops at the first failure, while a platform entry that lacks its address or signature is only
 * left out. Versions go through parse_version, which splits the text at two dots and leaves the
 * digits to parse_number.
 */
#include "updater/manifest.hpp"

#include "base/json_read.hpp"

namespace quillvane::updater {
namespace {

std::optional<uint32_t> parse_number(std::string_view text) {
  // Ten digits at most keep the sum far inside 64 bits, so the range check can wait until the loop
  // has ended: 2147483648 has ten digits and is refused there. Leading zeros pass, so "007" reads
  // as 7.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value >= (uint64_t{1} << 31)) return std::nullopt;
  return static_cast<uint32_t>(value);
}

Err invalid(const std::string& why) { return err("The update manifest is not valid: " + why); }

}  // namespace

std::string Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<Version> parse_version(std::string_view text) {
  const size_t first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, first));
  const auto minor = parse_number(text.substr(first + 1, second - first - 1));
  const auto patch = parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch};
}

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
  return "linux-unknown";
#endif
}

Result<Manifest> read_manifest(std::string_view text) {
  if (text.size() > kMaxManifestBytes) return invalid("it is larger than 1 MiB");
  auto parsed = base::parse_outside_json(text);
  if (!parsed) return invalid("it is not JSON");
  if (!parsed->is_object()) return invalid("it is not a JSON object");
  Manifest m;
  const auto version = base::json_string_member(*parsed, "version");
  if (!version) return invalid("it has no version");
  const auto v = parse_version(*version);
  if (!v) return invalid("its version \"" + *version + "\" is not MAJOR.MINOR.PATCH");
  m.version = *v;
  m.notes = base::json_string_member(*parsed, "notes");
  m.pub_date = base::json_string_member(*parsed, "pub_date");
  const auto* platforms = base::json_member_not_null(*parsed, "platforms");
  if (!platforms || !platforms->is_object()) return invalid("it has no platforms object");
  for (const auto& [key, entry] : platforms->items()) {
    auto url = base::json_string_member(entry, "url");
    auto signature = base::json_string_member(entry, "signature");
    if (!url || !signature) continue;
    m.platforms.emplace(key, PlatformEntry{std::move(*url), std::move(*signature)});
  }
  // Comes after the loop because `platforms` points into the parsed value that is moved away here.
  m.raw = std::move(*parsed);
  return m;
}

}  // namespace quillvane::updater
