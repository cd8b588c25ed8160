#pragma once
// The table of the page's commands: name, frame and handler.
#include <string_view>
#include <vector>

#include "commands/frame.hpp"

namespace quillvane::commands {

// One argument of the page, as the tool's help shows it.
struct ArgKey {
  std::string_view key;
  std::string_view shape;  // "text", "boolean", ...
  bool optional = false;   // absent or null gives the default
  std::string_view type;   // "text", "unsigned", a record name, ...
  bool list = false;       // a list of `type`
};

struct CommandRow {
  std::string_view name;
  Kind kind;
  // An empty handler answers as an unknown command.
  Handler handler;
  // The keys the handler reads, in reading order.
  std::vector<ArgKey> args;
};

// Every row, in a fixed order. Built once; safe from any thread.
const std::vector<CommandRow>& command_table();

// The row whose name equals `name` byte for byte; none otherwise.
const CommandRow* find_command(std::string_view name);

}  // namespace quillvane::commands
