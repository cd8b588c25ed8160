// Loaded by WebKit into the web process beside the page: large replies reach
// the page through here instead of the script message's reply. The window
// hands over a sealed file in memory holding the reply's JSON text; it is
// mapped and parsed here straight into the page's values. Through the
// script message reply the same text is made a string in the window's
// process, serialised, copied to this process and copied again before the
// page can parse it: for a reply of 30 MiB those copies took most of a
// second. The window still answers the page's message, with a number that
// names the value handed over here.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "shell/gtk/page_extension.hpp"

namespace {

using namespace quillvane::shell;

// The page's own script world. WebKit marks the main-frame accessor as on
// its way out (for frames in other processes); the page has a single frame.
JSCContext* page_context(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return frame ? webkit_frame_get_js_context(frame) : nullptr;
}

// Hands the page the value (or the failure's text) for `token`.
void hand_over(JSCContext* js, double token, JSCValue* value, const char* error) {
  JSCValue* internals = jsc_context_get_value(js, "__QUILLVANE_INTERNALS__");
  if (jsc_value_is_object(internals)) {
    JSCValue* none = value ? nullptr : jsc_value_new_undefined(js);
    JSCValue* done = error ? jsc_value_object_invoke_method(internals, "__bulk", G_TYPE_DOUBLE, token, JSC_TYPE_VALUE,
                                                           none, G_TYPE_STRING, error, G_TYPE_NONE)
                           : jsc_value_object_invoke_method(internals, "__bulk", G_TYPE_DOUBLE, token, JSC_TYPE_VALUE,
                                                           value, G_TYPE_NONE);
    if (done) g_object_unref(done);
    if (none) g_object_unref(none);
    jsc_context_clear_exception(js);
  }
  g_object_unref(internals);
}

// Maps the file and parses its text in `js`; the value, or the failure's text.
void parse_into(JSCContext* js, double token, GUnixFDList* fds) {
  gint count = 0;
  const gint* held = fds ? g_unix_fd_list_peek_fds(fds, &count) : nullptr;
  if (count != 1) return hand_over(js, token, nullptr, "the reply did not arrive");
  GError* error = nullptr;
  GMappedFile* mapped = g_mapped_file_new_from_fd(held[0], FALSE, &error);
  if (!mapped) {
    hand_over(js, token, nullptr, error ? error->message : "the reply could not be read");
    g_clear_error(&error);
    return;
  }
  const char* text = g_mapped_file_get_contents(mapped);
  const gsize size = g_mapped_file_get_length(mapped);
  // The window writes a NUL after the text and seals the file.
  if (!text || size == 0 || text[size - 1] != '\0') {
    hand_over(js, token, nullptr, "the reply was cut short");
  } else {
    JSCValue* value = jsc_value_new_from_json(js, text);
    JSCException* thrown = jsc_context_get_exception(js);
    if (value && !thrown)
      hand_over(js, token, value, nullptr);
    else
      hand_over(js, token, nullptr, thrown ? jsc_exception_get_message(thrown) : "the reply is not JSON");
    jsc_context_clear_exception(js);
    if (value) g_object_unref(value);
  }
  g_mapped_file_unref(mapped);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kBulkReplyMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) return TRUE;
  guint64 token = 0;
  g_variant_get(params, "(t)", &token);
  JSCContext* js = page_context(page);
  if (!js) return TRUE;
  parse_into(js, static_cast<double>(token), webkit_user_message_get_fd_list(message));
  g_object_unref(js);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  // The window uses this route only once it knows the route is here.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kBulkReadyMessage, g_variant_new_uint32(kBulkProtocol)), nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
