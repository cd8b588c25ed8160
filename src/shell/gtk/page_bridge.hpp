#pragma once
// The bridge between the page and the back end: the page's messages (large
// ones through the web-process extension) and the answers to them, the
// events delivered to its listeners, and the messages on its channels.
// Main thread only, except where said.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/invocation.hpp"
#include "shell/core.hpp"

namespace quillvane::shell {

struct BulkRoute;
class MessageLane;
class PageChannels;

class PageBridge {
 public:
  // Runs one message of the page; `local`: it came from the program's own page.
  using Invoke = std::function<void(app::Invocation inv, bool local)>;

  // `window` names the window in every invocation.
  PageBridge(app::PageMessageReader reader, std::string window, Invoke invoke);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Puts the bridge's script into the page and takes the page's messages.
  void connect(WebKitUserContentManager* content);
  // The view the page runs in, until `detach`.
  void connect(WebKitWebView* view);
  void detach();

  // Runs the page's callbacks for one event; inside `gather`, the deliveries
  // go to the page in one call when the body is done.
  void deliver(const std::string& event, const std::string& payload_json, const std::vector<Delivery>& to);
  void gather(const std::function<void()>& body);
  // Runs before each delivery outside `gather`: events held back go first.
  void before_delivery(std::function<void()> hook) { before_delivery_ = std::move(hook); }

  // Callable from any thread.
  ChannelSender channel_sender() const;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  static gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
  void send_deliveries(std::string list);

  std::string window_;
  Invoke invoke_;
  std::shared_ptr<MessageLane> lane_;
  std::shared_ptr<BulkRoute> bulk_;
  std::shared_ptr<PageChannels> channels_;
  std::function<void()> before_delivery_;
  WebKitWebView* view_ = nullptr;
  // While set, the deliveries gathered so far, a JSON list not yet closed.
  std::optional<std::string> gathered_;
};

}  // namespace quillvane::shell
