#pragma once
// The user's freedesktop trash, through GIO. No dialog is ever shown.
// Any thread may call.
#include <optional>
#include <string>

namespace quillvane::platform {

struct TrashFailure {
  int code = 0;  // GIO's error code (GIOErrorEnum)
};

// Moves the entry at the real path to the trash; a link is moved, never its
// target. A file system without a trash fails; nothing is ever deleted instead.
std::optional<TrashFailure> move_to_trash(const std::string& real_path);

// GIO's error code for an errno value, so failures found before GIO is
// asked read the same as GIO's own.
int trash_code_for_errno(int errno_value);

}  // namespace quillvane::platform
