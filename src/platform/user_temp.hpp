#pragma once
// Files the program leaves in the user's temporary folder. They live in one
// folder of this user, $TMPDIR (else /tmp) joined with "quillvane-<uid>",
// mode 0700: made when missing, refused when it is a link, not a folder or
// another user's, so a name that others can guess in a shared /tmp is never
// theirs to prepare. Below it the path calls of files.hpp reach nothing
// through a link, so what others planted while it stood open is never
// written or read through. Any thread may call.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quillvane::platform {

// Writes `data` as the file `name` (a plain name, no '/') in that folder: a
// new file beside it, renamed over the old one, so no link is ever followed
// and a reader never sees a torn file. Gives the file's full path, or the
// system's error text.
Result<std::string> write_user_temp_file(std::string_view name, std::string_view data);

// The folder `name` (a plain name) inside that folder, made and checked the
// same way (mode 0700, this user's, not a link). Gives its full path, or why
// it cannot be used ("{path} is not a private folder of this user", or the
// system's error text).
Result<std::string> user_temp_folder(std::string_view name);

// A path below which nothing can ever be made or opened, not even by root
// (it lies under a device, not a folder): what stands for a folder that
// could not be had safely, so every write there fails as a failed write does.
std::string unusable_folder_path(std::string_view name);

}  // namespace quillvane::platform
