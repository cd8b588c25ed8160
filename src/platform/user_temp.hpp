#pragma once
// Files the program leaves in the user's temporary folder. They live in one
// folder of this user, $TMPDIR (else /tmp) joined with "quillvane-<uid>",
// mode 0700: made when missing, refused when it is a link, not a folder or
// another user's, so a name that others can guess in a shared /tmp is never
// theirs to prepare. Any thread may call.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quillvane::platform {

// Writes `data` as the file `name` (a plain name, no '/') in that folder: a
// new file beside it, renamed over the old one, so no link is ever followed
// and a reader never sees a torn file. Gives the file's full path, or the
// system's error text.
Result<std::string> write_user_temp_file(std::string_view name, std::string_view data);

}  // namespace quillvane::platform
