#pragma once
// The table of the page's commands: name, frame and handler.
#include <string_view>
#include <vector>

#include "commands/frame.hpp"

namespace quillvane::commands {

struct CommandRow {
  std::string_view name;
  Kind kind;
  // An empty handler answers as an unknown command.
  Handler handler;
};

// All 34 rows, in a fixed order. Built once; safe from any thread.
const std::vector<CommandRow>& command_table();

// The row whose name equals `name` byte for byte; none otherwise.
const CommandRow* find_command(std::string_view name);

}  // namespace quillvane::commands
