#include "app/invocation.hpp"

#include "base/json_read.hpp"

namespace quillvane::app {

std::optional<PageMessage> read_page_message(std::string_view text) {
  try {
    auto message = base::parse_outside_json(text);
    if (!message || !message->is_object()) return std::nullopt;
    const auto cmd = message->find("cmd");
    if (cmd == message->end() || !cmd->is_string()) return std::nullopt;
    PageMessage out;
    out.command = cmd->get<std::string>();
    if (const auto args = message->find("args"); args != message->end() && !args->is_null())
      out.args = std::move(*args);
    return out;
  } catch (...) {
    return std::nullopt;  // out of memory: the message is refused like any other bad one
  }
}

}  // namespace quillvane::app
