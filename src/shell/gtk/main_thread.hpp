#pragma once
// Work handed to the GTK main thread from anywhere: WebKit, JavaScriptCore
// and GTK may only be touched there.
#include <cstdint>
#include <functional>

#include "shell/event_batcher.hpp"

namespace quillvane::shell {

// Runs `task` on the thread that runs the default main loop: at once when
// called there while it iterates, else queued to it. Queued tasks run in
// the order of their numbers: the number returned, counting every task
// queued so far from any thread; 0 for one run at once.
uint64_t post_to_main(std::function<void()> task);
// The number of the last task queued so far (0 before the first).
uint64_t last_post_to_main();
// Main thread: `hook` runs before every task of post_to_main (queued or run
// at once), so that work held back for the page goes first; empty: none.
void set_before_main_task(std::function<void()> hook);
// The default main loop as the event batcher sees it: the calls above, its
// monotonic clock and its timeouts.
MainLoopPort main_loop_port();

}  // namespace quillvane::shell
