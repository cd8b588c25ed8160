// The shell on GTK 3 and WebKitGTK 4.1: the window "main", its web view on
// the embedded page, the page's bridge and the desktop services of the
// plugins. Everything here runs on the GTK main thread, except the posting
// of replies and events, which hop onto it.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/data_dirs.hpp"
#include "app/logging.hpp"
#include "platform/descriptor.hpp"
#include "platform/desktop.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"
#include "shell/gtk/context_menu.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_extension.hpp"
#include "shell/gtk/save_name.hpp"
#include "shell/message_lane.hpp"

namespace quillvane::shell {
namespace {

constexpr const char* kScheme = "quillvane";
constexpr const char* kOrigin = "quillvane://localhost";
constexpr const char* kHandlerName = "quillvane";

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  const size_t n = std::strlen(kOrigin);
  return std::strncmp(uri, kOrigin, n) == 0 && (uri[n] == '\0' || uri[n] == '/');
}

std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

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
    GError* error = nullptr;
    GMappedFile* mapped = g_mapped_file_new_from_fd(held[0], FALSE, &error);
    if (!mapped) {
      app::write_log(std::string("a large message of the page could not be read: ") + (error ? error->message : ""));
      g_clear_error(&error);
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
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    const guint64 token = next++;
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kBulkReplyMessage, g_variant_new("(t)", token), fds);
    g_object_unref(fds);
    webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);
    return token;
  }
};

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
      webkit_script_message_reply_return_error_message(reply_, valid_utf8(r.body).c_str());
      return;
    }
    auto text = std::make_unique<std::string>(r.body.empty() ? std::string("null") : std::move(r.body));
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) *text = valid_utf8(*text);
    // A large reply goes through the extension; the reply names it by number
    // (the usual reply is always a text).
    if (auto token = bulk_->send(*text)) {
      JSCValue* number = jsc_value_new_number(jsc_, static_cast<double>(*token));
      webkit_script_message_reply_return_value(reply_, number);
      g_object_unref(number);
      return;
    }
    std::string* owned = text.release();
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* jsc_;
  std::shared_ptr<BulkRoute> bulk_;
};

// Events of the back end: posted to the main thread, then to the page. A
// deletion sends one per file, tens of thousands: an event posted while
// nothing else was posted to the main thread since the last one joins that
// one's batch, which reaches the page in one call, where the last one's task
// stood. A batch whose task comes less than a frame after the page's last
// events is held for the rest of that frame and takes in the events that
// follow, so a deletion's events reach the page in one call a frame, not in
// one call for every one or two (each call costs the web process memory and
// time). The next task on the main thread, whatever it is, hands a held
// batch over first, so the page sees every event, in order, and in order
// with the replies.
class PageEvents final : public app::EventSink, public std::enable_shared_from_this<PageEvents> {
 public:
  // Runs the body with the page's deliveries gathered into one call.
  using Gather = std::function<void(const std::function<void()>&)>;
  void attach(ShellCore* core, Gather gather) {  // main thread only
    core_ = core;
    gather_ = std::move(gather);
    if (core) {
      set_before_main_task([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->hand_over_held();
      });
    } else {
      set_before_main_task(nullptr);
    }
  }
  // Main thread: the batches held so far, before anything else.
  void hand_over_held() {
    if (held_through_ != 0) deliver_through(held_through_);
  }

