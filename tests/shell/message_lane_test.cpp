#include "shell/message_lane.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::shell {
namespace {

// The main thread's queue and the worker, both run by hand, so a test can
// send messages while earlier ones are still being read.
struct Lanes {
  std::deque<MessageLane::Task> main, worker;
  bool worker_fails = false;
  std::vector<std::string> handled;  // commands in the order they reached the main thread
  std::shared_ptr<MessageLane> lane =
      std::make_shared<MessageLane>([this](MessageLane::Task t) { main.push_back(std::move(t)); },
                                    [this](MessageLane::Task t) {
                                      if (worker_fails) throw std::runtime_error("no thread");
                                      worker.push_back(std::move(t));
                                    },
                                    app::read_page_message, 64);

  // A message naming `command`, padded to at least `size` bytes.
  void send(const std::string& command, size_t size = 0) {
    auto text = std::make_shared<std::string>(R"({"cmd":")" + command + R"(","args":{"pad":")");
    if (text->size() + 3 < size) text->append(size - text->size() - 3, 'x');
    text->append(R"("}})");
    lane->push({*text, text}, [this, command](std::optional<app::PageMessage> m) {
      handled.push_back(m ? m->command : "unreadable " + command);
    });
  }
  void run_all() {
    while (!worker.empty() || !main.empty()) {
      while (!worker.empty()) {
        auto t = std::move(worker.front());
        worker.pop_front();
        t();
      }
      while (!main.empty()) {
        auto t = std::move(main.front());
        main.pop_front();
        t();
      }
    }
  }
};

TEST(MessageLane, SmallMessagesWithNothingWaitingAreHandledAtOnce) {
  Lanes l;
  l.send("a");
  l.send("b");
  EXPECT_EQ(l.handled, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(l.worker.empty());
  EXPECT_TRUE(l.main.empty());
}

// Each case: messages (name, size); which are handled before the worker
// runs; then all, in the order sent.
TEST(MessageLane, MessagesAfterALargeOneWaitBehindItAndKeepTheirOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, size_t>> sent;
    std::vector<std::string> at_once;
  };
  const std::vector<Case> cases = {
      {"small ones after a large one", {{"big", 500}, {"s1", 0}, {"s2", 0}}, {}},
      {"small ones before it go at once", {{"s0", 0}, {"big", 500}, {"s1", 0}}, {"s0"}},
      {"two large ones and small ones between", {{"big1", 500}, {"s1", 0}, {"big2", 900}, {"s2", 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lanes l;
    std::vector<std::string> order;
    for (const auto& [name, size] : c.sent) {
      l.send(name, size);
      order.push_back(name);
    }
    EXPECT_EQ(l.handled, c.at_once);
    l.run_all();
    EXPECT_EQ(l.handled, order);
  }
}

TEST(MessageLane, AWaitingMessageHoldsBackOnesSentWhileItsReadIsOnTheWayToTheMainThread) {
  Lanes l;
  l.send("big", 500);
  // Read on the worker; its hand-over is queued to the main thread, not run.
  l.worker.front()();
  l.worker.pop_front();
  ASSERT_EQ(l.main.size(), 1u);
  l.send("small");
  EXPECT_TRUE(l.handled.empty());
  l.run_all();
  EXPECT_EQ(l.handled, (std::vector<std::string>{"big", "small"}));
  // Nothing waits any more: a small one goes at once again.
  l.send("after");
  EXPECT_EQ(l.handled.back(), "after");
}

TEST(MessageLane, WithoutAWorkerLargeMessagesAreReadInPlaceInOrder) {
  Lanes l;
  l.worker_fails = true;
  l.send("big", 500);
  l.send("small");
  l.run_all();
  EXPECT_EQ(l.handled, (std::vector<std::string>{"big", "small"}));
}

TEST(MessageLane, AnUnreadableLargeMessageIsAnsweredInItsPlace) {
  Lanes l;
  auto junk = std::make_shared<std::string>("{" + std::string(500, ' '));
  l.lane->push({*junk, junk},
               [&](std::optional<app::PageMessage> m) { l.handled.push_back(m ? "read" : "unreadable"); });
  l.send("small");
  l.run_all();
  EXPECT_EQ(l.handled, (std::vector<std::string>{"unreadable", "small"}));
}

}  // namespace
}  // namespace quillvane::shell
