#pragma once
// The window's reader of the page's messages. A mirror of the deletion
// queue (tens of megabytes for a large queue) is read straight into queue
// items, off the main thread like every large message: a JSON value of it
// held several times the memory of the items, and turning it into them
// took the main thread tens of milliseconds. Every other message, and a
// mirror in any form but the page's own, is read as before.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/invocation.hpp"
#include "mcp/settings/state.hpp"

namespace quillvane::commands {

// The items of the argument `key`, read ahead; a command takes them once.
struct PreparedQueueItems final : app::PreparedArgs {
  std::string key;
  std::vector<mcp::QueueItem> items;
};

// The items of the argument `key` that give a key twice, which the value
// read the usual way no longer shows: each item's place in the array and
// the first key it repeats, in the order of their places.
struct RepeatedItemKeys final : app::PreparedArgs {
  std::string key;
  std::vector<std::pair<size_t, std::string>> items;
};

// A message as app::read_page_message reads it; a mirror
// {"cmd":"mcp_sync_queue","args":{"items":[...]}} of items in object form
// with the five keys (each once, source given or null) has its items
// prepared instead and no `args`. The command answers the same either way.
// A mirror read the usual way whose items repeat a key has them prepared
// as RepeatedItemKeys: the command refuses it.
std::optional<app::PageMessage> read_page_message(std::string_view text);

}  // namespace quillvane::commands
