/*
 * Shuts down a server handle when it is dropped or overwritten: the server is told to stop, then
 * its thread is detached, since destroying a joinable std::thread terminates the process.
 */
#include "mcp/settings/state.hpp"

namespace quillvane::mcp {

McpServerHandle& McpServerHandle::operator=(McpServerHandle&& other) noexcept {
  if (this != &other) {
    release();
    http_server = std::move(other.http_server);
    thread = std::move(other.thread);
  }
  return *this;
}

McpServerHandle::~McpServerHandle() { release(); }

void McpServerHandle::release() noexcept {
  if (!thread.joinable()) return;
  if (http_server) http_server->stop();
  thread.detach();
}

}  // namespace quillvane::mcp
