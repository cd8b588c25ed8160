#pragma once
// The window-independent heart of the shell: it routes each invocation of
// the page (permission check, the shell's own plugin groups, the registered
// plugins, the program's own commands), keeps the page's event listeners and
// decides what a close request does. Runs on the GTK main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "app/invocation.hpp"
#include "base/result.hpp"
#include "shell/config.hpp"

namespace quillvane::shell {

// The event the page's window object listens to; its handler may veto.
inline constexpr std::string_view kCloseRequestedEvent = "shell://close-requested";

struct EventTarget {
  std::string kind = "Any";  // Any, AnyLabel, App, Window, Webview, WebviewWindow
  std::string label;
};

struct Delivery {
  uint64_t handler = 0;   // the page's callback
  uint64_t event_id = 0;  // the listener number
};

struct MessageDialogRequest {
  std::string message;
  std::string title;
  std::string kind = "info";  // info, warning, error
  std::string ok_label;
  std::optional<std::string> cancel_label;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  bool can_create_directories = true;
};

// Sends one message (JSON text) on a page channel, the number of a
// "__CHANNEL__:{id}" argument. Callable from any thread: the message is
// handed to the main thread and runs in the page after every message and
// answer posted before it.
using ChannelSender = std::function<void(uint64_t channel, std::string message_json)>;

// What the running window offers the core. Every call on the main thread;
// the Resolvers may answer later, still on the main thread.
class Host {
 public:
  virtual ~Host() = default;
  virtual bool has_window(std::string_view label) const = 0;
  virtual void set_title(std::string_view label, const std::string& title) = 0;
  virtual std::string title(std::string_view label) const = 0;
  virtual void destroy_window(std::string_view label) = 0;
  // Runs the page's callbacks for one event.
  virtual void deliver(const std::string& event, const std::string& payload_json, const std::vector<Delivery>& to) = 0;
  virtual void open_uri(const std::string& url, app::Resolver done) = 0;
  virtual void show_message(MessageDialogRequest request, app::Resolver done) = 0;
  virtual void show_file_dialog(FileDialogRequest request, app::Resolver done) = 0;
  virtual void exit(int code) = 0;
  virtual Status restart() = 0;
  virtual ChannelSender channel_sender() = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs one command that the permission table allowed. Returns false when
  // the plugin has no such command.
  virtual bool invoke(std::string_view command, const nlohmann::json& args, Host& host, const AppContext& ctx,
                      const app::Resolver& resolve) = 0;
};

struct UpdaterPluginOptions {
  // The program's own file as recorded at start; an update replaces it.
  std::string program_path;
  // Empty: the system's certificate store. Only tests pass an authority.
  std::string ca_file;
};

// Registered by start-up, in this order.
std::unique_ptr<Plugin> opener_plugin();
std::unique_ptr<Plugin> updater_plugin(UpdaterPluginOptions options = {});
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> dialog_plugin();

using CommandHandler = std::function<void(app::Invocation, const app::AppHandle&)>;

class ShellCore {
 public:
  ShellCore(const AppContext& ctx, Host& host, app::AppHandle handle, CommandHandler own,
            std::vector<std::unique_ptr<Plugin>> plugins);

  // `local_page`: the caller is the page served from the program's assets.
  void invoke(app::Invocation inv, bool local_page);
  void emit(const std::string& event, const std::string& payload_json, const EventTarget& target = {});
  // True when the window may close now; otherwise the page was told and
  // destroys the window itself unless its handler vetoes.
  bool close_requested(std::string_view label);
  // A new document replaced the page: its callbacks are gone.
  void page_replaced();
  size_t listener_count() const { return listeners_.size(); }

 private:
  struct Listener {
    uint64_t id;
    std::string event;
    EventTarget target;
    uint64_t handler;
  };

  void invoke_plugin(std::string_view plugin, std::string_view command, const app::Invocation& inv);
  bool invoke_app(std::string_view command, const app::Resolver& resolve);
  bool invoke_event(std::string_view command, const nlohmann::json& args, const app::Resolver& resolve);
  bool invoke_window(std::string_view command, const nlohmann::json& args, const app::Resolver& resolve);

  const AppContext& ctx_;
  Host& host_;
  app::AppHandle handle_;
  CommandHandler own_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<Listener> listeners_;
  uint64_t next_listener_ = 1;
};

// Event names: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);
std::optional<EventTarget> parse_event_target(const nlohmann::json& value);
std::optional<FileDialogRequest> parse_file_dialog(const nlohmann::json& args, bool save);
std::optional<MessageDialogRequest> parse_message_dialog(const nlohmann::json& args);

// The channel number of a "__CHANNEL__:{id}" argument.
std::optional<uint64_t> parse_channel(const nlohmann::json& value);

// Starts `program` (the program's file as recorded at start) anew with the
// program's arguments (`argv[0]` is skipped) and does not wait for it.
Status restart_program(const std::string& program, const std::vector<std::string>& argv);

// The compact JSON text of a value, invalid UTF-8 replaced.
std::string json_text(const nlohmann::json& value);

// Appends one delivery, [event, payload, [[handler, listener], ...]], to the
// JSON list `list` being written ('[' before the first, ',' before the
// others); the caller closes the list. An empty payload is null.
void append_delivery_json(std::string& list, std::string_view event, std::string_view payload_json,
                          const std::vector<Delivery>& to);

}  // namespace quillvane::shell
