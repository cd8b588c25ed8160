#pragma once
// The per-user data folders "Quillvane" (mode 0700), created when missing.
#include <filesystem>
#include <optional>

namespace quillvane::app {

// $XDG_DATA_HOME, else ~/.local/share; else "Quillvane" in this user's
// private temporary folder (platform/user_temp.hpp). Never fails: when that
// folder is not this user's own, the path answered takes no write.
std::filesystem::path local_data_dir();
// $XDG_CONFIG_HOME, else ~/.config; none when neither is known.
std::optional<std::filesystem::path> roaming_data_dir();

}  // namespace quillvane::app
