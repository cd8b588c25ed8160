/*
 * Answers requests for the program's scheme out of the embedded assets and decides which
 * navigations the web view may follow. Both paths rest on the same address test: a request that
 * fails it gets a not-found error, as a missing asset does, and a navigation that fails it is
 * ignored. Registration hands the context's address to the request callback, which reads the
 * assets and builds the response headers from it.
 */
#include "shell/gtk/page_scheme.hpp"

#include <libsoup/soup.h>

#include <cstring>
#include <optional>

#include "shell/assets.hpp"

namespace quillvane::shell {
namespace {

constexpr const char* kScheme = "quillvane";
constexpr const char* kOrigin = "quillvane://localhost";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& ctx = *static_cast<const AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ServedAsset> asset;
  if (is_app_uri(uri)) {
    // Assets are looked up by decoded path, so "/a%20b" asks for "/a b". A malformed escape such
    // as "%zz" makes the decoding return null, and "/" is asked for instead.
    g_autofree gchar* path = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    asset = ctx.assets->serve(path ? path : "/");
  }
  if (!asset) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const auto size = static_cast<gint64>(asset->body.size());
  // Copies the body, because WebKit may read the stream after this callback has returned and the
  // asset is gone.
  g_autoptr(GBytes) bytes = g_bytes_new(asset->body.data(), asset->body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, std::string(asset->mime_type).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page_response_headers(ctx, *asset))
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// The window only ever shows the program's own page: links, scripts, drops
// and new windows that lead elsewhere are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Refused whatever the address, the page's own included. TRUE tells WebKit that the decision is
  // already made.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!is_app_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // Not handled here, so WebKit's default decision applies, also to response decisions.
  return FALSE;
}

}  // namespace

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  const size_t n = std::strlen(kOrigin);
  return std::strncmp(uri, kOrigin, n) == 0 && (uri[n] == '\0' || uri[n] == '/');
}

std::string page_start_uri(const std::string& url) { return std::string(kOrigin) + "/" + url; }

void register_page_scheme(WebKitWebContext* context, const AppContext& ctx) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, const_cast<AppContext*>(&ctx), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

void connect_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace quillvane::shell
