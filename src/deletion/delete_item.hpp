#pragma once
// One item of a deletion: found from its drive's mount point component by
// component, never through a link or across a mount, then measured, moved to
// the trash or removed for good. Any thread may call; nothing is kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quillvane::deletion {

inline constexpr std::string_view kNoPathGiven = "No path given.";
inline constexpr std::string_view kWholeDrive = "Refusing to delete an entire drive.";
inline constexpr std::string_view kProtectedLocation =
    "Refusing to permanently delete a protected system location. Delete to the Recycle Bin instead, which can be "
    "undone.";
inline constexpr std::string_view kDotComponents = "Refusing a path with . or .. components.";
// A NUL would end the path early at the system call, naming another item.
inline constexpr std::string_view kNulInPath = "Invalid path: it contains a NUL character.";

// "Refusing to delete into another file system mounted at {path}."
std::string mount_inside_text(std::string_view drive_path);
// "Shell delete failed (code {})"
std::string shell_delete_failed_text(int code);
// "This name is ambiguous on disk: {path}": the scan shows several entries
// whose names are not valid UTF-8 with the same text.
std::string ambiguous_name_text(std::string_view path);

// Does any component, split at '/' or '\', read "." or ".."?
bool has_dot_component(std::string_view path);

// The logical size a deletion of the path frees: a link or a mount counts 0,
// a file its size, a folder the files below it (links and mounts inside are
// neither counted nor entered). Anything unreadable counts 0; never fails.
uint64_t measure_path_size(std::string_view path);

// Names holding U+FFFD stand for the bytes on disk that the scan showed so
// (platform::names_on_disk); several candidates fail with the ambiguity text.

// Moves the item to the trash, by descriptor. Failures: "Shell delete failed
// (code {})" with the errno, or the mount text. Never deletes the item
// permanently.
Status recycle_path(std::string_view path);

// Removes the item for good: a link or a file as a single entry, a folder
// with everything below it through an own descriptor walk that never follows
// a link and never enters another mount (such a mount fails the item before
// anything is removed). Failures read as the system's error text.
Status remove_path_permanently(std::string_view path);

}  // namespace quillvane::deletion
