#pragma once
// The web view's own right-click menu keeps its editing and copying entries
// but offers no navigation: a reload or a step back would drop the page's
// deletion queue and its marks of changed drives. Main thread only.
#include <webkit2/webkit2.h>

namespace quillvane::shell {

// Takes the navigating entries (and the separators they leave dangling) out
// of the menu; true when nothing is left to show.
bool strip_navigation(WebKitContextMenu* menu);

}  // namespace quillvane::shell
