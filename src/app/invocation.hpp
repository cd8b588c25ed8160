#pragma once
// One invocation of a program command, as the window (or the command test
// tool) delivers it to the dispatcher, and the reply that goes back.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"

namespace quillvane::app {

struct Reply {
  bool ok = false;
  std::string body;  // ok: compact JSON text of the value; else the error text
  static Reply value(std::string json) { return {true, std::move(json)}; }
  static Reply error(std::string text) { return {false, std::move(text)}; }
};

// Arguments that a reader knowing the command read straight from the
// message's text, in the form the command takes them; the command takes
// these instead of reading `args`.
struct PreparedArgs {
  virtual ~PreparedArgs() = default;
};

// One message of the page, {"cmd": NAME, "args": ...}, read as outside JSON:
// nesting is bounded and a deeper message is refused whole, never run with
// part of its arguments. `args` is an empty object when absent or null.
// None for anything else.
struct PageMessage {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::shared_ptr<PreparedArgs> prepared;
};
std::optional<PageMessage> read_page_message(std::string_view text);
// How the window reads each message; callable from any thread.
using PageMessageReader = std::function<std::optional<PageMessage>(std::string_view text)>;

// The failure of an argument the command cannot read: "invalid args `{key}`
// for command `{command}`", and ": {why}" when the reader tells why.
inline std::string invalid_args_text(std::string_view command, std::string_view key,
                                     std::optional<std::string_view> why = std::nullopt) {
  std::string text = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`";
  if (why) text.append(": ").append(*why);
  return text;
}

// The one text for a command nobody runs, shared by the dispatcher's callers
// and the window's own fallback.
inline std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

// Called exactly once per invocation, from any thread.
using Resolver = std::function<void(Reply)>;

struct Invocation {
  std::string command;
  // The argument object; `raw_payload` marks a bytes payload instead of JSON.
  nlohmann::json args = nlohmann::json::object();
  bool raw_payload = false;
  // Arguments read ahead with the message (see PageMessage); mostly none.
  std::shared_ptr<PreparedArgs> prepared;
  std::string window = "main";
  Resolver resolve;
};

}  // namespace quillvane::app
