// The frames, the pool and the table, in process.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/logging.hpp"
#include "commands/dispatch.hpp"
#include "commands/frame.hpp"
#include "commands/pool.hpp"
#include "commands/table.hpp"
#include "mcp/settings/state.hpp"
#include "support/testing.hpp"

using nlohmann::json;
using namespace quillvane;
using namespace quillvane::commands;
using quillvane::test::IsolatedHome;
using quillvane::test::read_file;

namespace {

// An invocation whose reply lands in a future; counts its replies.
struct Pending {
  // Moved into a frame by the tests. The resolver inside it keeps its own shares of the promise
  // and the counter, so the rest of Pending stays usable afterwards.
  app::Invocation inv;
  // Shared because the resolver is stored as a copyable function and a promise cannot be copied.
  // Sharing also lets a Pending move, as when a vector of them grows, without leaving the resolver
  // a dangling pointer.
  std::shared_ptr<std::promise<app::Reply>> promise = std::make_shared<std::promise<app::Reply>>();
  std::shared_ptr<std::atomic<int>> replies = std::make_shared<std::atomic<int>>(0);
  // Must stay declared below promise: members are initialised in declaration order, and this one
  // takes its future from it.
  std::future<app::Reply> reply = promise->get_future();

  explicit Pending(std::string command, json args = json::object()) {
    inv.command = std::move(command);
    inv.args = std::move(args);
    // Captures the two shared pointers and not this, since a worker may call it after the Pending
    // has changed its address.
    inv.resolve = [p = promise, n = replies](app::Reply r) {
      // Only the first reply reaches the promise, as a second set_value would throw. Further
      // replies just raise the counter, so a test can tell one answer from two.
      if (n->fetch_add(1) == 0) p->set_value(std::move(r));
    };
  }
};

void run_frame(Kind kind, app::Invocation inv, const app::AppHandle& app, Handler h) {
  if (kind == Kind::sync)
    run_sync_frame(std::move(inv), app, h);
  else
    run_async_frame(std::move(inv), app, std::move(h));
}

}  // namespace

TEST(Frames, UnexpectedFailureIsAnsweredAndLoggedAndTheProcessGoesOn) {
  quillvane::test::process_home();
  app::init_logging();
  const app::AppHandle app;
  struct Case {
    Kind kind;
    std::function<void()> fail;
    std::string reply_part;
    std::string log_part;
  };
  // The thrown int has no what(), so its reply can say no more than "failed", and the log falls
  // back to a fixed text. The two standard exceptions carry their message into both.
  const Case cases[] = {
      {Kind::async, [] { throw std::runtime_error("body broke"); }, "failed with message \"body broke\"",
       ": body broke\n"},
      {Kind::async, [] { throw 42; }, "failed", ": unknown panic payload\n"},
      {Kind::sync, [] { throw std::logic_error("sync broke"); }, "failed with message \"sync broke\"",
       ": sync broke\n"},
  };
  for (const Case& c : cases) {
    Pending p("failing_cmd");
    run_frame(c.kind, std::move(p.inv), app, [&c](const Call&) -> app::Reply {
      c.fail();
      // Not reached, as each case throws; it is there to give the lambda its return value.
      return app::Reply::value("null");
    });
    // Blocks until the frame answers. If an exception were swallowed without a reply, the test
    // would hang here, because the Pending itself keeps the promise alive.
    const app::Reply r = p.reply.get();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("failing_cmd"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.reply_part), std::string::npos) << r.body;
    if (c.kind == Kind::async) {
      // rfind with position 0 tests for a prefix. Only the asynchronous frame's text is expected
      // to begin this way.
      EXPECT_EQ(r.body.rfind("task ", 0), 0u) << r.body;
    }
    // Read straight after the reply, so the frame has to write its log entry before it resolves
    // the invocation.
    const std::string log = read_file(*app::app_log_path());
    const auto at = log.find("] PANIC at ");
    ASSERT_NE(at, std::string::npos) << log;
    // The search starts at the marker, so text that stands earlier in the log cannot satisfy it.
    EXPECT_NE(log.find(c.log_part, at), std::string::npos) << log;
    EXPECT_EQ(*p.replies, 1);
    // Each round starts without the previous entry; otherwise the marker of the first case would
    // satisfy the search in the later ones.
    std::filesystem::remove(*app::app_log_path());
  }
  // Later commands still run, through the real table too.
  Pending after("is_portable");
  // An assertion and not an expectation: for a name that is not found nobody resolves the
  // invocation, and the get() below would wait forever.
  ASSERT_TRUE(invoke_handler(std::move(after.inv), app));
  EXPECT_EQ(after.reply.get().body, "false");
  Pending async_after("list_drives");
  ASSERT_TRUE(invoke_handler(std::move(async_after.inv), app));
  EXPECT_TRUE(async_after.reply.get().ok);
}

