#pragma once
// The application handle that command bodies receive: events to the page,
// the managed state objects, and the desktop services. Shared by every
// thread; all members are safe to use from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "base/result.hpp"

namespace quillvane::platform {
class Desktop;
}

namespace quillvane::app {

// Named events with JSON payloads. The window delivers them to the page; the
// command test tool prints them. Never blocks for an answer; an error means
// the event could not be handed on.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit(std::string_view event, std::string payload_json) = 0;
};

// Managed state objects registered at start-up, one per type.
class ManagedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    items_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

struct AppHandle {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<ManagedState> state = std::make_shared<ManagedState>();
  std::shared_ptr<platform::Desktop> desktop;

  // Callers that may ignore a failure say so ((void) or a comment).
  Status emit(std::string_view event, std::string payload_json) const {
    if (!events) return err("No window is open to receive the event " + std::string(event));
    return events->emit(event, std::move(payload_json));
  }
};

}  // namespace quillvane::app
