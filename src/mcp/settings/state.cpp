/*
 * Creates the connector's shared state and reads or replaces its parts, each under that part's own
 * lock. Callers get copies, so no reference into the state outlives a lock; JSON output comes from
 * the records field tables.
 */
#include "mcp/settings/state.hpp"

#include "mcp/settings/record_fields.hpp"
#include "records/json_fields.hpp"

namespace quillvane::mcp {

std::shared_ptr<McpState> load_mcp_state() { return std::make_shared<McpState>(load_mcp_config()); }

McpConfig snapshot_mcp_config(McpState& state) {
  auto config = state.config.lock();
  if (config.poisoned()) return McpConfig{};
  return *config;
}

std::string mcp_url(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

// Port and URL come from one config copy and so agree; running and error are read later and may
// reflect a newer moment.
McpStatus mcp_status(McpState& state) {
  const McpConfig config = snapshot_mcp_config(state);
  McpStatus status;
  status.enabled = config.enabled;
  {
    auto server = state.server.lock();
    status.running = !server.poisoned() && server->has_value();
  }
  status.port = config.port;
  status.url = mcp_url(config.port);
  status.key = config.key;
  {
    auto last_error = state.last_error.lock();
    if (!last_error.poisoned()) status.error = *last_error;
  }
  return status;
}

void write_mcp_status_json(const McpStatus& s, std::string& out) { records::write_record_json(s, out); }

std::vector<QueueItem> exchange_mcp_queue(McpState& state, std::vector<QueueItem> items) {
  auto queue = state.queue.lock();
  // The swap leaves the old mirror in `items`; when poisoned, `items` goes back untouched, so a
  // caller cannot tell the two apart by the result.
  if (!queue.poisoned()) queue->swap(items);
  return items;
}

void mcp_sync_queue(McpState& state, std::vector<QueueItem> items) {
  // The old mirror is freed after the lock is let go.
  (void)exchange_mcp_queue(state, std::move(items));
}

std::vector<QueueItem> snapshot_mcp_queue(McpState& state) {
  auto queue = state.queue.lock();
  if (queue.poisoned()) return {};
  return *queue;
}

nlohmann::json queue_item_to_json_value(const QueueItem& item) { return records::json_value_of(item); }

}  // namespace quillvane::mcp