TEST(Frames, TheCallerNeverWaitsForAnAsynchronousBody) {
  // The bodies wait for the caller, so a frame that waited would never return.
  const app::AppHandle app;
  constexpr int kTasks = 24;
  std::latch release(1);
  std::vector<Pending> pending;
  for (int i = 0; i < kTasks; ++i) pending.emplace_back("blocking");
  for (auto& p : pending)
    run_async_frame(std::move(p.inv), app, [&release](const Call&) {
      // Holds the body until the count_down below, which the calling thread reaches only after it
      // has started all 24 frames.
      release.wait();
      return app::Reply::value("1");
    });
  release.count_down();
  for (auto& p : pending) EXPECT_EQ(p.reply.get().body, "1");
}

TEST(Frames, BlockingBodiesAllRunAtOnce) {
  // Each body waits until every other one has started: a bounded pool would starve.
  const app::AppHandle app;
  constexpr int kTasks = 40;
  std::latch all_started(kTasks);
  std::vector<Pending> pending;
  for (int i = 0; i < kTasks; ++i) pending.emplace_back("waiting");
  for (auto& p : pending)
    run_async_frame(std::move(p.inv), app, [&all_started](const Call&) {
      // Lowers the count and blocks until it is zero, so all 40 bodies must be on threads at the
      // same moment. With room for only 39, the count would stop at 1 and no body would return.
      all_started.arrive_and_wait();
      return app::Reply::value("true");
    });
  for (auto& p : pending) EXPECT_TRUE(p.reply.get().ok);
}

TEST(Frames, ArgumentsAreReadInOrderAndTheFirstFailureStopsTheCommand) {
  const app::AppHandle app;
  int calls = 0;
  // The readers are listed in the order of the lambda's parameters, and that is also the order in
  // which failures are reported.
  const Handler h = handler_of(
      [&calls](std::string a, uint64_t b) {
        ++calls;
        // Json is passed on as finished text, so "x" and 2 give the body x2 without quotes. A
        // plain std::string result would be quoted.
        return Json{a + std::to_string(b)};
      },
      arg::Text{"a"}, arg::U64{"b"});
  struct Case {
    json args;
    app::Reply reply;
  };
  // The second case is wrong twice, with "a" missing and "b" of the wrong type, yet the reply
  // names "a". The fourth has a good "b" and still stops at "a".
  const Case cases[] = {
      {json::object(), app::Reply::error(missing_key_text("two", "a"))},
      {{{"b", "x"}}, app::Reply::error(missing_key_text("two", "a"))},
      {{{"a", "x"}}, app::Reply::error(missing_key_text("two", "b"))},
      {{{"a", 1}, {"b", 2}},
       app::Reply::error(app::invalid_args_text("two", "a", "invalid type: integer `1`, expected a string"))},
      {{{"a", "x"}, {"b", 2}}, app::Reply::value("x2")},
  };
  for (const Case& c : cases) {
    Pending p("two", c.args);
    run_sync_frame(std::move(p.inv), app, h);
    const auto r = p.reply.get();
    EXPECT_EQ(r.ok, c.reply.ok) << c.args;
    EXPECT_EQ(r.body, c.reply.body) << c.args;
  }
  // Of the five cases only the last supplies both arguments, so the body ran once and no refused
  // command reached it.
  EXPECT_EQ(calls, 1);
}

