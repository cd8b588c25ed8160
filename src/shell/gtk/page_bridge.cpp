#include "shell/gtk/page_bridge.hpp"

#include <charconv>
#include <map>
#include <stdexcept>
#include <string_view>

#include "app/logging.hpp"
#include "base/text.hpp"
#include "platform/descriptor.hpp"
#include "shell/app.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_extension.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/message_lane.hpp"

namespace quillvane::shell {
namespace {
constexpr const char* kHandlerName = "quillvane";
}  // namespace

// The route of large replies through the web-process extension: open once
// the extension has said it is there, closed when the web process goes.
// Main thread only.
struct BulkRoute {
  WebKitWebView* view = nullptr;
  bool ready = false;
  guint64 next = 1;
  // Large messages of the page that came through the extension, mapped, by
  // token, until the page's message naming them comes (right after).
  std::map<guint64, MessageText> arrived;

  // Keeps the text of one that came; a file that could still change under
  // its reader, or one cut short, is refused.
  void take(guint64 token, GUnixFDList* fds) {
    gint count = 0;
    const gint* held = fds ? g_unix_fd_list_peek_fds(fds, &count) : nullptr;
    if (count != 1 || !platform::is_sealed_memory_file(held[0])) {
      app::write_log("a large message of the page came unsealed; it is refused");
      return;
    }
    g_autoptr(GError) error = nullptr;
    GMappedFile* mapped = g_mapped_file_new_from_fd(held[0], FALSE, &error);
    if (!mapped) {
      app::write_log(std::string("a large message of the page could not be read: ") + (error ? error->message : ""));
      return;
    }
    auto unref = [](const void* m) { g_mapped_file_unref(static_cast<GMappedFile*>(const_cast<void*>(m))); };
    std::shared_ptr<const void> owner(mapped, unref);
    const char* text = g_mapped_file_get_contents(mapped);
    const size_t size = g_mapped_file_get_length(mapped);
    // The extension writes a NUL after the text.
    if (!text || size == 0 || text[size - 1] != '\0') {
      app::write_log("a large message of the page was cut short; it is refused");
      return;
    }
    arrived[token] = {std::string_view(text, size - 1), std::move(owner)};
  }

  // The text a page's message `{"bulk":N}` names; none for any other message.
  std::optional<MessageText> named_by(std::string_view message) {
    constexpr std::string_view head = R"({"bulk":)";
    if (message.size() > 40 || !message.starts_with(head) || !message.ends_with('}')) return std::nullopt;
    guint64 token = 0;
    const char* end = message.data() + message.size() - 1;
    const auto [at, ec] = std::from_chars(message.data() + head.size(), end, token);
    if (ec != std::errc() || at != end) return std::nullopt;
    const auto it = arrived.find(token);
    if (it == arrived.end()) return MessageText{};  // gone: an empty text, refused as any bad message
    MessageText text = std::move(it->second);
    arrived.erase(it);
    return text;
  }

  // Hands `text` to the page beside the message's reply; the token the
  // reply then carries, or nothing when the route cannot take it.
  std::optional<guint64> send(const std::string& text) {
    if (!ready || !view || text.size() < kBulkMinBytes) return std::nullopt;
    auto file = platform::sealed_memory_file("quillvane-reply", text);
    if (!file) {
      app::write_log("a large reply goes the usual way: " + file.error());
      return std::nullopt;
    }
    const int fd = file->release();
    g_autoptr(GUnixFDList) fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    const guint64 token = next++;
    // Floating: the view takes the message.
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(kBulkReplyMessage, g_variant_new("(t)", token), fds);
    webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);
    return token;
  }
};

// Messages on the page's channels. The view is set and cleared on the main
// thread, where every message is sent.
class PageChannels {
 public:
  void attach(WebKitWebView* view) { view_ = view; }
  void send(uint64_t channel, const std::string& message_json) {
    if (!view_) return;
    // The number is ours; only the message travels as a value.
    const std::string call = "window.__QUILLVANE_INTERNALS__.__callback(" + std::to_string(channel) + ", payload);";
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(text::sanitize_utf8(message_json).c_str()));
    webkit_web_view_call_async_javascript_function(view_, call.c_str(), -1, g_variant_builder_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }

 private:
  WebKitWebView* view_ = nullptr;
};

