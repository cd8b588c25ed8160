// The shell on GTK 3 and WebKitGTK 4.1: the window "main", its web view on
// the embedded page, and the desktop services of the plugins. Everything
// here runs on the GTK main thread, except the posting of replies and
// events, which hop onto it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/data_dirs.hpp"
#include "app/logging.hpp"
#include "base/text.hpp"
#include "platform/desktop.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"
#include "shell/event_batcher.hpp"
#include "shell/gtk/context_menu.hpp"
#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/page_extension.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace quillvane::shell {
namespace {

// The GTK clipboard belongs to the main thread: a copy from elsewhere is
// queued there. Setting text cannot fail once a display is open. The text is
// handed to the clipboard manager where one runs, so that it stays after the
// program quits.
std::optional<std::string> copy_to_gtk_clipboard(const std::string& text) {
  auto set = [text = text::sanitize_utf8(text)] {
    if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
      gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
      gtk_clipboard_store(clipboard);
    }
  };
  if (g_main_context_is_owner(g_main_context_default())) {
    if (!gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) return std::string("The clipboard is not available");
    set();
  } else {
    post_to_main(std::move(set));
  }
  return std::nullopt;
}

}  // namespace

struct App::Impl final : Host {
  AppContext ctx;
  LaunchOptions options;
  app::AppHandle handle;
  std::shared_ptr<EventBatcher> events;
  std::unique_ptr<PageBridge> bridge;
  std::unique_ptr<ShellCore> core;
  SetupHook setup;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool view_handed_over = false;
  int exit_code = 0;
  std::optional<std::string> fatal;

  GtkWindow* parent() const { return window ? GTK_WINDOW(window) : nullptr; }

  // --- Host ---
  bool has_window(std::string_view label) const override { return window && label == ctx.windows.front().label; }
  void set_title(std::string_view, const std::string& title) override {
    gtk_window_set_title(GTK_WINDOW(window), text::sanitize_utf8(title).c_str());
  }
  std::string title(std::string_view) const override {
    const char* t = gtk_window_get_title(GTK_WINDOW(window));
    return t ? t : "";
  }
  void destroy_window(std::string_view) override {
    if (window) gtk_widget_destroy(window);
  }
  void deliver(const std::string& event, const std::string& payload_json, const std::vector<Delivery>& to) override {
    bridge->deliver(event, payload_json, to);
  }

  void open_uri(const std::string& url, app::Resolver done) override {
    auto* heap = new app::Resolver(std::move(done));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<app::Resolver> resolve(static_cast<app::Resolver*>(data));
          g_autoptr(GError) error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) {
            (*resolve)(app::Reply::value("null"));
          } else {
            (*resolve)(app::Reply::error(error ? error->message : "could not open the address"));
          }
        },
        heap);
  }

  void show_message(MessageDialogRequest request, app::Resolver done) override {
    show_message_dialog(parent(), std::move(request), std::move(done));
  }
  void show_file_dialog(FileDialogRequest request, app::Resolver done) override {
    shell::show_file_dialog(parent(), std::move(request), std::move(done));
  }

  void exit(int code) override {
    exit_code = code;
    gtk_main_quit();
  }

  // The file recorded at start: after an update /proc/self/exe names the
  // old, deleted file.
  Status restart() override {
    if (auto st = restart_program(options.program_path, options.argv); !st) return st;
    exit(0);
    return {};
  }

  ChannelSender channel_sender() override { return bridge->channel_sender(); }

  // --- the window ---
  Status create_window();
  void on_ready();
};

namespace {

// TRUE keeps WebKit from showing a menu that has nothing left.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return strip_navigation(menu) ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<App::Impl*>(data)->core->page_replaced();
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<App::Impl*>(data);
  return self->core->close_requested(self->ctx.windows.front().label) ? FALSE : TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<App::Impl*>(data);
  self->window = nullptr;
  self->view = nullptr;
  self->bridge->detach();
  gtk_main_quit();
}

// The session's end closes the view: the window goes with it.
void on_view_close(WebKitWebView*, gpointer data) { static_cast<App::Impl*>(data)->destroy_window("main"); }

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<App::Impl*>(data);
  if (self->view_handed_over || !self->view) return nullptr;
  self->view_handed_over = true;
  return self->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<App::Impl*>(data);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->ctx.product_name.c_str());
  const SemVer& v = self->ctx.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

}  // namespace

