#pragma once
// The two frames every command runs in, and the glue that turns a body and
// its argument readers into a command handler.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/handle.hpp"
#include "app/invocation.hpp"
#include "base/result.hpp"
#include "commands/args.hpp"

namespace quillvane::commands {

enum class Kind { sync, async };

// Reads the arguments, runs the command and gives its one reply.
using Handler = std::function<app::Reply(const Call&)>;

// A list this long (a mirror of 100,000 queue items) takes longer to free
// than a frame lasts: a synchronous command frees it on the blocking pool.
inline constexpr size_t kLargeArgument = 4096;

// Synchronous: runs on the calling (main) thread and answers before it
// returns. An unexpected failure is logged as a panic and answered.
void run_sync_frame(app::Invocation inv, const app::AppHandle& app, const Handler& handler);

// Asynchronous: the task owns the invocation and runs on a worker of the
// blocking pool; returns at once. An unexpected failure is logged as a panic
// and answered with the join failure text.
void run_async_frame(app::Invocation inv, const app::AppHandle& app, Handler handler);

std::string join_failure_text(uint64_t task_id, std::string_view command, const std::optional<std::string>& message);
std::string sync_failure_text(std::string_view command, const std::optional<std::string>& message);

// JSON text that a record writer has made, answered as it stands.
struct Json {
  std::string text;
};

// How a body's result becomes the reply: a value as its JSON, nothing as
// null, an empty optional as null, an error as its text.
app::Reply to_reply(Json v);
app::Reply to_reply(Result<Json> v);
app::Reply to_reply(std::optional<Json> v);
app::Reply to_reply(Status v);
app::Reply to_reply(bool v);
app::Reply to_reply(Result<std::string> v);  // a text for the user, as a JSON string

namespace detail {
template <class Body, class Done>
app::Reply read_then_run(const Call&, const Body& body, Done&& done) {
  if constexpr (std::is_void_v<decltype(std::apply(body, std::move(done)))>) {
    std::apply(body, std::move(done));
    return app::Reply::value("null");
  } else {
    return to_reply(std::apply(body, std::move(done)));
  }
}

template <class Body, class Done, class Reader, class... Rest>
app::Reply read_then_run(const Call& c, const Body& body, Done&& done, const Reader& reader, const Rest&... rest) {
  auto value = reader.read(c);
  if (!value) return app::Reply::error(value.error());  // later arguments are not read
  return read_then_run(c, body, std::tuple_cat(std::move(done), std::make_tuple(std::move(value).value())), rest...);
}
}  // namespace detail

// A handler that runs `readers` in order (the first failure answers its
// text and nothing else runs) and then calls body(values...).
template <class Body, class... Readers>
Handler handler_of(Body body, Readers... readers) {
  return [body = std::move(body), readers...](const Call& c) {
    return detail::read_then_run(c, body, std::tuple<>{}, readers...);
  };
}

}  // namespace quillvane::commands
