/*
 * Finds a command's row by name and runs its handler in the frame that the row's kind selects.
 */
#include "commands/dispatch.hpp"

#include "commands/table.hpp"

namespace quillvane::commands {

bool invoke_handler(app::Invocation inv, const app::AppHandle& app) {
  const CommandRow* row = find_command(inv.command);
  // Returns before `inv` is moved, so no reply has been sent.
  if (!row || !row->handler) return false;
  if (row->kind == Kind::sync)
    run_sync_frame(std::move(inv), app, row->handler);
  else
    run_async_frame(std::move(inv), app, row->handler);
  return true;
}

}  // namespace quillvane::commands
