/*
 * Assembles the application's context from build-time constants and the embedded page: identity
 * and version, one window, updater settings, assets, command permissions, opener patterns, icon
 * and content security policy. The permissions start as a table of plugin groups, which is
 * flattened into one entry per command for the window "main". The version text passes through the
 * updater's own parser, so package and updater read it alike. Separately, the headers for a served
 * page file are made from the finished context and the asset's MIME type.
 */
#include "shell/config.hpp"

#include <stdexcept>
#include <utility>

#include "shell/update_settings.hpp"
#include "shell/window_icon.hpp"
#include "updater/manifest.hpp"

namespace quillvane::shell {
namespace {

struct PluginCommands {
  const char* plugin;
  std::vector<const char*> commands;
};

// What the capability "main-window-access" grants: the default sets of the
// core groups, close/destroy/set_title of the window group, and the dialog,
// opener, process and updater grants.
const std::vector<PluginCommands>& granted() {
  // Built on the first call and kept for the life of the program, which is why a reference can be
  // returned. A command added here is granted to the page at the next build of the context; the
  // names must match what the page sends after "plugin:group|".
  static const std::vector<PluginCommands> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_title",
        "theme",
        "title"}},
  };
  return table;
}

}  // namespace

// Gives the three numbers only, joined by dots: 1, 4 and 0 become "1.4.0".
std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Throws std::invalid_argument when the updater's parser refuses the text, so a caller never gets
// a made-up version. Only major, minor and patch are carried over into the result.
SemVer parse_semver(const std::string& text) {
  // The updater compares versions in this one reading.
  const auto v = updater::parse_version(text);
  if (!v) throw std::invalid_argument("invalid version: " + text);
  return SemVer{static_cast<int>(v->major), static_cast<int>(v->minor), static_cast<int>(v->patch)};
}

std::vector<AclEntry> allowed_plugin_commands() {
  std::vector<AclEntry> out;
  // Each pair becomes the full name the page invokes: group "event" with command "listen" gives
  // "plugin:event|listen". Entries come out in table order, and every one is bound to the window
  // label "main", so a window with another label would need entries of its own.
  for (const auto& group : granted())
    for (const char* command : group.commands)
      out.push_back(AclEntry{"plugin:" + std::string(group.plugin) + "|" + command, "main", true});
  return out;
}

// Takes the page's assets by value and moves them into the provider, so they must not be read here
// after that step. The version is parsed on the way, and a malformed one leaves this function as
// an exception instead of a half-filled context.
AppContext build_app_context(PageAssets assets) {
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = std::string(base::kVersion);
  ctx.identifier = kIdentifier;
  ctx.windows.push_back(WindowConfig{});
  // Set by the build (QUILLVANE_UPDATE_ENDPOINT, QUILLVANE_UPDATE_PUBKEY);
  // without an endpoint the check finds no update.
  nlohmann::json endpoints = nlohmann::json::array();
  if (!kUpdateEndpoint.empty()) endpoints.push_back(std::string(kUpdateEndpoint));
  // Both keys are written whatever the build set: without an endpoint "endpoints" is an empty
  // array, not absent. The nested braces make a JSON object because each inner pair starts with a
  // text.
  ctx.plugin_settings["updater"] = {{"endpoints", std::move(endpoints)}, {"pubkey", std::string(kUpdatePubkey)}};
  // Shared and const: whoever holds the pointer keeps the provider alive, and can only call its
  // const lookups.
  ctx.assets = std::make_shared<const AssetProvider>(std::move(assets));
  ctx.package = PackageInfo{kProductName, parse_semver(std::string(base::kVersion)), kProductName,
                            std::string(base::kDescription), "quillvane"};
  ctx.acl = PermissionTable(allowed_plugin_commands());
  // Patterns for mail, telephone and web addresses; a file address matches none of them.
  ctx.opener_scope.allow = {"mailto:*", "tel:*", "http://*", "https://*"};
  ctx.icon = window_icon();
  ctx.content_security_policy = kContentSecurityPolicy;
  return ctx;
}

// The content type is copied out of the asset, so the headers do not depend on its lifetime. An
// empty policy adds no policy header at all, rather than one with an empty value.
HeaderList page_response_headers(const AppContext& ctx, const ServedAsset& asset) {
  HeaderList headers{{"Content-Type", std::string(asset.mime_type)}};
  if (!ctx.content_security_policy.empty())
    headers.emplace_back("Content-Security-Policy", ctx.content_security_policy);
  return headers;
}

}  // namespace quillvane::shell
