#pragma once
// The program's self-update: the check against the update server's
// manifest, and the download, signature check and replacement of the
// program's own file. Blocking calls, for a worker thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "updater/fetch.hpp"
#include "updater/manifest.hpp"

namespace quillvane::updater {

struct UpdaterSettings {
  std::string endpoint;  // the manifest's https address; empty: no update server
  std::string pubkey;    // the base64 text of the minisign public-key file
  std::string ca_file;   // empty: the system's certificate store (tests pass theirs)
  std::string platform = std::string(platform_key());
};

struct AvailableUpdate {
  Version version;
  Version current;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  nlohmann::json raw;  // the whole manifest
  std::string url;
  std::string signature;
};

// Packages are held in memory while they are checked.
inline constexpr uint64_t kMaxPackageBytes = uint64_t{512} << 20;

// The update the manifest offers for this platform when its version is
// newer than `running`; none when there is no endpoint, no entry for the
// platform, or the version is the same or older.
Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterSettings& settings, const Version& running);

struct InstallProgress {
  std::function<void(std::optional<uint64_t>)> started;  // the announced size, if any
  std::function<void(uint64_t)> chunk;
  std::function<void()> finished;  // the whole package arrived (not yet checked)
};

// Downloads the package, checks its signature against the key, and that
// its signed trusted comment names the offered version, which must be newer
// than `running`, and this platform; only then replaces `program` (written
// beside it, synced, renamed). On any failure the file stays as it was.
Status install_update(const UpdaterSettings& settings, const Version& running, const AvailableUpdate& update,
                      const std::string& program, const InstallProgress& progress);

}  // namespace quillvane::updater
