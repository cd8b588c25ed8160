/*
 * Makes, checks and masks the access key, and keeps a copy of it in a per-user environment file.
 * Key bytes come from a replaceable random source shared by the process under one mutex. A rewrite
 * of the environment file reads it first, keeps the other lines and puts the variable last; the
 * update path runs the format check before anything is written.
 */
#include "mcp/settings/security.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <mutex>
#include <sstream>

#include "app/logging.hpp"
#include "base/hex.hpp"
#include "platform/files.hpp"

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
  // RAND_bytes takes its length as an int, so a larger size is refused before the cast could
  // change it. Only a return of 1 means the bytes were filled.
  return [](unsigned char* out, size_t size) {
    return size <= static_cast<size_t>(INT_MAX) && RAND_bytes(out, static_cast<int>(size)) == 1;
  };
}

RandomSource swap_random_source(RandomSource source) {
  std::lock_guard lock(source_mutex());
  // After the swap the parameter holds the previous source, which is what the caller gets back.
  std::swap(current_source(), source);
  return source;
}

Result<std::string> generate_mcp_key() {
  RandomSource source;
  {
    // The source is copied under the lock and called after it is released, so a slow source holds
    // up no swap.
    std::lock_guard lock(source_mutex());
    source = current_source();
  }
  std::array<unsigned char, kKeyRandomBytes> bytes{};
  // An empty std::function would throw when called; testing it first turns that into an ordinary
  // failure.
  const bool ok = source && source(bytes.data(), bytes.size());
  if (!ok) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return err(std::string(kKeyGenerationFailed));
  }
  std::string key(kKeyPrefix);
  // Room for 4 + 2 * 32 = 68 characters, so appending the digits does not reallocate.
  key.reserve(kKeyPrefix.size() + 2 * bytes.size());
  for (unsigned char b : bytes) base::append_hex_byte(key, b);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return key;
}

Result<std::string> checked_mcp_key(const std::optional<std::string>& key) {
  if (!key) return err("Turn MCP on first.");
  const std::string& k = *key;
  // A bare "qvn_" fails the size test. The literal and the 4 must stay in step with kKeyPrefix.
  bool ok = k.size() > 4 && k.compare(0, 4, "qvn_") == 0;
  for (size_t i = 4; ok && i < k.size(); ++i) {
    const char c = k[i];
    ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  if (!ok) return err("The MCP key is not in the expected format. Click New key and try again.");
  return k;
}

std::optional<std::string> user_environment_file() {
  const auto base = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return (*base / "environment.d" / "quillvane.conf").string();
}

namespace {
// The lines of the file other than the variable's own; none when unreadable.
std::optional<std::string> read_env_file(const std::string& path, bool& missing, std::optional<std::string>* value,
                                         std::string_view name) {
  std::string text;
  missing = false;
  if (platform::read_file_whole(path, text, &missing)) return std::nullopt;
  std::istringstream in(text);
  std::string line, kept;
  const std::string prefix = std::string(name) + "=";
  while (std::getline(in, line)) {
    // The prefix includes the "=", so for the name A a line "AB=1" is kept and "A=1" is taken out.
    // With several matches the last value wins.
    if (line.compare(0, prefix.size(), prefix) == 0) {
      if (value) *value = line.substr(prefix.size());
      continue;
    }
    kept += line;
    kept += '\n';
  }
  return kept;
}
}  // namespace

Status set_user_env_var(std::string_view value) {
  const auto path = user_environment_file();
  if (!path) return err("Could not save the key for Codex: no configuration folder is known (HOME is not set)");
  const std::string dir = path->substr(0, path->rfind('/'));
  if (!platform::make_dirs(dir, 0700))
    return err("Could not save the key for Codex: " + platform::os_error_text(errno));
  bool missing = false;
  auto kept = read_env_file(*path, missing, nullptr, kKeyVariable);
  // Only a missing file may start empty; rewriting one that could not be read would lose its other
  // lines.
  if (!kept && !missing) return err("Could not save the key for Codex: the file " + *path + " cannot be read");
  std::string text = kept.value_or("");
  text += kKeyVariable;
  text += '=';
  text += value;
  text += '\n';
  // As for mcp.json: a killed save left the key in its new file.
  platform::remove_stale_temporaries(*path);
  if (auto e = platform::write_file_atomic(*path, text, 0600)) return err("Could not save the key for Codex: " + *e);
  return {};
}

bool user_env_var_exists(std::string_view name) {
  const auto path = user_environment_file();
  if (!path) return false;
  bool missing = false;
  std::optional<std::string> value;
  return read_env_file(*path, missing, &value, name) && value.has_value();
}

void update_codex_key_variable(const std::optional<std::string>& key) {
  if (!user_env_var_exists(kKeyVariable)) return;
  auto checked = checked_mcp_key(key);
  Status st = checked ? set_user_env_var(*checked) : Status(Err{checked.error()});
  if (st)
    app::write_log("mcp: updated the Codex key variable");
  else
    app::write_log("mcp: could not update the Codex key variable: " + (key ? mask_key(st.error(), *key) : st.error()));
}

std::string mask_key(std::string text, std::string_view key) {
  // An empty key is found at every position, so the loop below would never end.
  if (key.empty()) return text;
  // The search resumes 5 characters on, the length of "<key>", so the replacement itself is not
  // searched again.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 5))
    text.replace(at, key.size(), "<key>");
  return text;
}

}  // namespace quillvane::mcp