  Status emit(std::string_view event, std::string payload_json) override {
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver_through(UINT64_MAX);  // those posted before go first
      if (core_) core_->emit(std::string(event), payload_json);
      return {};
    }
    std::lock_guard lock(mutex_);
    if (!batches_.empty() && batches_.back().post == last_post_to_main()) {
      batches_.back().events.push_back({std::string(event), std::move(payload_json)});
      return {};
    }
    const uint64_t id = next_batch_++;
    batches_.push_back({id, 0, {}});
    batches_.back().events.push_back({std::string(event), std::move(payload_json)});
    batches_.back().post = post_to_main([this, id] { due(id); });
    return {};
  }

 private:
  struct Event {
    std::string name;
    std::string payload;
  };
  struct Batch {
    uint64_t id;
    uint64_t post;  // the number of its task on the main thread
    std::vector<Event> events;
  };

  static constexpr gint64 kFrameUs = 16'000;

  // Main thread: the task of batch `id`.
  void due(uint64_t id) {
    const gint64 now = g_get_monotonic_time();
    if (now - last_delivery_ >= kFrameUs) {
      deliver_through(id);
      return;
    }
    held_through_ = id;
    if (timer_ != 0) return;
    const auto wait_ms = static_cast<guint>((last_delivery_ + kFrameUs - now + 999) / 1000);
    timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, wait_ms,
        [](gpointer data) -> gboolean {
          if (auto self = static_cast<std::weak_ptr<PageEvents>*>(data)->lock()) {
            self->timer_ = 0;
            app::guarded([&] { self->hand_over_held(); });
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<PageEvents>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<PageEvents>*>(data); });
  }

  // Main thread: delivers the batches up to `id` not delivered yet.
  void deliver_through(uint64_t id) {
    if (id >= held_through_) held_through_ = 0;
    std::deque<Batch> ready;
    {
      std::lock_guard lock(mutex_);
      while (!batches_.empty() && batches_.front().id <= id) {
        ready.push_back(std::move(batches_.front()));
        batches_.pop_front();
      }
    }
    if (!core_ || ready.empty()) return;
    // Nothing reached the page between these batches: they go in one call.
    gather_([&] {
      for (Batch& batch : ready)
        for (Event& e : batch.events) core_->emit(e.name, e.payload);
    });
    last_delivery_ = g_get_monotonic_time();
  }

  ShellCore* core_ = nullptr;
  Gather gather_;
  // Main thread only: the last batch held back (0: none), when the page last
  // got events, and the timer that hands the held ones over.
  uint64_t held_through_ = 0;
  gint64 last_delivery_ = 0;
  guint timer_ = 0;
  std::mutex mutex_;
  std::deque<Batch> batches_;  // under mutex_
  uint64_t next_batch_ = 1;    // under mutex_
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
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(valid_utf8(message_json).c_str()));
    webkit_web_view_call_async_javascript_function(view_, call.c_str(), -1, g_variant_builder_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }

 private:
  WebKitWebView* view_ = nullptr;
};

// The one thread that reads large page messages. Always the same one, so
// that each message's parse reuses the memory the one before it freed
// (a fresh thread would take another malloc arena, and both stay resident).
void run_on_reader(MessageLane::Task task) {
  static GThreadPool* reader = [] {
    GError* error = nullptr;
    GThreadPool* pool = g_thread_pool_new(
        [](gpointer data, gpointer) {
          std::unique_ptr<MessageLane::Task> job(static_cast<MessageLane::Task*>(data));
          app::guarded(*job);
        },
        nullptr, 1, TRUE, &error);
    if (error) {
      app::write_log(std::string("the page's reader thread could not start: ") + error->message);
      g_error_free(error);
    }
    return pool;
  }();
  if (!reader) throw std::runtime_error("no reader thread");
  auto job = std::make_unique<MessageLane::Task>(std::move(task));
  if (!g_thread_pool_push(reader, job.get(), nullptr)) throw std::runtime_error("no reader thread");
  job.release();
}

