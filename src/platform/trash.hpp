#pragma once
// The user's freedesktop trash, moved by descriptor. The item is named by
// the folder that holds it, already opened by the resolver, and its name
// there: no path text is resolved again, so a folder swapped for a link
// after the resolver's checks cannot redirect the move. No dialog is ever
// shown. Any thread may call.
#include <string>

namespace quillvane::platform {

// Moves the entry `name` of the open folder `parent` to the trash of its
// file system: the home trash ($XDG_DATA_HOME/Trash) for items on the home's
// device, else $topdir/.Trash/$uid (when $topdir/.Trash is a real folder
// with the sticky bit) or $topdir/.Trash-$uid (made 0700). A trash folder
// that is a link or not ours is never used. "info/{name}.trashinfo" is made
// first (O_EXCL; a taken name gets a number), then the item is renamed into
// "files/"; the entry is removed again when the rename fails. A link is moved,
// never its target. `real_path` is the item's path as the user knows it, for
// the entry's Path= line. Returns 0 or the errno of the step that failed
// (EXDEV: the trash is on another file system; EOPNOTSUPP: a RAM disk, which
// keeps no trash). The item is never deleted instead.
int move_to_trash(int parent, const std::string& name, const std::string& real_path);

// Tests only: lets a RAM disk (tmpfs) hold a top-folder trash, so the
// top-folder rules can be exercised on a mount a test can make.
void allow_trash_on_ram_disks_for_testing(bool allowed);

}  // namespace quillvane::platform
