/*
 * Reads one message of the page, turning the items of a queue mirror into queue items during the
 * parse itself. read_page_message picks the way: a text with the mirror's exact opening goes to
 * MirrorReader, a state machine driven by the JSON parser's events, and is answered from it when
 * the whole text fits. A text with another opening, or one the reader refuses part-way, is read
 * from its start by app::read_page_message. A mirror read that second way then goes through
 * items_repeating_keys, whose finding travels in `prepared`.
 */
#include "commands/page_message.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_read.hpp"

namespace quillvane::commands {
namespace {

using json = nlohmann::json;

constexpr std::string_view kMirrorCommand = "mcp_sync_queue";
constexpr std::string_view kMirrorKey = "items";

// Follows the parser's events through the one shape it takes; any other
// event stops the parse, and the message is then read the usual way.
class MirrorReader : public nlohmann::json_sax<json> {
 public:
  // Grows as item objects close, so after a refused parse it holds the items before the stop; take
  // it only when done() is true.
  std::vector<mcp::QueueItem> items;
  bool done() const { return at_ == At::end; }

  bool null() override {
    if (at_ != At::item_value || field_ != kSource) return false;
    item_.source.reset();
    at_ = At::item;
    return true;
  }
  bool boolean(bool value) override {
    if (at_ != At::item_value || field_ != kIsFolder) return false;
    item_.is_folder = value;
    at_ = At::item;
    return true;
  }
  // The parser reports integers without a minus sign here. A size of 5 is taken, while -5 goes to
  // number_integer and 5.0 to number_float, which refuse it.
  bool number_unsigned(number_unsigned_t value) override {
    if (at_ != At::item_value || field_ != kSize) return false;
    item_.size = value;
    at_ = At::item;
    return true;
  }
  bool number_integer(number_integer_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& value) override {
    if (at_ == At::cmd_value) {
      if (value != kMirrorCommand) return false;
      at_ = At::top;
      return true;
    }
    if (at_ != At::item_value) return false;
    if (field_ == kPath)
      item_.path = std::move(value);
    else if (field_ == kName)
      item_.name = std::move(value);
    else if (field_ == kSource)
      item_.source = std::move(value);
    else
      return false;
    at_ = At::item;
    return true;
  }
  bool start_object(std::size_t) override {
    if (at_ == At::start) {
      at_ = At::top;
    } else if (at_ == At::args_value) {
      at_ = At::args;
    } else if (at_ == At::items) {
      // The previous item was moved from, and `source` may be absent, so the new one must start
      // blank.
      item_ = {};
      seen_ = 0;
      at_ = At::item;
    } else {
      return false;
    }
    return true;
  }
  bool key(string_t& key) override {
    if (at_ == At::top) {
      // "cmd" first, then "args", each once.
      if (key == "cmd" && !had_cmd_) {
        had_cmd_ = true;
        at_ = At::cmd_value;
      } else if (key == "args" && had_cmd_ && !had_args_) {
        had_args_ = true;
        at_ = At::args_value;
      } else {
        return false;
      }
      return true;
    }
    if (at_ == At::args) {
      if (key != kMirrorKey || had_items_) return false;
      had_items_ = true;
      at_ = At::items_value;
      return true;
    }
    if (at_ != At::item) return false;
    const unsigned field = key == "path"       ? kPath
                           : key == "name"     ? kName
                           : key == "size"     ? kSize
                           : key == "isFolder" ? kIsFolder
                           : key == "source"   ? kSource
                                               : 0;
    // An unknown key gives 0. After path and name seen_ is 1|2 = 3, so a second path (3 & 1 = 1)
    // stops the parse.
    if (field == 0 || (seen_ & field) != 0) return false;
    seen_ |= field;
    field_ = field;
    at_ = At::item_value;
    return true;
  }
  bool end_object() override {
    if (at_ == At::item) {
      // Source is not required: 15 (the four required bits) and 31 (with source) pass, while 11,
      // an item without its size, is refused.
      if ((seen_ & kRequired) != kRequired) return false;
      items.push_back(std::move(item_));
      at_ = At::items;
    } else if (at_ == At::args && had_items_) {
      at_ = At::top;
    } else if (at_ == At::top && had_args_) {
      at_ = At::end;
    } else {
      return false;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (at_ != At::items_value) return false;
    at_ = At::items;
    return true;
  }
  bool end_array() override {
    if (at_ != At::items) return false;
    // had_items_ stays set, so a second "items" is refused and the arguments can only close.
    at_ = At::args;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A full mirror goes start, top, cmd_value, top, args_value, args, items_value, items, then item
  // and item_value by turns for each field, back to items, args, top and end.
  enum class At { start, top, cmd_value, args_value, args, items_value, items, item, item_value, end };
  static constexpr unsigned kPath = 1, kName = 2, kSize = 4, kIsFolder = 8, kSource = 16;
  static constexpr unsigned kRequired = kPath | kName | kSize | kIsFolder;
  At at_ = At::start;
  bool had_cmd_ = false, had_args_ = false, had_items_ = false;
  unsigned seen_ = 0, field_ = 0;
  mcp::QueueItem item_;
};

// The mirror's items that repeat a key; none when none does, or when the
// message or its arguments repeat a key themselves (the value keeps the last
// of them, and a place would not tell which one the item stood in).
std::shared_ptr<RepeatedItemKeys> items_repeating_keys(std::string_view text) {
  const json::json_pointer args("/args"), items = args / std::string(kMirrorKey);
  auto out = std::make_shared<RepeatedItemKeys>();
  out->key = kMirrorKey;
  for (const base::RepeatedKey& r : base::repeated_keys(text)) {
    // An empty pointer is the message itself. Ruling it out here also keeps back() below from
    // throwing on it.
    if (r.object.empty() || r.object == args) return nullptr;
    if (r.object.parent_pointer() != items) continue;
    const std::string& place = r.object.back();
    // Only an array index counts: /args/items/3 gives "3". If `items` is an object, its member
    // names can land here too, and those that are not all digits are passed over.
    if (place.empty() || place.find_first_not_of("0123456789") != std::string::npos) continue;
    out->items.emplace_back(std::stoull(place), r.key);
  }
  if (out->items.empty()) return nullptr;
  // Pairs sort by place first, then by key.
  std::sort(out->items.begin(), out->items.end());
  return out;
}

}  // namespace

std::optional<app::PageMessage> read_page_message(std::string_view text) {
  // The page writes the command first; nothing else is tried this way.
  if (text.starts_with(R"({"cmd":"mcp_sync_queue",)")) {
    try {
      MirrorReader reader;
      // sax_parse is true only when the text is one whole JSON value and no event was refused, so
      // trailing text also leads to the usual reading.
      if (json::sax_parse(text.begin(), text.end(), &reader) && reader.done()) {
        auto prepared = std::make_shared<PreparedQueueItems>();
        prepared->key = kMirrorKey;
        prepared->items = std::move(reader.items);
        app::PageMessage out;
        out.command = kMirrorCommand;
        out.prepared = std::move(prepared);
        return out;
      }
    } catch (...) {
      // Out of memory: read the usual way, which refuses it as well.
    }
  }
  auto out = app::read_page_message(text);
  if (out && out->command == kMirrorCommand) {
    try {
      // Assigned only when something repeats; otherwise the message stays as the usual reading
      // made it.
      if (auto repeated = items_repeating_keys(text)) out->prepared = std::move(repeated);
    } catch (...) {
      // Out of memory: the items are read as the usual reading has them.
    }
  }
  return out;
}

}  // namespace quillvane::commands
