#pragma once
// Small file-system calls used above the platform layer.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace quillvane::platform {

std::optional<std::string> env(const char* name);

// Creates the folder and its missing parents; the last one gets `mode`.
// Returns false on failure (errno kept).
bool make_dirs(const std::string& path, unsigned mode = 0700);

// Opens with O_APPEND|O_CREAT, writes `data` in one write(), closes.
bool append_whole(const std::string& path, std::string_view data);

bool exists(const std::string& path);

// Sets the permission bits of an existing folder (a link to it is followed).
// Returns the system's error text on failure.
std::optional<std::string> set_folder_mode(const std::string& path, unsigned mode);

// Local time as "%Y-%m-%d %H:%M:%S.mmm" (milliseconds truncated).
std::string local_timestamp();
int64_t unix_millis_now();

// The system's text for an errno value, as "Permission denied (os error 13)".
std::string os_error_text(int code);

}  // namespace quillvane::platform

namespace quillvane::platform {

// Writes a whole file by creating a new file beside it (O_EXCL|O_NOFOLLOW,
// `mode`), syncing it and renaming it over the old one, so a crash or a full
// disk never leaves a torn file. Returns the system's error text on failure.
std::optional<std::string> write_file_atomic(const std::string& path, std::string_view data, unsigned mode = 0644);

// Creates or truncates the file and writes all of `data`. With
// `follow_links` false a final symbolic link is refused (ELOOP).
std::optional<std::string> write_file_whole(const std::string& path, std::string_view data, bool follow_links,
                                            unsigned mode = 0644);

// Reads a whole regular file (not following a final link).
// ENOENT is reported through `missing`.
std::optional<std::string> read_file_whole(const std::string& path, std::string& out, bool* missing = nullptr);

uint64_t physical_memory_bytes();

}  // namespace quillvane::platform
