#pragma once
// The application configuration, fixed at build time: identity, the one
// window, the package record, the page's permissions, the opener's scope,
// the plugin settings and the embedded page.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/version.hpp"
#include "shell/assets.hpp"
#include "shell/permissions.hpp"

namespace quillvane::shell {

inline constexpr const char* kProductName = "Quillvane";
inline constexpr const char* kIdentifier = "com.kestu.quillvane";

// Sent with every page file: this page orders deletions and shows names
// chosen by whoever made the files, so only its own files may run or style
// it. Styles set through element style objects stay allowed.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "base-uri 'none'; form-action 'none'; object-src 'none'";

struct SemVer {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string text() const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = kProductName;
  int width = 1280;  // inner size, logical pixels
  int height = 820;
  int min_width = 960;
  int min_height = 640;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool private_storage = false;  // local storage survives restarts
};

struct WindowIcon {
  int width = 16;
  int height = 16;
  std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  nlohmann::json plugin_settings = nlohmann::json::object();
  std::shared_ptr<const AssetProvider> assets;
  WindowIcon icon;
  PackageInfo package;
  PermissionTable acl;
  UrlScope opener_scope;
  std::string content_security_policy;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The headers of one page file as the shell serves it.
HeaderList page_response_headers(const AppContext& ctx, const ServedAsset& asset);

// Parses "MAJOR.MINOR.PATCH"; throws std::invalid_argument otherwise.
SemVer parse_semver(const std::string& text);

// The plugin commands the page may run: 105 entries, all bound to "main".
std::vector<AclEntry> allowed_plugin_commands();

// Builds the whole configuration; takes ownership of the page's assets.
// Throws only on a broken build (a fixed value that does not parse).
AppContext build_app_context(PageAssets assets);

}  // namespace quillvane::shell
