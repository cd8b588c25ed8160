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

// Local time as "%Y-%m-%d %H:%M:%S.mmm" (milliseconds truncated).
std::string local_timestamp();
int64_t unix_millis_now();

// The system's text for an errno value, as "Permission denied (os error 13)".
std::string os_error_text(int code);

}  // namespace quillvane::platform