Status App::Impl::create_window() {
  const WindowConfig& w = ctx.windows.front();

  // The page's storage lives in the per-user data folder and survives restarts.
  const std::string data_dir = (app::local_data_dir() / "webview").string();
  g_autofree gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "Quillvane", "webview", nullptr);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir, nullptr);
  if (!data) return err("the web view's data manager could not be created");
  web_context = webkit_web_context_new_with_website_data_manager(data);
  if (!web_context) return err("the web context could not be created");

  // The extension beside the program's file, else where the install put it;
  // without it large replies go the usual way.
  if (auto self_path = platform::program_path()) {
    const auto own_folder = std::filesystem::path(*self_path).parent_path();
    for (const char* relative : {kExtensionFolder, kInstalledExtensionFolder}) {
      const auto folder = (own_folder / relative).lexically_normal();
      std::error_code ec;
      if (!std::filesystem::is_directory(folder, ec)) continue;
      webkit_web_context_set_web_extensions_directory(web_context, folder.c_str());
      break;
    }
  }
  register_page_scheme(web_context, ctx);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  bridge->connect(content);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
                                      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  if (!view) return err("the web view could not be created");
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  connect_navigation_policy(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  bridge->connect(view);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return err("the window could not be created");
  gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
  gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(GTK_WIDGET(view), w.min_width, w.min_height);
  // Installed, the icon theme has the program's icon at every size, the one
  // its launcher shows; else the configured one.
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme && gtk_icon_theme_has_icon(theme, ctx.identifier.c_str())) {
    gtk_window_set_icon_name(GTK_WINDOW(window), ctx.identifier.c_str());
  } else if (!ctx.icon.rgba.empty()) {
    g_autoptr(GBytes) bytes = g_bytes_new(ctx.icon.rgba.data(), ctx.icon.rgba.size());
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, ctx.icon.width,
                                                          ctx.icon.height, ctx.icon.width * 4);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

  webkit_web_view_load_uri(view, page_start_uri(w.url).c_str());
  gtk_widget_show_all(window);
  if (w.focus) gtk_window_present(GTK_WINDOW(window));
  return {};
}

void App::Impl::on_ready() {
  if (auto st = create_window(); !st) {
    fatal = "error while setting up the application: " + st.error();
    gtk_main_quit();
  }
}

// --- Builder ---

Builder::Builder() {
  handle_.events = std::make_shared<EventBatcher>(main_loop_port());
  handle_.desktop = platform::make_system_desktop(copy_to_gtk_clipboard);
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::message_reader(app::PageMessageReader reader) {
  reader_ = std::move(reader);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context, LaunchOptions options) {
  if (context.windows.empty() || !context.assets) return err("the configuration has no window or no page");
  // The page is drawn by the processor. GL compositing buys a flat page
  // nothing, costs the web process 100 MiB, and where the GL is software (no
  // GPU) it holds the first frame back by up to seconds; the DMA-BUF renderer
  // would bring up EGL in this process for it. A choice made in the
  // environment stays.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // The window names itself by the application id (X11's WM_CLASS, Wayland's
  // app id), which its desktop entry's name and StartupWMClass carry, so
  // launchers group it under their entry.
  // GTK's start sets the class from the name, capitalised: set it after.
  g_set_prgname(context.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display (is DISPLAY set?)");
  gdk_set_program_class(context.identifier.c_str());
  auto impl = std::make_unique<App::Impl>();
  impl->ctx = std::move(context);
  impl->options = std::move(options);
  impl->handle = handle_;
  impl->events = std::static_pointer_cast<EventBatcher>(handle_.events);
  impl->setup = std::move(setup_);
  impl->bridge = std::make_unique<PageBridge>(
      std::move(reader_), impl->ctx.windows.front().label,
      [impl = impl.get()](app::Invocation inv, bool local) { impl->core->invoke(std::move(inv), local); });
  CommandHandler own = handler_ ? std::move(handler_) : CommandHandler([](app::Invocation inv, const app::AppHandle&) {
    inv.resolve(app::Reply::error(app::command_not_found_text(inv.command)));
  });
  impl->core = std::make_unique<ShellCore>(impl->ctx, *impl, impl->handle, std::move(own), std::move(plugins_));
  impl->bridge->before_delivery([events = impl->events.get()] { events->hand_over_held(); });
  impl->events->attach(
      {[core = impl->core.get()](const std::string& event, const std::string& payload) { core->emit(event, payload); },
       [bridge = impl->bridge.get()](const std::function<void()>& body) { bridge->gather(body); }});
  return std::make_unique<App>(std::move(impl));
}

// --- App ---

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

App::~App() {
  if (impl_ && impl_->events) impl_->events->attach({});
  if (impl_ && impl_->bridge) impl_->bridge->detach();
}

const app::AppHandle& App::handle() const { return impl_->handle; }

Result<int> App::run() {
  struct Ready {
    App* app;
  };
  auto* ready = new Ready{this};
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        App* self = static_cast<Ready*>(data)->app;
        Impl& impl = *self->impl_;
        impl.on_ready();
        if (!impl.fatal && impl.setup) {
          Status st = [&]() -> Status {
            try {
              return impl.setup(*self);
            } catch (...) {
              return err(app::log_caught_exception(std::current_exception()).value_or("unknown failure"));
            }
          }();
          if (!st) {
            impl.fatal = "error while running the setup hook: " + st.error();
            gtk_main_quit();
          }
        }
        return G_SOURCE_REMOVE;
      },
      ready, [](gpointer data) { delete static_cast<Ready*>(data); });
  gtk_main();
  if (impl_->fatal) return err(*impl_->fatal);
  return impl_->exit_code;
}

}  // namespace quillvane::shell
