#pragma once
// The page's own address: the scheme that serves the embedded page, and the
// policy that keeps the window on it. Main thread only.
#include <webkit2/webkit2.h>

#include <string>

#include "shell/config.hpp"

namespace quillvane::shell {

// True for an address of the program's own page.
bool is_app_uri(const char* uri);
// The address the window opens first: `url` of the window's configuration.
std::string page_start_uri(const std::string& url);

// Serves the page's assets to `context` through the program's scheme;
// `ctx` outlives the context.
void register_page_scheme(WebKitWebContext* context, const AppContext& ctx);
// Keeps `view` on the program's own page.
void connect_navigation_policy(WebKitWebView* view);

}  // namespace quillvane::shell
