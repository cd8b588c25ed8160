#include "startup/startup.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/logging.hpp"
#include "commands/dispatch.hpp"
#include "commands/page_message.hpp"
#include "mcp/server/server.hpp"
#include "mcp/settings/state.hpp"
#include "page/embedded_assets.hpp"
#include "platform/process.hpp"
#include "platform/thread_stack.hpp"
#include "platform/work_pool.hpp"
#include "scanner/cache.hpp"
#include "shell/app.hpp"

namespace quillvane::startup {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

constexpr const char* kHelp =
    "usage: quillvane [--automation]\n"
    "\n"
    "Opens the Quillvane window.\n"
    "\n"
    "  --automation  let a WebDriver client (WebKitWebDriver) drive the window\n"
    "  -h, --help    print this help and exit\n"
    "\n"
    "QUILLVANE_DRIVES=\"C=/,D=/mnt/data\" replaces the drive table.\n";

[[noreturn]] void fatal(std::string_view message, app::SourceSite where = {}) {
  app::log_panic(std::string(where.file) + ":" + std::to_string(where.line), message);
  std::fprintf(stderr, "Quillvane: %.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(101);
}

}  // namespace

Status configure_work_pool() {
  static std::atomic<bool> configured{false};
  if (configured.exchange(true)) return err("the global work pool has already been initialized");
  if (!platform::configure_work_pool()) return err("its threads could not be given 16 MiB stacks");
  return {};
}

shell::AppContext build_context() { return shell::build_app_context(page::embedded_page_assets()); }

void invoke_handler_entry(app::Invocation inv, const app::AppHandle& app) {
  const std::string name = inv.command;
  const app::Resolver resolve = inv.resolve;
  if (!commands::invoke_handler(std::move(inv), app))
    resolve(app::Reply::error(commands::command_not_found_text(name)));
}

Status setup_app(shell::App& app) {
  auto mcp = app.state<mcp::McpState>();
  if (!mcp) return err("state not managed for field `state` on command `setup`: mcp::McpState");
  // Only when enabled with a key; a failed start shows in the log and the
  // status, and the application starts all the same.
  mcp::start_mcp_server(app.handle(), mcp);
  return {};
}

void run(std::vector<std::string> args) {
  // Logging, the failure handler and the banner come first, so that
  // everything after can report.
  app::init_logging();

  // The program's own file, before an update can replace it: a restart
  // starts this path, and the updater replaces the file there.
  std::string program_path;
  if (auto path = platform::program_path())
    program_path = std::move(*path);
  else
    app::write_log("The program's own file could not be found: " + path.error());

  // The work pool; a failure is only a warning.
  if (auto st = configure_work_pool(); !st) app::write_log("Failed to configure the global work pool: " + st.error());

  // The shell and its plugins, in this order.
  shell::Builder builder;
  builder.plugin(shell::opener_plugin())
      .plugin(shell::updater_plugin(shell::UpdaterPluginOptions{program_path, ""}))
      .plugin(shell::process_plugin())
      .plugin(shell::dialog_plugin());

  // The empty scanner state, and the assistant state from its settings file.
  builder.manage(std::make_shared<scanner::ScannerState>());
  builder.manage(mcp::load_mcp_state());

  builder.setup(setup_app).invoke_handler(invoke_handler_entry).message_reader(commands::read_page_message);

  // The application configuration is built on a thread of its own with an
  // 8 MiB stack, joined at once: building it (the asset table, the
  // permission table, the window icon) must not depend on how much stack
  // the process's main thread was given, which differs between systems and
  // launchers, and a failure there is caught on that thread and ends
  // start-up with a message of its own instead of unwinding through the
  // thread that is to run the event loop.
  std::optional<shell::AppContext> context;
  bool context_failed = false;
  auto started = platform::run_thread_with_stack(kContextStack, "create-context", [&] {
    try {
      context = build_context();
    } catch (...) {
      app::log_caught_exception(std::current_exception());
      context_failed = true;
    }
  });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  if (context_failed || !context) {
    std::fprintf(stderr, "Quillvane: the generated application context panicked while it was being created\n");
    std::exit(101);
  }

  // The application, and the event loop on the main thread.
  shell::LaunchOptions options;
  options.argv = args;
  options.program_path = program_path;
  for (const auto& a : args)
    if (a == "--automation") options.automation = true;
  auto app = builder.build(std::move(*context), std::move(options));
  if (!app) fatal("error while building the application: " + app.error());
  auto code = (*app)->run();
  if (!code) fatal(code.error());
  std::exit(*code);
}

int app_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
  run(std::move(args));
}

}  // namespace quillvane::startup
