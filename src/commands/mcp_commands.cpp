#include "commands/mcp_commands.hpp"

#include "commands/pool.hpp"

namespace quillvane::commands {

Json mcp_status(std::shared_ptr<mcp::McpState> state) {
  Json out;
  mcp::write_mcp_status_json(mcp::mcp_status(*state), out.text);
  return out;
}

// Freeing a mirror of 100,000 items takes longer than a frame lasts: a
// large one goes on the blocking pool, off the window's thread.
void mcp_sync_queue(std::shared_ptr<mcp::McpState> state, std::vector<mcp::QueueItem> items) {
  auto old = mcp::exchange_mcp_queue(*state, std::move(items));
  if (old.size() < kLargeArgument) return;
  try {
    blocking_pool().run(
        [held = std::make_shared<std::vector<mcp::QueueItem>>(std::move(old))]() mutable { held.reset(); });
  } catch (...) {
    // No thread: freed here.
  }
}

}  // namespace quillvane::commands
