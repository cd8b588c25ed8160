#include "commands/desktop_commands.hpp"

#include <cerrno>

#include "deletion/delete_item.hpp"
#include "platform/desktop.hpp"
#include "platform/drives.hpp"
#include "platform/files.hpp"
#include "platform/fs_at.hpp"

namespace quillvane::commands {
namespace {

constexpr const char* kNoDesktopText = "Desktop services are not available";

Status to_status(std::optional<std::string> failure) {
  if (failure) return err(std::move(*failure));
  return {};
}

// The real path of a drive path: names the scan could only show with
// U+FFFD become their bytes on disk. The error is an errno: ENOENT for a
// path the drive table cannot map, ENOTUNIQ for an ambiguous name.
platform::SysResult<std::string> real_path_of(std::string_view path) {
  auto where = platform::parse_drive_path(path);
  if (!where) return {{}, ENOENT};
  auto root = platform::open_root(where->mount_point);
  if (!root.ok()) return {{}, root.error};
  auto names = platform::names_on_disk(root.value.get(), where->names);
  if (!names.ok()) return {{}, names.error};
  std::string out = where->mount_point;
  for (const std::string& n : names.value) {
    if (out.back() != '/') out.push_back('/');
    out.append(n);
  }
  return {out, 0};
}

// A path that reaches the system must not hold a NUL (it would end the path
// early) nor "." or ".." components (they would lead outside the item).
Status check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return err(std::string(deletion::kNulInPath));
  if (deletion::has_dot_component(path)) return err(std::string(deletion::kDotComponents));
  return {};
}

// The real path a shown path on the clipboard stands for, or the text itself.
std::string clipboard_text(scanner::ScannerState* state, const std::string& text) {
  if (!state || text.size() < 2 || text.compare(1, 1, ":") != 0) return text;
  auto key = scanner::parse_drive_letter(std::string_view(text).substr(0, 1));
  if (!key) return text;
  auto stored = scanner::with_cached_key(
      *state, key->text(), [&](const std::string&, std::shared_ptr<records::ScanResult>& scan) -> Result<std::string> {
        auto hit = scanner::stored_path_for_shown(scan->root, text);
        if (!hit) return err("");
        return std::move(*hit);
      });
  if (!stored) return text;
  auto real = platform::drive_path_to_native(*stored);
  return real ? std::move(*real) : text;
}

}  // namespace

Status open_file(app::AppHandle app, std::string path) {
  if (auto bad = check_path(path); !bad) return bad;
  const auto native = real_path_of(path);
  if (native.error == ENOTUNIQ) return err(deletion::ambiguous_name_text(path));
  if (!native.ok() || !platform::exists(native.value)) return err(kItemGoneText);
  if (!app.desktop) return err(kNoDesktopText);
  return to_status(app.desktop->open_default(native.value));
}

Status open_in_explorer(app::AppHandle app, std::string path) {
  if (auto bad = check_path(path); !bad) return bad;
  // A file the user chose in the save dialog comes as the dialog answered it.
  if (path.starts_with('/')) {
    if (!app.desktop) return err(kNoDesktopText);
    return to_status(app.desktop->show_item(path));
  }
  auto native = real_path_of(path);
  if (native.error == ENOTUNIQ) return err(deletion::ambiguous_name_text(path));
  // A missing item is shown by its nearest folder, as given.
  if (!native.ok()) {
    auto given = platform::drive_path_to_native(path);
    if (!given) return err(kItemGoneText);
    native.value = std::move(*given);
  }
  if (!app.desktop) return err(kNoDesktopText);
  return to_status(app.desktop->show_item(native.value));
}

Status copy_to_clipboard(app::AppHandle app, std::shared_ptr<scanner::ScannerState> state, std::string text) {
  if (!app.desktop) return err(kNoDesktopText);
  return to_status(app.desktop->copy_text(clipboard_text(state.get(), text)));
}

}  // namespace quillvane::commands
