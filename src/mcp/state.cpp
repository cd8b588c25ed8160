/*
 * Creates the connector's state, takes copies of its parts under their locks, and turns the status
 * and queue items into JSON. The status is written straight into a string, while a queue item
 * becomes a JSON value.
 */
#include "mcp/state.hpp"

#include "base/json_text.hpp"

namespace quillvane::mcp {

std::shared_ptr<McpState> load_mcp_state() { return std::make_shared<McpState>(load_mcp_config()); }

McpConfig snapshot_mcp_config(McpState& state) {
  auto config = state.config.lock();
  if (config.poisoned()) return McpConfig{};
  return *config;
}

std::string mcp_url(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

McpStatus mcp_status(McpState& state) {
  // One copy serves enabled, port, URL and key, so these agree with each other even if the
  // settings change meanwhile.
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

void write_mcp_status_json(const McpStatus& s, std::string& out) {
  // Appends to `out` without clearing it. The punctuation is part of the literals: each key after
  // the first brings its own leading comma, so a new field needs one too.
  out += "{\"enabled\":";
  json_text::append_bool(out, s.enabled);
  out += ",\"running\":";
  json_text::append_bool(out, s.running);
  out += ",\"port\":";
  json_text::append_u64(out, s.port);
  out += ",\"url\":";
  json_text::append_string(out, s.url);
  out += ",\"key\":";
  json_text::append_opt_string(out, s.key);
  out += ",\"error\":";
  json_text::append_opt_string(out, s.error);
  out += '}';
}

void mcp_sync_queue(McpState& state, std::vector<QueueItem> items) {
  {
    auto queue = state.queue.lock();
    if (queue.poisoned()) return;
    queue->swap(items);
  }
  // `items` now holds the old mirror, freed after the lock is let go.
}

std::vector<QueueItem> snapshot_mcp_queue(McpState& state) {
  auto queue = state.queue.lock();
  if (queue.poisoned()) return {};
  return *queue;
}

// The default nlohmann object sorts its keys, so the order of these assignments does not show in
// the output.
nlohmann::json queue_item_to_json_value(const QueueItem& item) {
  nlohmann::json j = nlohmann::json::object();
  j["path"] = item.path;
  j["name"] = item.name;
  j["size"] = item.size;
  j["isFolder"] = item.is_folder;
  j["source"] = item.source ? nlohmann::json(*item.source) : nlohmann::json(nullptr);
  return j;
}

}  // namespace quillvane::mcp
