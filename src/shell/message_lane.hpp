#pragma once
// The page's messages, read and handed on in the order they came. A large
// one (a mirror of the deletion queue is megabytes of JSON) is read on a
// worker, so that the window's thread can draw meanwhile; every message
// that comes while one is read waits behind it, so each still reaches its
// handler on the main thread in arrival order.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/invocation.hpp"

namespace quillvane::shell {

// Messages this long or longer are read off the main thread.
inline constexpr size_t kLargeMessageBytes = 64 * 1024;

// A message's text and whatever keeps its bytes alive.
struct MessageText {
  std::string_view text;
  std::shared_ptr<const void> owner;
};

class MessageLane : public std::enable_shared_from_this<MessageLane> {
 public:
  using Task = std::function<void()>;
  // `to_main` queues a task to the main thread, in the order queued;
  // `to_worker` runs one on another thread and may throw when none starts.
  using Runner = std::function<void(Task)>;
  // Gets the message as read (none for anything but a page message).
  using OnRead = std::function<void(std::optional<app::PageMessage>)>;

  MessageLane(Runner to_main, Runner to_worker, app::PageMessageReader reader = app::read_page_message,
              size_t large = kLargeMessageBytes);

  // Main thread only. `on_read` runs there: at once for a small message
  // when nothing waits, else later, after every message pushed before.
  void push(MessageText message, OnRead on_read);

 private:
  struct Waiting {
    MessageText message;
    OnRead on_read;
  };
  void drain();

  Runner to_main_;
  Runner to_worker_;
  app::PageMessageReader reader_;
  size_t large_;
  size_t unhanded_ = 0;  // main thread only: pushed to the worker, not handed on yet
  std::mutex mutex_;
  std::deque<Waiting> waiting_;  // under mutex_
  bool draining_ = false;        // under mutex_
};

}  // namespace quillvane::shell
