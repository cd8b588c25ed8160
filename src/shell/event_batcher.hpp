#pragma once
// Events of the back end on their way to the page, gathered a frame at a
// time. The thread that talks to the page ("main"), its clock and its timer
// are handed in: the window gives the GTK main loop's, tests a scripted one.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/handle.hpp"
#include "base/result.hpp"

namespace quillvane::shell {

// What the batcher needs of the main thread.
struct MainLoopPort {
  // True when called on the main thread.
  std::function<bool()> on_main;
  // Queues a task on the main thread and answers its number; tasks run in
  // the order of their numbers, which count every task queued from anywhere.
  std::function<uint64_t(std::function<void()>)> post;
  // The number of the last task queued so far.
  std::function<uint64_t()> last_post;
  // Main thread: `hook` runs before every queued task; empty: none.
  std::function<void(std::function<void()> hook)> before_task;
  // A monotonic clock, in microseconds.
  std::function<int64_t()> now_us;
  // Main thread: runs `fire` on the main thread once, `ms` milliseconds on.
  std::function<void(uint32_t ms, std::function<void()> fire)> after;
};

// A deletion sends one event per file, tens of thousands: an event posted
// while nothing else was posted to the main thread since the last one joins
// that one's batch, which reaches the page in one call, where the last one's
// task stood. A batch whose task comes less than a frame after the page's
// last events is held for the rest of that frame and takes in the events
// that follow, so a deletion's events reach the page in one call a frame,
// not in one call for every one or two (each call costs the web process
// memory and time). The next task on the main thread, whatever it is, hands
// a held batch over first, so the page sees every event, in order, and in
// order with the replies.
//
// `emit` may be called from any thread; everything else on the main thread.
class EventBatcher final : public app::EventSink, public std::enable_shared_from_this<EventBatcher> {
 public:
  static constexpr int64_t kFrameUs = 16'000;

  // Where the events go: `emit` hands one to the page's listeners, `gather`
  // runs its body with the page's deliveries gathered into one call.
  struct Output {
    std::function<void(const std::string& event, const std::string& payload_json)> emit;
    std::function<void(const std::function<void()>& body)> gather;
  };

  explicit EventBatcher(MainLoopPort loop) : loop_(std::move(loop)) {}

  // Main thread: events go to `out` from now on; an empty `out` drops them.
  void attach(Output out);
  // Main thread: the batches held so far, before anything else.
  void hand_over_held();

  Status emit(std::string_view event, std::string payload_json) override;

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

  void due(uint64_t id);
  void deliver_through(uint64_t id);

  MainLoopPort loop_;
  Output out_;
  // Main thread only: the last batch held back (0: none), when the page last
  // got events, and whether the timer that hands the held ones over is set.
  uint64_t held_through_ = 0;
  int64_t last_delivery_ = 0;
  bool timer_set_ = false;
  std::mutex mutex_;
  std::deque<Batch> batches_;  // under mutex_
  uint64_t next_batch_ = 1;    // under mutex_
};

}  // namespace quillvane::shell
