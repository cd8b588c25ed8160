#include "shell/message_lane.hpp"

#include <utility>

namespace quillvane::shell {

MessageLane::MessageLane(Runner to_main, Runner to_worker, app::PageMessageReader reader, size_t large)
    : to_main_(std::move(to_main)), to_worker_(std::move(to_worker)), reader_(std::move(reader)), large_(large) {}

void MessageLane::push(MessageText message, OnRead on_read) {
  if (unhanded_ == 0 && message.text.size() < large_) {
    on_read(reader_(message.text));
    return;
  }
  ++unhanded_;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back({std::move(message), std::move(on_read)});
    start = !std::exchange(draining_, true);
  }
  if (!start) return;
  try {
    to_worker_([self = shared_from_this()] { self->drain(); });
  } catch (...) {
    drain();  // no thread: read here, still in order
  }
}

// One drain at a time, so the messages are read and handed on in order.
void MessageLane::drain() {
  for (;;) {
    Waiting next;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        draining_ = false;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    auto read = std::make_shared<std::optional<app::PageMessage>>(reader_(next.message.text));
    next.message = {};  // the text goes here, not on the main thread
    try {
      to_main_([self = shared_from_this(), read, on_read = std::move(next.on_read)] {
        --self->unhanded_;
        on_read(std::move(*read));
      });
    } catch (...) {
      // Out of memory: this message goes unanswered; the rest keep their order.
    }
  }
}

}  // namespace quillvane::shell
