/*
 * Finds out whether the update server offers something newer and, in a separate call, installs it.
 * check_for_update turns the manifest into an AvailableUpdate, which install_update takes. From
 * there the work runs in a fixed order: key and signature are read, the package is downloaded and
 * verified, its signed fields are compared, and the program file is touched last. Each step
 * returns its error at once, so a failure leaves the later ones undone.
 */
#include "updater/updater.hpp"

#include "platform/files.hpp"
#include "updater/minisign.hpp"

namespace quillvane::updater {

Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterSettings& settings, const Version& running) {
  if (settings.endpoint.empty()) return std::optional<AvailableUpdate>();
  if (!is_https_url(settings.endpoint)) return err("The update address is not an https address");
  auto text = https_get(settings.endpoint, FetchOptions{settings.ca_file, kMaxManifestBytes});
  if (!text) return std::move(text).take_error();
  auto manifest = read_manifest(*text);
  if (!manifest) return std::move(manifest).take_error();
  if (manifest->version <= running) return std::optional<AvailableUpdate>();
  const auto entry = manifest->platforms.find(settings.platform);
  if (entry == manifest->platforms.end()) return std::optional<AvailableUpdate>();
  if (!is_https_url(entry->second.url)) return err("The update manifest names a package address that is not https");
  AvailableUpdate update;
  update.version = manifest->version;
  update.current = running;
  update.date = manifest->pub_date;
  update.notes = manifest->notes;
  // Moves only `raw`; `entry` points into the manifest's `platforms`, which stays in place for the
  // two lines below.
  update.raw = std::move(manifest->raw);
  update.url = entry->second.url;
  update.signature = entry->second.signature;
  return std::optional<AvailableUpdate>(std::move(update));
}

Status install_update(const UpdaterSettings& settings, const Version& running, const AvailableUpdate& update,
                      const std::string& program, const InstallProgress& progress) {
  if (program.empty()) return err("The program's own file is not known, so it cannot be updated");
  // Everything that can be checked before the download is.
  auto key = read_public_key(settings.pubkey);
  if (!key) return std::move(key).take_error();
  auto signature = read_signature(update.signature);
  if (!signature) return std::move(signature).take_error();

  const FetchProgress fetch_progress{progress.started, progress.chunk};
  auto package = https_get(update.url, FetchOptions{settings.ca_file, kMaxPackageBytes}, &fetch_progress);
  if (!package) return std::move(package).take_error();
  // Runs before the signature is checked, so it reports an arrival and not a success. A failed
  // download returns above without it.
  if (progress.finished) progress.finished();

  if (auto st = verify_signature(*key, *signature, *package); !st) return st;
  // The manifest is not signed: what the package is comes from the signed
  // trusted comment, so an old or foreign package cannot be passed off.
  const auto fields = trusted_fields(signature->trusted_comment);
  const auto platform = fields.find("platform");
  if (platform == fields.end() || platform->second != settings.platform)
    return err("The update package is for another platform");
  const auto version_field = fields.find("version");
  const auto version = version_field == fields.end() ? std::nullopt : parse_version(version_field->second);
  if (!version) return err("The update package's signature does not name its version");
  // With 0.1.17 running and 0.1.18 offered, a correctly signed 0.1.16 stops here; a signed 0.1.19
  // gets past this and stops at the next check, since it is newer but not what was offered.
  if (*version <= running) return err("The update package is not newer than the running version");
  if (*version != update.version) return err("The update package is not the version the update server offered");

  if (auto failed = platform::replace_file_atomic(program, *package))
    return err("The program file could not be replaced: " + *failed);
  return {};
}

}  // namespace quillvane::updater
