// Loaded by WebKit into the web process beside the page: large replies reach
// the page through here instead of the script message's reply, and large
// messages of the page (a mirror of the deletion queue is megabytes) leave
// through here instead of the script message: posting one there cost the
// page's thread several frames, copying it into WebKit's own forms. The window
// hands over a sealed file in memory holding the reply's JSON text; it is
// mapped and parsed here straight into the page's values. Through the
// script message reply the same text is made a string in the window's
// process, serialised, copied to this process and copied again before the
// page can parse it: for a reply of 30 MiB those copies took most of a
// second. The window still answers the page's message, with a number that
// names the value handed over here.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/descriptor.hpp"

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

// The page's pieces of text (texts, or UTF-8 bytes in a Uint8Array) joined
// into a sealed file in memory, sent to the window under the next token; the
// token, or -1 when they could not be.
double send_large(JSCValue* parts, gpointer data) {
  static guint64 next = 1;
  auto* page = static_cast<WebKitWebPage*>(data);
  if (!jsc_value_is_array(parts)) return -1;
  JSCValue* length = jsc_value_object_get_property(parts, "length");
  const gint32 count = jsc_value_to_int32(length);
  g_object_unref(length);
  // Held until the file is written: the bytes of a Uint8Array are its own,
  // a text's are made here.
  std::vector<JSCValue*> held;
  std::vector<GBytes*> texts;
  std::vector<std::string_view> pieces;
  bool ok = true;
  for (gint32 i = 0; ok && i < count; ++i) {
    JSCValue* part = jsc_value_object_get_property_at_index(parts, static_cast<guint>(i));
    held.push_back(part);
    if (jsc_value_is_typed_array(part) && jsc_value_typed_array_get_type(part) == JSC_TYPED_ARRAY_UINT8) {
      // UTF-8 already: written as it stands, where a text is converted first.
      gsize size = 0;
      const auto* bytes = static_cast<const char*>(jsc_value_typed_array_get_data(part, &size));
      pieces.emplace_back(size > 0 ? bytes : "", size);
    } else if (jsc_value_is_string(part)) {
      GBytes* bytes = jsc_value_to_string_as_bytes(part);
      texts.push_back(bytes);
      gsize size = 0;
      const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      pieces.emplace_back(size > 0 ? text : "", size);
    } else {
      ok = false;
    }
  }
  double token = -1;
  if (ok) {
    if (auto file = quillvane::platform::sealed_memory_file("quillvane-message", pieces)) {
      const int fd = file->release();
      GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
      const guint64 sent = next++;
      webkit_web_page_send_message_to_view(
          page, webkit_user_message_new_with_fd_list(kBulkMessageMessage, g_variant_new("(t)", sent), fds), nullptr,
          nullptr, nullptr);
      g_object_unref(fds);
      token = static_cast<double>(sent);
    }
  }
  for (GBytes* bytes : texts) g_bytes_unref(bytes);
  for (JSCValue* part : held) g_object_unref(part);
  return token;
}

// Puts the route's function on the page's window before its scripts run.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* send = jsc_value_new_function(js, kBulkSendFunction, G_CALLBACK(send_large), page, nullptr, G_TYPE_DOUBLE,
                                          1, JSC_TYPE_VALUE);
  jsc_context_set_value(js, kBulkSendFunction, send);
  g_object_unref(send);
  g_object_unref(js);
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
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
