/*
 * Opens files, shows them in a file manager, copies text and looks up handlers through GIO and the
 * session bus. Paths become file URIs before they reach GIO. An empty optional means success and a
 * string is the error text, so GLib errors are turned into strings and freed on the way. Showing
 * an item falls back to opening a folder when the bus call fails.
 */
#include <gio/gio.h>
#include <sys/stat.h>

#include <string>

#include "platform/desktop.hpp"

namespace quillvane::platform {
namespace {

// Takes ownership of the error and frees it, so the caller must not touch `e` afterwards; null
// gives the generic text.
std::string take_error(GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

std::string file_uri(const std::string& path) {
  GFile* f = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(f);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(f);
  return out;
}

std::optional<std::string> launch_default(const std::string& path) {
  GError* e = nullptr;
  if (!g_app_info_launch_default_for_uri(file_uri(path).c_str(), nullptr, &e)) return take_error(e);
  return std::nullopt;
}

class SystemDesktop : public Desktop {
 public:
  explicit SystemDesktop(std::function<std::optional<std::string>(const std::string&)> copy) : copy_(std::move(copy)) {}

  std::optional<std::string> open_default(const std::string& p) override { return launch_default(p); }

  std::optional<std::string> show_item(const std::string& p) override {
    if (ask_file_manager(p)) return std::nullopt;
    // No file manager on the bus: open the nearest folder that exists.
    std::string dir = p;
    struct stat st {};
    // Climbs one name at a time: with only /a present, /a/b/c.txt becomes /a/b, then /a, and stops
    // there. A path that is itself a folder is opened as it is.
    while (!dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      const size_t slash = dir.find_last_of('/');
      if (slash == std::string::npos) return "No folder to show";
      dir = slash == 0 ? "/" : dir.substr(0, slash);
      if (dir == "/") break;
    }
    return launch_default(dir.empty() ? "/" : dir);
  }

  std::optional<std::string> copy_text(const std::string& t) override {
    if (!copy_) return std::string("No clipboard is available");
    return copy_(t);
  }

  bool has_handler_for(const std::string& name) override {
    gboolean uncertain = FALSE;
    // Guessed from the name alone, as no file data is passed; the returned string is owned here
    // and freed below.
    char* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (!type) return false;
    bool found = false;
    // A generic type (a plain zip, octet stream) says nothing about this file kind.
    if (!uncertain && !g_content_type_is_a(type, "application/zip") &&
        !g_content_type_equals(type, "application/octet-stream")) {
      if (GAppInfo* app = g_app_info_get_default_for_type(type, FALSE)) {
        found = true;
        g_object_unref(app);
      }
    }
    g_free(type);
    return found;
  }

 private:
  static bool ask_file_manager(const std::string& p) {
    GError* e = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    if (!bus) {
      // Called for its freeing of the error; the text is dropped because the caller has a
      // fallback.
      take_error(e);
      return false;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(p).c_str());
    // The call consumes the floating parameters, which in turn consume the builder, so neither is
    // freed here. It blocks for up to 3000 ms before it counts as failed.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &e);
    g_object_unref(bus);
    if (!reply) {
      take_error(e);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }

  // May be empty, in which case copy_text reports that there is no clipboard.
  std::function<std::optional<std::string>(const std::string&)> copy_;
};

}  // namespace

std::shared_ptr<Desktop> make_system_desktop(std::function<std::optional<std::string>(const std::string&)> copy) {
  return std::make_shared<SystemDesktop>(std::move(copy));
}

}  // namespace quillvane::platform
