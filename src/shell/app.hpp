#pragma once
// The desktop web-view shell: a builder that collects the plugins, managed
// state, the setup hook and the command handler, and the running
// application with its one window "main" on the embedded page.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "shell/config.hpp"
#include "shell/core.hpp"

namespace quillvane::shell {

class App;
using SetupHook = std::function<Status(App&)>;

struct LaunchOptions {
  std::vector<std::string> argv;  // the program's arguments, for a restart
  std::string program_path;       // the program's file as recorded at start; a restart starts it
  bool automation = false;        // let WebDriver drive the window
};

class Builder {
 public:
  Builder();
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    handle_.state->manage(std::move(value));
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // How the page's messages are read (app::read_page_message unless set);
  // a large one is read off the main thread.
  Builder& message_reader(app::PageMessageReader reader);
  // Opens the display; the error says why the application cannot be built.
  Result<std::unique_ptr<App>> build(AppContext context, LaunchOptions options);

 private:
  app::AppHandle handle_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
  app::PageMessageReader reader_ = app::read_page_message;
};

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const app::AppHandle& handle() const;
  template <class T>
  std::shared_ptr<T> state() const {
    return handle().state->get<T>();
  }
  // Creates the window "main", runs the setup hook, then the event loop until
  // the window is gone; answers the exit code. An error: the window could not
  // be set up, or the setup hook failed.
  Result<int> run();

 private:
  std::unique_ptr<Impl> impl_;
};

// The script the shell puts into the page before any of the page's own.
const char* bridge_script();

}  // namespace quillvane::shell
