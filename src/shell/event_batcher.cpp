/*
 * Collects events from other threads into numbered batches, each tied to one main-thread task, and
 * passes them to the page in number order. That task calls due, which delivers or holds the batch
 * until the timer or the next task.
 */
#include "shell/event_batcher.hpp"

#include <cstdint>

namespace quillvane::shell {

void EventBatcher::attach(Output out) {
  out_ = std::move(out);
  if (out_.emit) {
    // The weak pointer keeps the hook from prolonging the batcher's life, but works only if a
    // shared_ptr owns it.
    loop_.before_task([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->hand_over_held();
    });
  } else {
    loop_.before_task(nullptr);
  }
}

void EventBatcher::hand_over_held() {
  if (held_through_ != 0) deliver_through(held_through_);
}

Status EventBatcher::emit(std::string_view event, std::string payload_json) {
  if (loop_.on_main()) {
    deliver_through(UINT64_MAX);  // those posted before go first
    if (out_.emit) out_.emit(std::string(event), payload_json);
    return {};
  }
  std::lock_guard lock(mutex_);
  // A newer task number means something was queued in between, and joining would move this event
  // ahead of it.
  if (!batches_.empty() && batches_.back().post == loop_.last_post()) {
    batches_.back().events.push_back({std::string(event), std::move(payload_json)});
    return {};
  }
  const uint64_t id = next_batch_++;
  batches_.push_back({id, 0, {}});
  batches_.back().events.push_back({std::string(event), std::move(payload_json)});
  // Posted under the lock, so batch and task order agree and post is set before another thread
  // compares it.
  batches_.back().post = loop_.post([weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->due(id);
  });
  return {};
}

void EventBatcher::due(uint64_t id) {
  const int64_t now = loop_.now_us();
  if (now - last_delivery_ >= kFrameUs) {
    deliver_through(id);
    return;
  }
  held_through_ = id;
  if (timer_set_) return;
  timer_set_ = true;
  // Rounds up to whole milliseconds: with 10,500 us left, 11,499 / 1000 gives 11.
  const auto wait_ms = static_cast<uint32_t>((last_delivery_ + kFrameUs - now + 999) / 1000);
  loop_.after(wait_ms, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->timer_set_ = false;
      self->hand_over_held();
    }
  });
}

void EventBatcher::deliver_through(uint64_t id) {
  if (id >= held_through_) held_through_ = 0;
  std::deque<Batch> ready;
  {
    // The lock covers only the move, so the page calls below do not block emitting threads.
    std::lock_guard lock(mutex_);
    while (!batches_.empty() && batches_.front().id <= id) {
      ready.push_back(std::move(batches_.front()));
      batches_.pop_front();
    }
  }
  if (!out_.emit || ready.empty()) return;
  // Nothing reached the page between these batches: they go in one call.
  out_.gather([&] {
    for (Batch& batch : ready)
      for (Event& e : batch.events) out_.emit(e.name, e.payload);
  });
  last_delivery_ = loop_.now_us();
}

}  // namespace quillvane::shell
