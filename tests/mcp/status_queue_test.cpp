// The connector's status and the mirror of the page's deletion queue.
#include <gtest/gtest.h>

#include <stdexcept>

#include "mcp/settings/state.hpp"

using namespace quillvane;
using namespace quillvane::mcp;

namespace {

std::string status_json(McpState& s) {
  std::string out;
  write_mcp_status_json(mcp_status(s), out);
  return out;
}

// Leaves the mutex as a failed holder would: the exception unwinds through the live guard, which
// marks the mutex, and is caught here so that the test can go on.
template <class T>
void poison(base::PoisonMutex<T>& m) {
  try {
    auto guard = m.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

QueueItem item(std::string path, uint64_t size, std::optional<std::string> source = std::nullopt) {
  // The name is what follows the last slash, "C:/a" giving "a". Without a slash rfind returns
  // npos, and npos + 1 is 0, so the whole path is the name.
  return {path, path.substr(path.rfind('/') + 1), size, false, std::move(source)};
}

}  // namespace

TEST(McpStatus, FieldsInOrderFromEachPart) {
  McpState fresh;
  EXPECT_EQ(
      status_json(fresh),
      R"({"enabled":false,"running":false,"port":47615,"url":"http://127.0.0.1:47615/mcp","key":null,"error":null})");

  McpState s(McpConfig{true, "qvn_k", 5000});
  *s.last_error.lock() = "Could not start on port 5000: Address already in use (os error 98)";
  EXPECT_EQ(status_json(s),
            R"({"enabled":true,"running":false,"port":5000,"url":"http://127.0.0.1:5000/mcp","key":"qvn_k",)"
            R"j("error":"Could not start on port 5000: Address already in use (os error 98)"})j");
  *s.last_error.lock() = std::nullopt;
  // Running means only that this optional holds a value; no server is started and no port is
  // opened.
  s.server.lock()->emplace();
  EXPECT_EQ(
      status_json(s),
      R"({"enabled":true,"running":true,"port":5000,"url":"http://127.0.0.1:5000/mcp","key":"qvn_k","error":null})");
}

TEST(McpStatus, FailedLocksReadAsEmptyValues) {
  McpState s(McpConfig{true, "qvn_k", 5000});
  *s.last_error.lock() = "boom";
  s.server.lock()->emplace();
  poison(s.server);
  poison(s.last_error);
  const McpStatus st = mcp_status(s);
  // Each part fails by itself: server and last_error read as empty while the key still comes from
  // the intact config.
  EXPECT_FALSE(st.running);
  EXPECT_EQ(st.error, std::nullopt);
  EXPECT_EQ(st.key, "qvn_k");
  poison(s.config);
  // Without the config every field falls back to its default, so the port and the URL show 47615
  // and not 5000.
  EXPECT_EQ(mcp_status(s), (McpStatus{false, false, 47615, "http://127.0.0.1:47615/mcp", std::nullopt, std::nullopt}));
}

TEST(McpQueue, EachSyncReplacesTheWholeMirror) {
  McpState s;
  // The same item twice stays twice, and the order is kept: the mirror is a plain list, not a set.
  mcp_sync_queue(s, {item("C:/a", 1), item("C:/a", 1), item("C:/b", 2, "ai")});
  EXPECT_EQ(snapshot_mcp_queue(s), (std::vector<QueueItem>{item("C:/a", 1), item("C:/a", 1), item("C:/b", 2, "ai")}));
  mcp_sync_queue(s, {item("C:/c", 3)});
  EXPECT_EQ(snapshot_mcp_queue(s), std::vector<QueueItem>{item("C:/c", 3)});
  mcp_sync_queue(s, {});
  EXPECT_TRUE(snapshot_mcp_queue(s).empty());

  mcp_sync_queue(s, {item("C:/d", 4)});
  poison(s.queue);
  mcp_sync_queue(s, {item("C:/e", 5)});  // dropped without an error
  EXPECT_TRUE(snapshot_mcp_queue(s).empty());
  // The lock still gives access to the value after a failure. It holds the older item, which
  // proves that the last sync wrote nothing and that the empty snapshot is the reader's choice.
  EXPECT_EQ(*s.queue.lock(), std::vector<QueueItem>{item("C:/d", 4)});
}

TEST(McpQueue, ItemValueHasSortedKeys) {
  QueueItem folder{"C:/Users/me/Videos", "Videos", 4096, true, "ai"};
  // Alphabetical order, unlike the struct, where path and name come first and isFolder follows
  // size.
  EXPECT_EQ(queue_item_to_json_value(folder).dump(),
            R"({"isFolder":true,"name":"Videos","path":"C:/Users/me/Videos","size":4096,"source":"ai"})");
  EXPECT_EQ(queue_item_to_json_value(item("C:/x", 0)).dump(),
            R"({"isFolder":false,"name":"x","path":"C:/x","size":0,"source":null})");
}