// The GTK clipboard belongs to the main thread: a copy from elsewhere is
// queued there. Setting text cannot fail once a display is open. The text is
// handed to the clipboard manager where one runs, so that it stays after the
// program quits.
std::optional<std::string> copy_to_gtk_clipboard(const std::string& text) {
  auto set = [text = valid_utf8(text)] {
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
  std::shared_ptr<PageEvents> events;
  std::shared_ptr<PageChannels> channels = std::make_shared<PageChannels>();
  std::shared_ptr<BulkRoute> bulk = std::make_shared<BulkRoute>();
  std::shared_ptr<MessageLane> lane;
  std::unique_ptr<ShellCore> core;
  SetupHook setup;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool view_handed_over = false;
  int exit_code = 0;
  std::optional<std::string> fatal;

  // --- Host ---
  bool has_window(std::string_view label) const override { return window && label == ctx.windows.front().label; }
  void set_title(std::string_view, const std::string& title) override {
    gtk_window_set_title(GTK_WINDOW(window), valid_utf8(title).c_str());
  }
  std::string title(std::string_view) const override {
    const char* t = gtk_window_get_title(GTK_WINDOW(window));
    return t ? t : "";
  }
  void destroy_window(std::string_view) override {
    if (window) gtk_widget_destroy(window);
  }

  // While set, deliveries gather here, a JSON list of [event, payload,
  // [[handler, id], ...]], and go to the page in one call.
  std::optional<std::string> gathered;

  void deliver(const std::string& event, const std::string& payload_json, const std::vector<Delivery>& to) override {
    if (!view) return;
    if (gathered) {
      std::string& out = *gathered;
      out.push_back(out.empty() ? '[' : ',');
      out.append("[")
          .append(json_text(event))
          .append(",")
          .append(payload_json.empty() ? "null" : payload_json)
          .append(",[");
      for (size_t i = 0; i < to.size(); ++i) {
        if (i) out.push_back(',');
        out.append("[")
            .append(std::to_string(to[i].handler))
            .append(",")
            .append(std::to_string(to[i].event_id))
            .append("]");
      }
      out.append("]]");
      return;
    }
    // Events held back were sent before this.
    if (events) events->hand_over_held();
    nlohmann::json targets = nlohmann::json::array();
    for (const auto& d : to) targets.push_back({d.handler, d.event_id});
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(valid_utf8(event).c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(valid_utf8(payload_json).c_str()));
    g_variant_builder_add(&args, "{sv}", "targets", g_variant_new_string(targets.dump().c_str()));
    webkit_web_view_call_async_javascript_function(
        view, "window.__QUILLVANE_INTERNALS__.__deliver(event, payload, targets);", -1, g_variant_builder_end(&args),
        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Runs `body`, its deliveries going to the page in one call.
  void gather(const std::function<void()>& body) {
    gathered.emplace();
    app::guarded(body);
    std::string batch = std::move(*gathered);
    gathered.reset();
    if (batch.empty() || !view) return;
    batch.push_back(']');
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(valid_utf8(batch).c_str()));
    webkit_web_view_call_async_javascript_function(view, "window.__QUILLVANE_INTERNALS__.__deliverAll(batch);", -1,
                                                   g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
  }

  void open_uri(const std::string& url, app::Resolver done) override {
    auto* heap = new app::Resolver(std::move(done));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<app::Resolver> resolve(static_cast<app::Resolver*>(data));
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) {
            (*resolve)(app::Reply::value("null"));
          } else {
            (*resolve)(app::Reply::error(error ? error->message : "could not open the address"));
            g_clear_error(&error);
          }
        },
        heap);
  }

  void show_message(MessageDialogRequest request, app::Resolver done) override {
    const GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                                : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                            : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(window ? GTK_WINDOW(window) : nullptr, GTK_DIALOG_MODAL, type,
                                               GTK_BUTTONS_NONE, "%s", valid_utf8(request.message).c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), valid_utf8(request.title).c_str());
    const std::string ok = request.ok_label.empty() ? "Ok" : request.ok_label;
    std::string cancel;
    if (request.cancel_label) {
      cancel = request.cancel_label->empty() ? "Cancel" : *request.cancel_label;
      gtk_dialog_add_button(GTK_DIALOG(dialog), valid_utf8(cancel).c_str(), GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), valid_utf8(ok).c_str(), GTK_RESPONSE_OK);
    struct Pending {
      app::Resolver done;
      std::string ok, cancel;
    };
    auto* pending = new Pending{std::move(done), ok, cancel};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          const bool cancelled = response != GTK_RESPONSE_OK && !p->cancel.empty();
          p->done(app::Reply::value(json_text(cancelled ? p->cancel : p->ok)));
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
  }

  void show_file_dialog(FileDialogRequest request, app::Resolver done) override {
    const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = request.title.empty() ? (request.save ? "Save" : "Open") : request.title;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        valid_utf8(title).c_str(), window ? GTK_WINDOW(window) : nullptr, action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, request.multiple);
    gtk_file_chooser_set_create_folders(fc, request.can_create_directories);
    // GTK asks about the name as typed; a name that gets an extension added
    // is asked about here, once it has it.
    if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    auto* pending = new FileDialog{std::move(done), request.multiple, request.save, {}, chooser};
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      std::string name = f.name;
      for (const auto& ext : f.extensions) {
        const std::string pattern = ext == "*" ? "*" : "*." + ext;
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        if (f.name.empty()) name += (name.empty() ? "" : ", ") + pattern;
      }
      gtk_file_filter_set_name(filter, valid_utf8(name).c_str());
      gtk_file_chooser_add_filter(fc, filter);
      pending->filters.emplace_back(filter, f);
    }
    if (request.default_path) {
      const std::filesystem::path p(*request.default_path);
      if (std::filesystem::is_directory(p)) {
        gtk_file_chooser_set_current_folder(fc, p.c_str());
      } else {
        if (p.has_parent_path() && p.is_absolute()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
        if (request.save && p.has_filename()) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
      }
    }
    g_signal_connect(chooser, "response", G_CALLBACK(on_file_dialog_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  // One open file dialog: its answer, and the filters it offers.
  struct FileDialog {
    app::Resolver done;
    bool multiple;
    bool save;
    std::vector<std::pair<GtkFileFilter*, FileFilter>> filters;
    GtkFileChooserNative* chooser;

    void finish(const nlohmann::json& answer) {
      done(app::Reply::value(json_text(answer)));
      g_object_unref(chooser);
      delete this;
    }
    // The filter shown when the dialog was accepted; the first one when the
    // chooser does not say.
    const FileFilter* chosen_filter() const {
      GtkFileFilter* current = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
      for (const auto& [gtk_filter, filter] : filters)
        if (gtk_filter == current) return &filter;
      return filters.empty() ? nullptr : &filters.front().second;
    }
  };

  static void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* p = static_cast<FileDialog*>(data);
    if (response != GTK_RESPONSE_ACCEPT) return p->finish(nullptr);
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json list = nlohmann::json::array();
    for (GSList* it = files; it; it = it->next) {
      list.push_back(static_cast<const char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    if (p->multiple) return p->finish(list);
    if (list.empty()) return p->finish(nullptr);
    std::string path = list.front().get<std::string>();
    if (!p->save) return p->finish(path);
    const std::string named = with_filter_extension(path, p->chosen_filter());
    std::error_code ec;
    if (named == path || !std::filesystem::exists(named, ec)) return p->finish(named);
    confirm_replace(p, named);
  }

  // The question GTK would have asked, about the name with its extension.
  // Replace answers it; otherwise the chooser comes back with that name.
  static void confirm_replace(FileDialog* p, const std::string& named) {
    const std::filesystem::path target(named);
    GtkWindow* parent = gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(p->chooser));
    GtkWidget* question = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "A file named \u201c%s\u201d already exists. Do you want to replace it?",
        valid_utf8(target.filename().string()).c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(question),
        "The file already exists in \u201c%s\u201d. Replacing it will overwrite its contents.",
        valid_utf8(target.parent_path().filename().string()).c_str());
    gtk_window_set_title(GTK_WINDOW(question), "Replace file?");
    gtk_dialog_add_button(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(question), "_Replace", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    struct Asked {
      FileDialog* dialog;
      std::string named;
    };
    g_signal_connect_data(
        question, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto* asked = static_cast<Asked*>(data);
          FileDialog* p = asked->dialog;
          const std::string named = asked->named;
          gtk_widget_destroy(GTK_WIDGET(d));  // frees `asked`
          if (response == GTK_RESPONSE_ACCEPT) return p->finish(named);
          const std::filesystem::path again(named);
          GtkFileChooser* fc = GTK_FILE_CHOOSER(p->chooser);
          gtk_file_chooser_set_current_folder(fc, again.parent_path().c_str());
          gtk_file_chooser_set_current_name(fc, again.filename().c_str());
          gtk_native_dialog_show(GTK_NATIVE_DIALOG(p->chooser));
        }),
        new Asked{p, named}, [](gpointer data, GClosure*) { delete static_cast<Asked*>(data); }, GConnectFlags(0));
    gtk_widget_show(question);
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

  ChannelSender channel_sender() override {
    return [channels = channels](uint64_t channel, std::string message_json) {
      post_to_main([channels, channel, message = std::move(message_json)] { channels->send(channel, message); });
    };
  }

  // --- the window ---
  Status create_window();
  void on_ready();
};

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ServedAsset> asset;
  if (is_app_uri(uri)) {
    gchar* path = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    asset = self->ctx.assets->serve(path ? path : "/");
    g_free(path);
  }
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(asset->body.size());
  GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, std::string(asset->mime_type).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page_response_headers(self->ctx, *asset))
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<App::Impl*>(data);
  auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value), self->bulk);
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
  if (auto large = self->bulk->named_by(message.text)) message = std::move(*large);
  const bool local = self->view && is_app_uri(webkit_web_view_get_uri(self->view));
  self->lane->push(std::move(message), [self, slot, local](std::optional<app::PageMessage> read) {
    if (!read) {
      slot->send(app::Reply::error("invalid message to the shell"));
      return;
    }
    app::Invocation inv;
    inv.command = std::move(read->command);
    inv.args = std::move(read->args);
    inv.prepared = std::move(read->prepared);
    inv.window = self->ctx.windows.front().label;
    inv.resolve = [slot](app::Reply r) {
      post_to_main([slot, r = std::move(r)]() mutable { slot->send(std::move(r)); });
    };
    self->core->invoke(std::move(inv), local);
  });
  return TRUE;
}

