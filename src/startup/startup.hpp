#pragma once
// Start-up of the program: logging, the work pool, the shell with its
// plugins, managed state, setup hook and command handler, the application
// configuration, and the event loop that owns the main thread from then on.
#include <string>
#include <vector>

#include "app/handle.hpp"
#include "app/invocation.hpp"
#include "base/result.hpp"

namespace quillvane::shell {
class App;
struct AppContext;
}  // namespace quillvane::shell

namespace quillvane::startup {

// The process entry: calls `run`.
int app_main(int argc, char** argv);

// Never returns: the process ends with the event loop's exit code, or with
// 101 on a fatal start-up failure. `args` are the program's arguments;
// "--automation" lets WebKit's WebDriver drive the window.
[[noreturn]] void run(std::vector<std::string> args);

// The setup hook: runs once on the main thread when the window "main" exists.
Status setup_app(shell::App& app);

// Passes one of the program's own commands to the dispatcher; an unknown one
// is answered with the dispatcher's not-found text.
void invoke_handler_entry(app::Invocation inv, const app::AppHandle& app);

// Runs on the context thread.
shell::AppContext build_context();

// The global data-parallel work pool gets 16 MiB thread stacks for the rest
// of the process. An error when it was already configured.
Status configure_work_pool();

}  // namespace quillvane::startup
