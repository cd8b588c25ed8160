#include "app/data_dirs.hpp"

#include "platform/files.hpp"
#include "platform/user_temp.hpp"

namespace quillvane::app {
namespace {
constexpr const char* kProduct = "Quillvane";

std::filesystem::path ensure(std::filesystem::path p) {
  platform::make_dirs(p.string(), 0700);  // a failure shows later as failed writes
  return p;
}
}  // namespace

std::filesystem::path local_data_dir() {
  if (auto base = platform::xdg_base_dir("XDG_DATA_HOME", ".local/share")) return ensure(*base / kProduct);
  // In a shared temporary folder only this user's private one will do: a
  // folder or link planted there by someone else would receive the logs and
  // snapshots. Without it, the path answered is one no write can reach.
  auto private_dir = platform::user_temp_folder(kProduct);
  return private_dir ? std::filesystem::path(*private_dir)
                     : std::filesystem::path(platform::unusable_folder_path(kProduct));
}

std::optional<std::filesystem::path> roaming_data_dir() {
  auto base = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return ensure(*base / kProduct);
}

}  // namespace quillvane::app
