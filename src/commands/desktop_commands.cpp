#include "commands/desktop_commands.hpp"

#include "platform/desktop.hpp"
#include "platform/drives.hpp"
#include "platform/files.hpp"

namespace quillvane::commands {
namespace {

constexpr const char* kNoDesktopText = "Desktop services are not available";

Status to_status(std::optional<std::string> failure) {
  if (failure) return err(std::move(*failure));
  return {};
}

}  // namespace

Status open_file(app::AppHandle app, std::string path) {
  const auto native = platform::drive_path_to_native(path);
  if (!native || !platform::exists(*native)) return err(kItemGoneText);
  if (!app.desktop) return err(kNoDesktopText);
  return to_status(app.desktop->open_default(*native));
}

Status open_in_explorer(app::AppHandle app, std::string path) {
  const auto native = platform::drive_path_to_native(path);
  if (!native) return err(kItemGoneText);
  if (!app.desktop) return err(kNoDesktopText);
  return to_status(app.desktop->show_item(*native));
}

Status copy_to_clipboard(app::AppHandle app, std::string text) {
  if (!app.desktop) return err(kNoDesktopText);
  return to_status(app.desktop->copy_text(text));
}

}  // namespace quillvane::commands
