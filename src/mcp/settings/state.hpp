#pragma once
// The assistant connector's shared state: one object for the whole process,
// shared by reference counting and reached by the commands as managed state.
// Each part has its own lock; no operation holds two of them except the
// server start (server, then last error), and the staging tool, which takes
// the folder marks' lock while it holds the scan cache's. A lock whose holder failed is
// never fatal: readers use an empty value, writers skip their change.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/poison_mutex.hpp"
#include "mcp/settings/config.hpp"
#include "platform/http_server.hpp"

namespace quillvane::records {
struct FolderEntry;
struct ScanResult;
struct TreeNode;
}  // namespace quillvane::records

namespace quillvane::mcp {

// What the staging tool keeps of a wide folder of a cached scan between
// calls: a mark per child made from its path's length and last bytes, so a
// call reads only the children whose mark one of its paths has. It holds
// numbers and the keys they were made for, nothing it reads through; a
// scan replaced or copied on write, or a folder pruned, no longer fits.
struct FolderMarks {
  std::weak_ptr<records::ScanResult> scan;
  const records::FolderEntry* folder = nullptr;
  const records::TreeNode* first = nullptr;  // where its children are stored
  size_t count = 0;
  std::vector<uint16_t> marks;  // one per child, in stored order
};

// One item of the page's deletion queue as the page mirrors it.
struct QueueItem {
  std::string path;
  std::string name;
  uint64_t size = 0;
  bool is_folder = false;
  std::optional<std::string> source;  // "user" or "ai" from the page; not checked

  bool operator==(const QueueItem&) const = default;
};

// The record of a running server; the server's start fills it in and
// stores it in McpState::server (mcp/server/server.hpp).
struct McpServerHandle {
  std::shared_ptr<platform::HttpServer> http_server;  // shared with the accept thread
  std::thread thread;                                 // the accept thread

  McpServerHandle() = default;
  McpServerHandle(McpServerHandle&&) = default;
  McpServerHandle& operator=(McpServerHandle&& other) noexcept;
  // A handle dropped without a stop (the process ending) stops its server
  // and lets the accept thread end by itself instead of aborting.
  ~McpServerHandle();

 private:
  void release() noexcept;
};

struct McpState {
  McpState() = default;
  explicit McpState(McpConfig settings) : config(std::move(settings)) {}

  base::PoisonMutex<std::optional<std::string>> last_error;  // the last failed server start
  base::PoisonMutex<std::vector<QueueItem>> queue;           // mirror of the page's deletion queue
  base::PoisonMutex<McpConfig> config;                       // the live settings
  // Set exactly while a started server has not been stopped. A port of 0
  // is kept as read: the start itself records it as a failed start.
  base::PoisonMutex<std::optional<McpServerHandle>> server;
  base::PoisonMutex<std::vector<FolderMarks>> folder_marks;  // the last used first
};

// A new state with the settings of mcp.json (defaults on any failure), no
// start error, an empty queue mirror and no server. Never fails; starts nothing.
std::shared_ptr<McpState> load_mcp_state();

// A copy of the live settings; the defaults when their lock holder failed.
McpConfig snapshot_mcp_config(McpState& state);

// The connector as the page sees it; the reply of every connector command.
struct McpStatus {
  bool enabled = false;
  bool running = false;
  uint16_t port = kDefaultPort;
  std::string url;
  std::optional<std::string> key;
  std::optional<std::string> error;

  bool operator==(const McpStatus&) const = default;
};

std::string mcp_url(uint16_t port);

// Never fails: a failed server lock reads as not running, a failed
// last-error lock as no error. Takes the locks one after another.
McpStatus mcp_status(McpState& state);
// Compact JSON, keys in field order.
void write_mcp_status_json(const McpStatus& status, std::string& out);

// Replaces the whole mirror; dropped silently when the queue lock's holder failed.
void mcp_sync_queue(McpState& state, std::vector<QueueItem> items);
// The same, handing back the mirror it replaced (or `items` when dropped)
// for the caller to free where it likes.
std::vector<QueueItem> exchange_mcp_queue(McpState& state, std::vector<QueueItem> items);
// A copy of the mirror; empty when the queue lock's holder failed.
std::vector<QueueItem> snapshot_mcp_queue(McpState& state);
// Keys in byte order: isFolder, name, path, size, source (null when none).
nlohmann::json queue_item_to_json_value(const QueueItem& item);

}  // namespace quillvane::mcp