TEST(Frames, ManagedStateIsTheSharedObjectOrTheNotManagedText) {
  app::AppHandle app;
  std::vector<const mcp::McpState*> seen;
  // The body returns nothing, which the frame answers as null. It records the raw address, so the
  // test can compare identity and not just contents.
  const Handler h = handler_of([&seen](std::shared_ptr<mcp::McpState> s, std::string) { seen.push_back(s.get()); },
                               arg::State<mcp::McpState>{}, arg::Text{"k"});
  {
    Pending p("needs_state");  // the state is looked up before the missing key
    run_sync_frame(std::move(p.inv), app, h);
    const auto r = p.reply.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, state_not_managed_text("needs_state"));
    EXPECT_NE(r.body.find("needs_state"), std::string::npos);
    EXPECT_NE(r.body.find("not managed"), std::string::npos);
  }
  auto state = std::make_shared<mcp::McpState>();
  app.state->manage(state);
  // Each reply is awaited before the next run begins, so the asynchronous bodies never touch the
  // vector at the same time.
  for (int i = 0; i < 2; ++i) {
    Pending p("needs_state", {{"k", "v"}});
    run_async_frame(std::move(p.inv), app, h);
    EXPECT_EQ(p.reply.get().body, "null");
  }
  // Two equal addresses show that the body gets the managed object itself and not a copy. A length
  // of two also shows that the call without managed state never ran it.
  EXPECT_EQ(seen, (std::vector<const mcp::McpState*>{state.get(), state.get()}));
}

TEST(Frames, RepliesTakeTheBodysShape) {
  const app::AppHandle app;
  struct Case {
    Handler h;
    bool ok;
    std::string body;
  };
  // Nothing to return, a successful Status and an empty optional all become null. Errors are sent
  // as bare text, while a string result is written as a JSON string: the line break becomes \n,
  // quotes are escaped, and the invalid byte ff becomes the three bytes ef bf bd of U+FFFD.
  const Case cases[] = {
      {handler_of([] {}), true, "null"},
      {handler_of([] { return Status{}; }), true, "null"},
      {handler_of([] { return Status{err("No scan cached for drive C:")}; }), false, "No scan cached for drive C:"},
      {handler_of([] { return std::optional<Json>{}; }), true, "null"},
      {handler_of([] { return std::optional<Json>{Json{"{\"a\":1}"}}; }), true, "{\"a\":1}"},
      {handler_of([] { return Result<Json>{err("bad")}; }), false, "bad"},
      {handler_of([] { return Result<std::string>{std::string("Added.\n\"ok\"")}; }), true, R"("Added.\n\"ok\"")"},
      {handler_of([] { return Result<std::string>{std::string("bad \xff byte")}; }), true, "\"bad \xef\xbf\xbd byte\""},
      {handler_of([] { return true; }), true, "true"},
  };
  for (const Case& c : cases) {
    Pending p("shape");
    run_sync_frame(std::move(p.inv), app, c.h);
    const auto r = p.reply.get();
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST(Dispatch, RawPayloadsReachOnlyCommandsThatReadNoKeys) {
  const app::AppHandle app;
  struct Case {
    const char* command;
    app::Reply reply;
  };
  // The refusal names a key the command reads. That holds for list_drives too, although its key is
  // optional and an empty object would be accepted.
  const Case cases[] = {
      {"is_portable", app::Reply::value("false")},
      {"log_frontend", app::Reply::error(raw_payload_text("log_frontend", "message"))},
      {"list_drives", app::Reply::error(raw_payload_text("list_drives", "includeNetwork"))},
      {"portable_unload_step", app::Reply::error(raw_payload_text("portable_unload_step", "step"))},
  };
  for (const Case& c : cases) {
    Pending p(c.command);
    p.inv.raw_payload = true;
    ASSERT_TRUE(invoke_handler(std::move(p.inv), app));
    const auto r = p.reply.get();
    EXPECT_EQ(r.ok, c.reply.ok) << c.command;
    EXPECT_EQ(r.body, c.reply.body);
  }
}

TEST(Dispatch, TheTableHoldsThirtyFourExactNames) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), 34u);
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& row : table) {
    names.insert(row.name);
    // The comparison adds 1 for a synchronous row and 0 for an asynchronous one.
    sync += row.kind == Kind::sync;
  }
  // As many distinct names as rows means that no name is listed twice. The 16 synchronous rows
  // counted below leave 18 asynchronous ones.
  EXPECT_EQ(names.size(), 34u);
  EXPECT_EQ(sync, 16);
  for (const char* name : {"get_cached_scan", "cancel_scan", "mcp_sync_queue", "portable_unload_step"})
    EXPECT_EQ(find_command(name)->kind, Kind::sync) << name;
  for (const char* name : {"scan_drive", "list_drives", "search_scan", "mcp_install_claude_desktop"})
    EXPECT_EQ(find_command(name)->kind, Kind::async) << name;
  // Wrong case, a space at either end, one letter short and one too many: the lookup neither
  // trims, folds case nor accepts a prefix.
  for (const char* name : {"Scan_drive", "scan_drive ", " scan_drive", "scan_driv", "scan_drivex", "SCAN_DRIVE"})
    EXPECT_EQ(find_command(name), nullptr) << name;
  const app::AppHandle app;
  Pending p("Scan_drive");
  EXPECT_FALSE(invoke_handler(std::move(p.inv), app));
  EXPECT_EQ(*p.replies, 0);  // the caller answers an unknown name
}

