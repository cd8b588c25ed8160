#pragma once
// Reading a command's arguments by key. Values are never converted: a string
// "true" is no boolean, 1.5 and -1 are no unsigned integers; for optional
// arguments an absent key and JSON null both give the default. A payload
// that is not a JSON object has no keys. Every failure is the frame's text
// naming the key and the command.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "app/invocation.hpp"
#include "base/result.hpp"
#include "mcp/settings/state.hpp"

namespace quillvane::commands {

// One invocation as a command reads it: the page's arguments and the values
// the shell supplies (application handle, calling window, managed state).
struct Call {
  const app::Invocation& inv;
  const app::AppHandle& app;
  std::string_view command() const { return inv.command; }
};

// The frame's failure texts.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string raw_payload_text(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view command);

Result<std::string> read_text(const Call& c, std::string_view key);
Result<std::optional<std::string>> read_opt_text(const Call& c, std::string_view key);
Result<bool> read_opt_bool(const Call& c, std::string_view key, bool fallback);
Result<uint64_t> read_u64(const Call& c, std::string_view key);
Result<uint8_t> read_u8(const Call& c, std::string_view key);
Result<std::vector<std::string>> read_text_list(const Call& c, std::string_view key);
Result<std::vector<std::string>> read_opt_text_list(const Call& c, std::string_view key,
                                                    std::vector<std::string> fallback);
Result<std::vector<mcp::QueueItem>> read_queue_items(const Call& c, std::string_view key);

// One queue item in its object or positional form; the error is the
// reader's own message (without the frame's prefix).
Result<mcp::QueueItem> read_queue_item(const nlohmann::json& v);

// A managed state object registered at start-up, as a new reference.
template <class T>
Result<std::shared_ptr<T>> read_state(const Call& c) {
  std::shared_ptr<T> s = c.app.state ? c.app.state->template get<T>() : nullptr;
  if (!s) return err(state_not_managed_text(c.command()));
  return s;
}

// The argument readers of a command row: each reads one value in turn. A
// reader of the page's arguments has its `key`, the shape and optionality
// the tool's help shows, and the value's type for the page's contract (a
// record name or "text", "boolean", "unsigned"; a list of them when kList).
namespace arg {
struct Text {
  static constexpr std::string_view kType = "text";
  static constexpr bool kList = false;
  static constexpr std::string_view kShape = "text";
  static constexpr bool kOptional = false;
  std::string_view key;
  Result<std::string> read(const Call& c) const { return read_text(c, key); }
};
struct OptText {
  static constexpr std::string_view kType = "text";
  static constexpr bool kList = false;
  static constexpr std::string_view kShape = "text";
  static constexpr bool kOptional = true;
  std::string_view key;
  Result<std::optional<std::string>> read(const Call& c) const { return read_opt_text(c, key); }
};
struct OptBool {
  static constexpr std::string_view kType = "boolean";
  static constexpr bool kList = false;
  static constexpr std::string_view kShape = "boolean";
  static constexpr bool kOptional = true;
  std::string_view key;
  bool fallback = false;
  Result<bool> read(const Call& c) const { return read_opt_bool(c, key, fallback); }
};
struct U64 {
  static constexpr std::string_view kType = "unsigned";
  static constexpr bool kList = false;
  static constexpr std::string_view kShape = "unsigned integer";
  static constexpr bool kOptional = false;
  std::string_view key;
  Result<uint64_t> read(const Call& c) const { return read_u64(c, key); }
};
struct U8 {
  static constexpr std::string_view kType = "unsigned";
  static constexpr bool kList = false;
  static constexpr std::string_view kShape = "integer 0 to 255";
  static constexpr bool kOptional = false;
  std::string_view key;
  Result<uint8_t> read(const Call& c) const { return read_u8(c, key); }
};
struct TextList {
  static constexpr std::string_view kType = "text";
  static constexpr bool kList = true;
  static constexpr std::string_view kShape = "list of texts";
  static constexpr bool kOptional = false;
  std::string_view key;
  Result<std::vector<std::string>> read(const Call& c) const { return read_text_list(c, key); }
};
struct OptTextList {
  static constexpr std::string_view kType = "text";
  static constexpr bool kList = true;
  static constexpr std::string_view kShape = "list of texts";
  static constexpr bool kOptional = true;
  std::string_view key;
  Result<std::vector<std::string>> read(const Call& c) const { return read_opt_text_list(c, key, {}); }
};
struct QueueItems {
  static constexpr std::string_view kType = "QueueItem";
  static constexpr bool kList = true;
  static constexpr std::string_view kShape = "list of queue items";
  static constexpr bool kOptional = false;
  std::string_view key;
  Result<std::vector<mcp::QueueItem>> read(const Call& c) const { return read_queue_items(c, key); }
};
template <class T>
struct State {
  Result<std::shared_ptr<T>> read(const Call& c) const { return read_state<T>(c); }
};
struct Handle {
  Result<app::AppHandle> read(const Call& c) const { return c.app; }
};
struct Window {
  Result<std::string> read(const Call& c) const { return c.inv.window; }
};
}  // namespace arg

}  // namespace quillvane::commands
