#include "system/locations.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/drives.hpp"

namespace quillvane::system {
namespace {

struct Entry {
  std::string_view name;
  std::string_view why;
};

// Drive-path rules, matched on the text with '\' read as '/' and ASCII
// letters folded, as Windows compares names.

// Protected wherever they stand as a whole component, at any depth and under
// any drive: permanent deletion there can break the system or lose what the
// system keeps for undoing.
constexpr Entry kProtectedNames[] = {
    {"/windows", "the operating system"},
    {"/program files", "installed programs"},
    {"/program files (x86)", "installed 32-bit programs"},
    {"/programdata", "data shared by installed programs"},
    {"/$recycle.bin", "the Recycle Bin: what was deleted to be undoable"},
    {"/system volume information", "restore points and the volume's own records"},
};
// Deliberately not protected: "Windows.old" and the tool folders below are
// only classified (removing them frees space and is the user's call), and a
// user profile and its AppData are the user's own data.

// Folders directly under a drive root that hold the system, programs,
// drivers or their leftovers. Classified only; protection is the list above.
// clang-format off
constexpr std::string_view kTopLevelNames[] = {
    "amd", "intel", "nvidia", "windows", "swsetup", "drivers", "recovery", "$sysreset", "adobetemp",
    "programdata", "windows.old", "$recycle.bin", "$windows.~bt", "$windows.~ws", "onedrivetemp",
    "program files", "program files (x86)", "system volume information",
};
// clang-format on

// Folders any tool may recreate; their files are not the user's to dedupe.
constexpr std::string_view kDevelopmentToolNames[] = {
    ".hg", ".git", ".svn", "venv", ".venv", "__pycache__", "node_modules", "site-packages",
};

// Real-path rules, on the path the drive table maps a drive path to. Linux
// names are case-sensitive, so they are compared exactly.

// Top-level folders of the operating system: protected and classified.
constexpr Entry kLinuxSystemFolders[] = {
    {"bin", "programs"},
    {"boot", "kernel and boot loader"},
    {"dev", "device nodes"},
    {"etc", "system configuration"},
    {"lib", "system libraries"},
    {"lib32", "system libraries"},
    {"lib64", "system libraries"},
    {"libx32", "system libraries"},
    {"lost+found", "what the file-system check recovered"},
    {"opt", "installed programs"},
    {"proc", "kernel interface"},
    {"run", "runtime state of services"},
    {"sbin", "system programs"},
    {"snap", "installed programs"},
    {"srv", "data served by the machine"},
    {"sys", "kernel interface"},
    {"usr", "the installed system"},
    {"var", "system state, logs, package databases"},
};
// Deliberately not protected: /home and every profile /home/NAME and /root
// (the user's own data, read like C:/Users/NAME by the profile rules), /tmp
// (temporary by design), /mnt and /media (other drives mount there; a
// deletion never crosses into a mount anyway).
//
// Trash folders, like "$recycle.bin": a mount's ".Trash" and ".Trash-UID",
// and the home trash ".local/share/Trash". Protected anywhere in the path.

std::string normalize(std::string_view path) {
  std::string out(path);
  for (char& c : out) c = c == '\\' ? '/' : text::ascii_lower(c);
  return out;
}

template <class List>
bool listed(const List& list, std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

bool is_linux_system_folder(std::string_view name) {
  return std::any_of(std::begin(kLinuxSystemFolders), std::end(kLinuxSystemFolders),
                     [&](const Entry& e) { return e.name == name; });
}

bool is_mount_trash(std::string_view name) {
  if (name == ".Trash") return true;
  constexpr std::string_view prefix = ".Trash-";
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view uid = name.substr(prefix.size());
  return std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool windows_protected(const std::string& norm) {
  for (const Entry& e : kProtectedNames) {
    for (size_t at = norm.find(e.name); at != std::string::npos; at = norm.find(e.name, at + 1)) {
      const size_t end = at + e.name.size();
      if (end == norm.size() || norm[end] == '/') return true;
    }
  }
  return false;
}

// The real path of a drive path and the names below the drive's mount
// point; none when the path names no drive of the table.
// The views point into `text`, so it is never copied.
struct RealPath {
  RealPath() = default;
  RealPath(const RealPath&) = delete;
  RealPath& operator=(const RealPath&) = delete;
  std::string text;
  std::vector<std::string_view> components;
  std::vector<std::string> below_drive;
};

bool real_path_of(std::string_view path, RealPath& r) {
  auto where = platform::parse_drive_path(path);
  if (!where) return false;
  r.text = where->native();
  r.components = text::split_path_components(r.text, '/');
  r.below_drive = std::move(where->names);
  return true;
}

bool linux_protected(const RealPath& r) {
  const auto& c = r.components;
  if (!c.empty() && is_linux_system_folder(c[0])) return true;
  for (size_t i = 0; i < c.size(); ++i) {
    // What a dot component names is known only after resolving it.
    if (c[i] == "." || c[i] == "..") return true;
    if (is_mount_trash(c[i])) return true;
    if (i + 2 < c.size() && c[i] == ".local" && c[i + 1] == "share" && c[i + 2] == "Trash") return true;
  }
  return false;
}

std::optional<std::string_view> profile_reason(std::string_view first_in_profile) {
  if (first_in_profile == "appdata") return kReasonAppData;
  if (!first_in_profile.empty() && first_in_profile[0] == '.') return kReasonProfileToolFolder;
  return std::nullopt;
}

std::optional<std::string_view> linux_positional_reason(const RealPath& r) {
  const auto& c = r.components;
  if (c.empty()) return std::nullopt;
  if (is_linux_system_folder(c[0]) || is_mount_trash(c[0])) return kReasonSystemFolder;
  if (!r.below_drive.empty() && is_mount_trash(r.below_drive[0])) return kReasonSystemFolder;
  if (c[0] == "home" && c.size() >= 3) return profile_reason(normalize(c[2]));
  if (c[0] == "root" && c.size() >= 2) return profile_reason(normalize(c[1]));
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> linux_system_folder_names() {
  std::vector<std::string_view> out;
  for (const Entry& e : kLinuxSystemFolders) out.push_back(e.name);
  return out;
}

bool is_protected_location(std::string_view path) {
  if (windows_protected(normalize(path))) return true;
  RealPath real;
  return real_path_of(path, real) && linux_protected(real);
}

std::optional<std::string_view> classify_system_folder(std::string_view path) {
  const std::string norm = normalize(path);
  const auto c = text::split_path_components(norm, '/');
  if (c.empty()) return std::nullopt;
  if (c.size() >= 2) {
    if (listed(kTopLevelNames, c[1])) return kReasonSystemFolder;
    if (c[1] == "users" && c.size() >= 4) {
      if (c[3] == "appdata") return kReasonAppData;
      if (c[3][0] == '.') return kReasonProfileToolFolder;
    }
  }
  if (RealPath real; real_path_of(path, real))
    if (auto reason = linux_positional_reason(real)) return reason;
  for (std::string_view name : c)
    if (listed(kDevelopmentToolNames, name)) return kReasonDevelopmentTool;
  return std::nullopt;
}

}  // namespace quillvane::system