// The window only ever shows the program's own page: links, scripts, drops
// and new windows that lead elsewhere are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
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
  return FALSE;
}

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
  self->channels->attach(nullptr);
  self->bulk->view = nullptr;
  gtk_main_quit();
}

// The extension's word that large replies can go through it.
gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  GVariant* params = webkit_user_message_get_parameters(message);
  auto* self = static_cast<App::Impl*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), kBulkMessageMessage) == 0) {
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
      guint64 token = 0;
      g_variant_get(params, "(t)", &token);
      self->bulk->take(token, webkit_user_message_get_fd_list(message));
    }
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kBulkReadyMessage) != 0) return FALSE;
  self->bulk->ready = params && g_variant_is_of_type(params, G_VARIANT_TYPE_UINT32) &&
                      g_variant_get_uint32(params) == kBulkProtocol;
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<App::Impl*>(data)->bulk->ready = false;
  static_cast<App::Impl*>(data)->bulk->arrived.clear();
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
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->ctx.product_name.c_str());
  const SemVer& v = self->ctx.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

}  // namespace

Status App::Impl::create_window() {
  const WindowConfig& w = ctx.windows.front();

  // The page's storage lives in the per-user data folder and survives restarts.
  const std::string data_dir = (app::local_data_dir() / "webview").string();
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "Quillvane", "webview", nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir, nullptr);
  g_free(cache_dir);
  if (!data) return err("the web view's data manager could not be created");
  web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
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
  webkit_web_context_register_uri_scheme(web_context, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::quillvane", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
                                      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  if (!view) return err("the web view could not be created");
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_view_message), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  channels->attach(view);
  bulk->view = view;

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
    GBytes* bytes = g_bytes_new(ctx.icon.rgba.data(), ctx.icon.rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, ctx.icon.width, ctx.icon.height,
                                                ctx.icon.width * 4);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

  const std::string start = std::string(kOrigin) + "/" + w.url;
  webkit_web_view_load_uri(view, start.c_str());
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
  handle_.events = std::make_shared<PageEvents>();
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
  impl->events = std::static_pointer_cast<PageEvents>(handle_.events);
  impl->setup = std::move(setup_);
  impl->lane = std::make_shared<MessageLane>(post_to_main, run_on_reader, std::move(reader_));
  CommandHandler own = handler_ ? std::move(handler_) : CommandHandler([](app::Invocation inv, const app::AppHandle&) {
    inv.resolve(app::Reply::error("command " + inv.command + " not found"));
  });
  impl->core = std::make_unique<ShellCore>(impl->ctx, *impl, impl->handle, std::move(own), std::move(plugins_));
  impl->events->attach(impl->core.get(),
                       [impl = impl.get()](const std::function<void()>& body) { impl->gather(body); });
  return std::make_unique<App>(std::move(impl));
}

// --- App ---

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

App::~App() {
  if (impl_ && impl_->events) impl_->events->attach(nullptr, nullptr);
  if (impl_ && impl_->channels) impl_->channels->attach(nullptr);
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
