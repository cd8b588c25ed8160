#pragma once
// Work handed to the GTK main thread from anywhere: WebKit, JavaScriptCore
// and GTK may only be touched there.
#include <cstdint>
#include <functional>

namespace quillvane::shell {

// Runs `task` on the thread that runs the default main loop: at once when
// called there while it iterates, else queued to it. Queued tasks run in
// the order of their numbers: the number returned, counting every task
// queued so far from any thread; 0 for one run at once.
uint64_t post_to_main(std::function<void()> task);
// The number of the last task queued so far (0 before the first).
uint64_t last_post_to_main();

}  // namespace quillvane::shell
