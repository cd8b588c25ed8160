#include "shell/event_batcher.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace quillvane::shell {
namespace {

// The main thread run by hand: its queue of tasks, numbered as
// post_to_main numbers them, its hook, a clock that moves only when told,
// and the one timer the batcher may set.
struct ScriptedLoop {
  bool on_main = false;
  std::deque<std::function<void()>> tasks;
  uint64_t posted = 0;
  std::function<void()> before;
  int64_t now = 1'000'000'000;
  std::vector<std::function<void()>> timers;
  std::vector<std::string> trace;

  MainLoopPort port() {
    return {[this] { return on_main; },
            [this](std::function<void()> task) {
              tasks.push_back(std::move(task));
              return ++posted;
            },
            [this] { return posted; },
            [this](std::function<void()> hook) { before = std::move(hook); },
            [this] { return now; },
            [this](uint32_t ms, std::function<void()> fire) {
              trace.push_back("timer " + std::to_string(ms));
              timers.push_back(std::move(fire));
            }};
  }
  void run_next() {
    if (tasks.empty()) return;
    auto task = std::move(tasks.front());
    tasks.pop_front();
    on_main = true;
    if (before) before();
    task();
    on_main = false;
  }
  void fire() {
    auto due = std::move(timers);
    timers.clear();
    on_main = true;
    for (auto& f : due) f();
    on_main = false;
  }
};

struct Case {
  const char* name;
  // Steps, one a word: "off:X" emits X from a worker, "main:X" on the main
  // thread, "task" queues some other task, "run" runs the next task, "+N"
  // moves the clock N microseconds, "fire" fires the timer, "detach".
  const char* script;
  // What reached the page: "[a b]" one call with a and b, "emit c" one
  // event on its own, "task" the other task, "timer N" a timer of N ms.
  const char* trace;
};

const Case kCases[] = {
    {"events posted back to back reach the page in one call", "off:a off:b off:c run run", "[a b c]"},
    {"an event after another task starts a batch of its own, held for the frame",
     "off:a task off:b run run run +16000 fire", "[a] task timer 16 [b]"},
    {"a batch due within a frame of the last is held and takes in what follows",
     "off:a run +5000 off:b run off:c off:d +11000 fire", "[a] timer 11 [b c d]"},
    {"the held time is rounded up to a whole millisecond", "off:a run +4500 off:b run", "[a] timer 12"},
    {"a batch due a whole frame after the last goes at once", "off:a run +16000 off:b run", "[a] [b]"},
    {"the next task hands a held batch over before it runs", "off:a run off:b run task run fire",
     "[a] timer 16 [b] task"},
    {"only one timer stands for the held batches", "off:a run off:b run task off:c run run fire",
     "[a] timer 16 [b] task [c]"},
    {"an event of the main thread goes after those queued before it", "off:a off:b main:c", "[a b] emit c"},
    {"an event of the main thread goes after a held batch", "off:a run off:b run main:c fire",
     "[a] timer 16 [b] emit c"},
    {"detached, events reach nothing", "detach off:a run main:b", ""},
};

std::string run_script(const Case& c) {
  ScriptedLoop loop;
  auto batcher = std::make_shared<EventBatcher>(loop.port());
  std::vector<std::string>* gathered = nullptr;
  std::vector<std::string> call;
  batcher->attach({[&](const std::string& event, const std::string& payload) {
                     EXPECT_EQ(payload, "{\"of\":\"" + event + "\"}");
                     if (gathered)
                       gathered->push_back(event);
                     else
                       loop.trace.push_back("emit " + event);
                   },
                   [&](const std::function<void()>& body) {
                     call.clear();
                     gathered = &call;
                     body();
                     gathered = nullptr;
                     std::string joined;
                     for (const auto& e : call) joined += (joined.empty() ? "" : " ") + e;
                     loop.trace.push_back("[" + joined + "]");
                   }});
  std::istringstream steps(c.script);
  for (std::string step; steps >> step;) {
    if (step.starts_with("off:") || step.starts_with("main:")) {
      const std::string event = step.substr(step.find(':') + 1);
      loop.on_main = step.starts_with("main:");
      EXPECT_TRUE(batcher->emit(event, "{\"of\":\"" + event + "\"}"));
      loop.on_main = false;
    } else if (step == "task") {
      loop.tasks.push_back([&loop] { loop.trace.push_back("task"); });
      ++loop.posted;
    } else if (step == "run") {
      loop.run_next();
    } else if (step.starts_with("+")) {
      loop.now += std::stoll(step.substr(1));
    } else if (step == "fire") {
      loop.fire();
    } else if (step == "detach") {
      batcher->attach({});
      EXPECT_FALSE(loop.before) << "the hook stays after detaching";
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
  }
  std::string out;
  for (const auto& t : loop.trace) out += (out.empty() ? "" : " ") + t;
  return out;
}

TEST(EventBatcher, DeliversEveryEventInOrderAFrameAtATime) {
  for (const Case& c : kCases) EXPECT_EQ(run_script(c), c.trace) << c.name << "\n  script: " << c.script;
}

}  // namespace
}  // namespace quillvane::shell
