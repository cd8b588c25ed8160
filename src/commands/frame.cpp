/*
 * Runs command handlers and delivers their replies, either on the calling thread or as a task on
 * the blocking pool. In both frames an exception from the handler is logged and becomes an error
 * reply, and `answer` hands the reply to the invocation's resolver. The to_reply overloads turn
 * what a body returns into the JSON text of that reply.
 */
#include "commands/frame.hpp"

#include <atomic>
#include <memory>

#include "app/logging.hpp"
#include "commands/pool.hpp"

namespace quillvane::commands {
namespace {

// Shared by all threads; the atomic increment gives simultaneous callers different numbers, which
// the failure texts quote.
std::atomic<uint64_t> g_next_task_id{1};

// An invocation without a resolver is allowed: its reply is dropped.
void answer(const app::Resolver& resolve, app::Reply reply) {
  if (resolve) app::guarded([&] { resolve(std::move(reply)); });
}

// For "command x failed" and the message `full` the result is: command x failed with message
// "full". Quotes inside the message are not escaped.
std::string with_message(std::string text, const std::optional<std::string>& message) {
  if (!message) return text;
  text.append(" with message \"");
  text.append(*message);
  text.push_back('"');
  return text;
}

// Holds its own handle and handler, because the references given to the caller's frame may be gone
// when a worker starts.
struct Task {
  uint64_t id;
  app::Invocation inv;
  app::AppHandle app;
  Handler handler;
};

void run_task(Task& task) {
  app::Reply reply;
  try {
    reply = task.handler(Call{task.inv, task.app});
  } catch (...) {
    reply = app::Reply::error(
        join_failure_text(task.id, task.inv.command, app::log_caught_exception(std::current_exception())));
  }
  // Outside the try block, so a failure while answering cannot lead to a second reply.
  answer(task.inv.resolve, std::move(reply));
}

// Looks only at the direct values of the arguments and counts their elements: a list of 4096
// qualifies, one of 4095 does not, nor does a long string.
bool has_large_argument(const nlohmann::json& args) {
  if (!args.is_object()) return false;
  for (const auto& v : args)
    if ((v.is_array() || v.is_object()) && v.size() >= kLargeArgument) return true;
  return false;
}

// A synchronous command's large arguments are freed on the blocking pool,
// not on the window's thread; without a thread they are freed here.
void release_arguments(nlohmann::json& args) {
  if (!has_large_argument(args)) return;
  auto held = std::make_shared<nlohmann::json>(std::move(args));
  try {
    blocking_pool().run([held = std::move(held)]() mutable { held.reset(); });
  } catch (...) {
  }
}

}  // namespace

std::string join_failure_text(uint64_t task_id, std::string_view command, const std::optional<std::string>& message) {
  return with_message("task " + std::to_string(task_id) + " of command " + std::string(command) + " failed", message);
}

std::string sync_failure_text(std::string_view command, const std::optional<std::string>& message) {
  return with_message("command " + std::string(command) + " failed", message);
}

void run_sync_frame(app::Invocation inv, const app::AppHandle& handle, const Handler& handler) {
  app::Reply reply;
  try {
    reply = handler(Call{inv, handle});
  } catch (...) {
    reply = app::Reply::error(sync_failure_text(inv.command, app::log_caught_exception(std::current_exception())));
  }
  // The reply goes out first, so it does not wait for the arguments to be released.
  answer(inv.resolve, std::move(reply));
  release_arguments(inv.args);
}

void run_async_frame(app::Invocation inv, const app::AppHandle& handle, Handler handler) {
  // This function keeps its own reference beside the lambda's, so the resolver is still there to
  // answer with if the pool throws.
  auto task = std::make_shared<Task>(Task{g_next_task_id.fetch_add(1), std::move(inv), handle, std::move(handler)});
  try {
    blocking_pool().run([task] { run_task(*task); });
  } catch (...) {
    // No thread for the task: it never ran, so it is answered here.
    const auto message = app::exception_text(std::current_exception());
    answer(task->inv.resolve,
           app::Reply::error("task " + std::to_string(task->id) + " of command " + task->inv.command +
                             " could not start" + (message ? ": " + *message : std::string())));
  }
}

app::Reply to_reply(Json v) { return app::Reply::value(std::move(v.text)); }

app::Reply to_reply(Result<Json> v) {
  if (!v) return app::Reply::error(v.error());
  return app::Reply::value(std::move(v).value().text);
}

// An absent value is a successful null, not an error.
app::Reply to_reply(std::optional<Json> v) { return app::Reply::value(v ? std::move(v->text) : "null"); }

app::Reply to_reply(Status v) {
  if (!v) return app::Reply::error(v.error());
  return app::Reply::value("null");
}

app::Reply to_reply(bool v) { return app::Reply::value(v ? "true" : "false"); }

app::Reply to_reply(Result<std::string> v) {
  // Invalid bytes become U+FFFD; the default strict dump would throw on them.
  if (!v) return app::Reply::error(v.error());
  // Texts from other programs' output may hold bytes that are not UTF-8.
  return app::Reply::value(nlohmann::json(v.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quillvane::commands
