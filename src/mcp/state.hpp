#pragma once
// The assistant connector's shared state: one object for the whole process,
// shared by reference counting and reached by the commands as managed state.
// Each part has its own lock; no operation holds two of them except the
// server start (server, then last error).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcp/config.hpp"
#include "mcp/guarded.hpp"

namespace quillvane::mcp {

// One item of the page's deletion queue as the page mirrors it.
struct QueueItem {
  std::string path;
  std::string name;
  uint64_t size = 0;
  bool is_folder = false;
  std::optional<std::string> source;  // "user" or "ai" from the page; not checked

  bool operator==(const QueueItem&) const = default;
};

struct McpState {
  McpState() = default;
  explicit McpState(McpConfig settings) : config(std::move(settings)) {}

  Guarded<std::optional<std::string>> last_error;  // the last failed server start
  Guarded<std::vector<QueueItem>> queue;           // mirror of the page's deletion queue
  Guarded<McpConfig> config;                       // the live settings
};

// A new state with the settings of mcp.json (defaults on any failure), no
// start error and an empty queue mirror. Never fails; starts nothing.
std::shared_ptr<McpState> load_mcp_state();

// A copy of the live settings; the defaults when their lock holder failed.
McpConfig snapshot_mcp_config(McpState& state);

}  // namespace quillvane::mcp