namespace {

// A pending answer to one message of the page. The reply object belongs to
// the main thread, so its last reference is always dropped there. Its value
// is made in the context the message came in: a value of another
// JavaScriptCore context (a VM of our own) made WebKit free memory that
// its allocator did not hand out, under big replies (a panic in the UI
// process).
class ReplySlot {
 public:
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* jsc, std::shared_ptr<BulkRoute> bulk)
      : reply_(webkit_script_message_reply_ref(reply)), jsc_(JSC_CONTEXT(g_object_ref(jsc))), bulk_(std::move(bulk)) {}
  ~ReplySlot() {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* jsc = jsc_;
    auto release = [reply, jsc] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(jsc);
    };
    post_to_main(release);
  }
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  // A reply can be tens of megabytes (a folder of 100,000 files): its text
  // goes over as it came from the command, checked in place and handed over
  // as bytes of a known length, which JavaScriptCore turns into a string
  // several times faster than a C string. Every copy of such a text into
  // fresh memory costs a good part of the reply's time, so there is no
  // envelope around it: a failure goes back as the promise's rejection.
  void send(app::Reply r) {
    if (!r.ok) {
      webkit_script_message_reply_return_error_message(reply_, text::sanitize_utf8(r.body).c_str());
      return;
    }
    auto text = std::make_unique<std::string>(r.body.empty() ? std::string("null") : std::move(r.body));
    if (!text::is_valid_utf8(*text)) *text = text::sanitize_utf8(*text);
    // A large reply goes through the extension; the reply names it by number
    // (the usual reply is always a text).
    if (auto token = bulk_->send(*text)) {
      g_autoptr(JSCValue) number = jsc_value_new_number(jsc_, static_cast<double>(*token));
      webkit_script_message_reply_return_value(reply_, number);
      return;
    }
    std::string* owned = text.release();
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(jsc_, bytes);
    webkit_script_message_reply_return_value(reply_, value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* jsc_;
  std::shared_ptr<BulkRoute> bulk_;
};

// The one thread that reads large page messages. Always the same one, so
// that each message's parse reuses the memory the one before it freed
// (a fresh thread would take another malloc arena, and both stay resident).
void run_on_reader(MessageLane::Task task) {
  static GThreadPool* reader = [] {
    g_autoptr(GError) error = nullptr;
    GThreadPool* pool = g_thread_pool_new(
        [](gpointer data, gpointer) {
          std::unique_ptr<MessageLane::Task> job(static_cast<MessageLane::Task*>(data));
          app::guarded(*job);
        },
        nullptr, 1, TRUE, &error);
    if (error) app::write_log(std::string("the page's reader thread could not start: ") + error->message);
    return pool;
  }();
  if (!reader) throw std::runtime_error("no reader thread");
  auto job = std::make_unique<MessageLane::Task>(std::move(task));
  if (!g_thread_pool_push(reader, job.get(), nullptr)) throw std::runtime_error("no reader thread");
  job.release();
}

}  // namespace

PageBridge::PageBridge(app::PageMessageReader reader, std::string window, Invoke invoke)
    : window_(std::move(window)),
      invoke_(std::move(invoke)),
      lane_(std::make_shared<MessageLane>(post_to_main, run_on_reader, std::move(reader))),
      bulk_(std::make_shared<BulkRoute>()),
      channels_(std::make_shared<PageChannels>()) {}

PageBridge::~PageBridge() { detach(); }

void PageBridge::connect(WebKitUserContentManager* content) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  g_signal_connect(content, "script-message-with-reply-received::quillvane", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
}

void PageBridge::connect(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_view_message), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  view_ = view;
  channels_->attach(view);
  bulk_->view = view;
}

void PageBridge::detach() {
  view_ = nullptr;
  channels_->attach(nullptr);
  bulk_->view = nullptr;
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value), self->bulk_);
  if (!jsc_value_is_string(value)) {
    slot->send(app::Reply::error("invalid message to the shell"));
    return TRUE;
  }
  // The text is read where the lane reads it; only its copy out of
  // JavaScriptCore happens here.
  gsize size = 0;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  auto unref = [](const void* b) { g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b))); };
  MessageText message{std::string_view(text ? text : "", size), std::shared_ptr<const void>(bytes, unref)};
  // A large one came through the extension; this one only names it.
  if (auto large = self->bulk_->named_by(message.text)) message = std::move(*large);
  const bool local = self->view_ && is_app_uri(webkit_web_view_get_uri(self->view_));
  self->lane_->push(std::move(message), [self, slot, local](std::optional<app::PageMessage> read) {
    if (!read) {
      slot->send(app::Reply::error("invalid message to the shell"));
      return;
    }
    app::Invocation inv;
    inv.command = std::move(read->command);
    inv.args = std::move(read->args);
    inv.prepared = std::move(read->prepared);
    inv.window = self->window_;
    inv.resolve = [slot](app::Reply r) {
      post_to_main([slot, r = std::move(r)]() mutable { slot->send(std::move(r)); });
    };
    self->invoke_(std::move(inv), local);
  });
  return TRUE;
}

// The extension's large messages of the page, and its word that large
// replies can go through it.
gboolean PageBridge::on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  GVariant* params = webkit_user_message_get_parameters(message);
  auto* self = static_cast<PageBridge*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), kBulkMessageMessage) == 0) {
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
      guint64 token = 0;
      g_variant_get(params, "(t)", &token);
      self->bulk_->take(token, webkit_user_message_get_fd_list(message));
    }
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kBulkReadyMessage) != 0) return FALSE;
  self->bulk_->ready =
      params && g_variant_is_of_type(params, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(params) == kBulkProtocol;
  return TRUE;
}

void PageBridge::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  self->bulk_->ready = false;
  self->bulk_->arrived.clear();
}

void PageBridge::deliver(const std::string& event, const std::string& payload_json, const std::vector<Delivery>& to) {
  if (!view_) return;
  if (gathered_) {
    append_delivery_json(*gathered_, event, payload_json, to);
    return;
  }
  // Events held back were sent before this.
  if (before_delivery_) before_delivery_();
  std::string list;
  append_delivery_json(list, event, payload_json, to);
  send_deliveries(std::move(list));
}

void PageBridge::gather(const std::function<void()>& body) {
  gathered_.emplace();
  app::guarded(body);
  std::string list = std::move(*gathered_);
  gathered_.reset();
  if (list.empty()) return;
  send_deliveries(std::move(list));
}

void PageBridge::send_deliveries(std::string list) {
  if (!view_) return;
  list.push_back(']');
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(text::sanitize_utf8(list).c_str()));
  webkit_web_view_call_async_javascript_function(view_, "window.__QUILLVANE_INTERNALS__.__deliverAll(batch);", -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

ChannelSender PageBridge::channel_sender() const {
  return [channels = channels_](uint64_t channel, std::string message_json) {
    post_to_main([channels, channel, message = std::move(message_json)] { channels->send(channel, message); });
  };
}

}  // namespace quillvane::shell
