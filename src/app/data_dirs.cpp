#include "app/data_dirs.hpp"

#include "platform/files.hpp"

namespace quillvane::app {
namespace {
constexpr const char* kProduct = "Quillvane";

std::filesystem::path ensure(std::filesystem::path p) {
  platform::make_dirs(p.string(), 0700);  // a failure shows later as failed writes
  return p;
}
}  // namespace

std::filesystem::path local_data_dir() {
  auto base = platform::xdg_base_dir("XDG_DATA_HOME", ".local/share");
  if (!base) base = std::filesystem::path(platform::env("TMPDIR").value_or("/tmp"));
  return ensure(*base / kProduct);
}

std::optional<std::filesystem::path> roaming_data_dir() {
  auto base = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return ensure(*base / kProduct);
}

}  // namespace quillvane::app
