#pragma once
// Where the path-taking file calls of files.hpp look a path up. Inside this
// user's private temporary folder (user_temp.hpp) a link planted while the
// folder stood open to others must never take a write or a read elsewhere:
// there every folder on the way is opened from that folder, one name at a
// time and without following a link, and must be a folder of this user.
// Elsewhere a path is looked up as given.
#include <string>

#include "platform/descriptor.hpp"

namespace quillvane::platform {

struct PathPlace {
  int error = 0;                // errno; nothing else holds then
  bool private_folder = false;  // inside this user's private temporary folder
  UniqueFd folder;              // the folder holding `name`; none outside
  std::string name;             // the last name; outside, the path as given
  // The first argument of an *at() call for `name`.
  int at() const;
};

// The folder of the path's last name, folders on the way made (mode 0700)
// when `make_folders`; with `path_is_folder` the last name is opened as such
// a folder too, and `name` is ".". A folder on the way that is a link fails
// with ELOOP, one that is no folder with ENOTDIR, one of another user with
// EACCES. Outside the private folder nothing is opened.
PathPlace place_path(const std::string& path, bool make_folders, bool path_is_folder = false);

}  // namespace quillvane::platform
