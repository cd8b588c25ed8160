#pragma once
// Work handed to the GTK main thread from anywhere: WebKit, JavaScriptCore
// and GTK may only be touched there.
#include <functional>

namespace quillvane::shell {

// Runs `task` on the thread that runs the default main loop: at once when
// called there while it iterates, else queued to it.
void post_to_main(std::function<void()> task);

}  // namespace quillvane::shell