TEST(ElasticPool, AnIdleWorkerTakesTheNextJob) {
  // An hour of allowed idleness keeps the worker from retiring while the test runs.
  ElasticPool pool(std::chrono::hours(1));
  std::promise<std::thread::id> first, second;
  pool.run([&] { first.set_value(std::this_thread::get_id()); });
  const auto id1 = first.get_future().get();
  while (pool.idle_count() != 1) std::this_thread::yield();
  // Queued only once the pool counts the worker as idle. The first future is ready while that job
  // is still finishing, and a job handed over then could get a new thread.
  pool.run([&] { second.set_value(std::this_thread::get_id()); });
  EXPECT_EQ(second.get_future().get(), id1);
  EXPECT_EQ(pool.live_count(), 1u);
}  // the pool's end retires the idle worker

TEST(ElasticPool, IdleWorkersRetire) {
  ElasticPool pool(std::chrono::milliseconds(0));
  std::latch done(8);
  for (int i = 0; i < 8; ++i) pool.run([&] { done.count_down(); });
  // Shows only that the eight jobs have run, not that their threads are gone, hence the polling of
  // live_count afterwards.
  done.wait();
  while (pool.live_count() != 0) std::this_thread::yield();
  EXPECT_EQ(pool.idle_count(), 0u);
}

TEST(ElasticPool, AFailingJobDoesNotEndItsWorker) {
  quillvane::test::process_home();
  app::init_logging();
  ElasticPool pool(std::chrono::hours(1));
  pool.run([] { throw std::runtime_error("job broke"); });
  while (pool.idle_count() != 1) std::this_thread::yield();
  std::promise<void> ran;
  // The worker was counted idle again after the throw, and this job then runs with still one live
  // thread, so the failure did not cost the pool its worker.
  pool.run([&] { ran.set_value(); });
  ran.get_future().get();
  EXPECT_EQ(pool.live_count(), 1u);
  EXPECT_NE(read_file(*app::app_log_path()).find("PANIC at "), std::string::npos);
}
