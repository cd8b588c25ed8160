#pragma once
// Bodies of the desktop commands. They reach the desktop only through
// the handle's Desktop (the window's real one, the test tool's recorder) and
// map the page's drive paths to real paths through the drive table; a path
// the table cannot map never reaches the system, but for the file chosen in
// the save dialog that open_in_explorer shows. Main thread (synchronous
// frame); they return as soon as the request has been handed over.
// The bodies are called through the command table (commands/table.cpp): by the page and by quillvane-invoke.
#include <memory>
#include <string>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "scanner/cache.hpp"

namespace quillvane::commands {

inline constexpr const char* kItemGoneText =
    "This item no longer exists. It may have been moved or deleted since the scan.";

// Opens the item with its default handler once it is known to exist.
Status open_file(app::AppHandle app, std::string path);

// Asks the file manager to show the item; whether it exists is not tested.
// A path outside the drive table has nothing to show and answers
// kItemGoneText, except an absolute path (one that begins with '/', as the
// save dialog answers a file the user chose), which is shown as it stands.
// Paths with a NUL or a "." or ".." component are refused either way.
Status open_in_explorer(app::AppHandle app, std::string path);

// Replaces the clipboard's contents with the text. A text that is the shown
// form (with '\') of exactly one node of its drive's cached tree is copied
// as that node's real path, the one other programs open; any other text as
// given.
Status copy_to_clipboard(app::AppHandle app, std::shared_ptr<scanner::ScannerState> state, std::string text);

}  // namespace quillvane::commands
