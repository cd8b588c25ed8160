#pragma once
// Which locations the system treats with care. Both tests read the path text
// and the drive table (read once per process): they touch no file, keep no
// state, never fail, and may be called from any thread.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quillvane::system {

inline constexpr std::string_view kReasonSystemFolder = "Windows, program or driver folder";
inline constexpr std::string_view kReasonAppData = "app data (used by installed apps)";
inline constexpr std::string_view kReasonProfileToolFolder = "tool folder in the user profile";
inline constexpr std::string_view kReasonDevelopmentTool = "folder managed by a development tool";

// What the page's deletion dialog warns of as a system location besides the
// system folders below: a plain substring of the stored path, letters
// folded. A warning, not the protection: that is is_protected_location.
inline constexpr std::array<std::string_view, 4> kSystemLocationFragments = {"/windows", "/program files",
                                                                             "/programdata", "/$recycle.bin"};

// The operating system's top-level folders (protected, compared exactly),
// in the table's order; the page's dialog warns of them too.
std::vector<std::string_view> linux_system_folder_names();

// Does the path lie in, or name, a system location? Permanent deletion
// refuses such items. Drive paths use '/' or '\'.
bool is_protected_location(std::string_view path);

// A short reason when the folder belongs to the system, to installed
// programs, to an application's data or to a tool; none otherwise.
std::optional<std::string_view> classify_system_folder(std::string_view path);

}  // namespace quillvane::system
