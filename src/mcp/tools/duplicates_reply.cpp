#include "mcp/tools/duplicates_reply.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/text.hpp"
#include "duplicates/saved.hpp"
#include "records/fields.hpp"

namespace quillvane::mcp {
namespace {

using nlohmann::json;
using records::DuplicateGroup;
using records::FileCategory;

// One piece of the reply: the heap its values take, its bytes in the pretty
// text, and those bytes once escaped into the body's string.
struct Cost {
  uint64_t values = 0;
  uint64_t text = 0;
  uint64_t body = 0;
  Cost& operator+=(const Cost& o) {
    values += o.values;
    text += o.text;
    body += o.body;
    return *this;
  }
};

uint64_t chunk(uint64_t bytes) { return bytes == 0 ? 0 : std::max<uint64_t>(32, (bytes + 8 + 15) / 16 * 16); }

// A text this short lives inside its string object.
const size_t kInlineText = std::string().capacity();
// A member of an object: the map's node (its links and colour) around the
// key and the value.
constexpr uint64_t kMemberNode = 4 * sizeof(void*) + sizeof(json::object_t::value_type);

uint64_t text_heap(size_t length) { return length > kInlineText ? chunk(length + 1) : 0; }

// Digits, blanks and brackets stay as they are in the body; a line break or
// a quote is escaped there.
Cost plain(uint64_t n) { return {0, n, n}; }
Cost escaped(uint64_t n) { return {0, n, 2 * n}; }
Cost indent(size_t depth) { return plain(2 * uint64_t{depth}); }

Cost string_value(std::string_view s) {
  Cost c{chunk(sizeof(json::string_t)) + text_heap(s.size()), 0, 0};
  c += escaped(2);
  if (!text::is_valid_utf8(s)) {
    // Each byte as a replacement character, or escaped: 6 bytes at most.
    c.text += 6 * uint64_t{s.size()};
    c.body += 7 * uint64_t{s.size()};
    return c;
  }
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      c += {0, 2, 4};
    } else if (b == '\b' || b == '\f' || b == '\n' || b == '\r' || b == '\t') {
      c += {0, 2, 3};
    } else if (b < 0x20) {
      c += {0, 6, 7};
    } else {
      c += plain(1);
    }
  }
  return c;
}

// `depth` is the level of the value itself; its members or elements stand
// one level deeper.
Cost value_cost(std::string_view v, size_t) { return string_value(v); }
Cost value_cost(std::optional<std::string_view> v, size_t) { return v ? string_value(*v) : plain(4); }
Cost value_cost(uint64_t v, size_t) { return plain(json_text::u64_size(v)); }
Cost value_cost(std::optional<int64_t> v, size_t) { return plain(v ? json_text::i64_size(*v) : 4); }
Cost value_cost(bool v, size_t) { return plain(v ? 4 : 5); }
Cost value_cost(FileCategory v, size_t) { return string_value(records::category_name(v)); }

Cost member(size_t depth, std::string_view key, const Cost& value) {
  Cost c{chunk(kMemberNode) + text_heap(key.size()), 0, 0};
  c += indent(depth);
  c += escaped(2);
  c += plain(key.size() + 2);  // the key, ": "
  c += value;
  c += plain(1);  // ','
  c += escaped(1);
  return c;
}

Cost object(size_t depth, const Cost& members) {
  Cost c{chunk(sizeof(json::object_t)), 0, 0};
  c += plain(1);
  c += escaped(1);
  c += members;
  c += indent(depth);
  c += plain(1);
  return c;
}

template <class T>
Cost value_cost(const std::vector<T>& items, size_t depth);

template <records::HasFields R>
Cost value_cost(const R& r, size_t depth) {
  Cost members;
  records::for_each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    members += member(depth + 1, records::kKey<R, I>, value_cost(records::field_t<R, I>::access::get(r), depth + 1));
  });
  return object(depth, members);
}

template <class T>
Cost value_cost(const std::vector<T>& items, size_t depth) {
  const uint64_t n = items.size();
  // Elements pushed one by one: a room of up to twice their number, and
  // the room it grew from.
  Cost c{chunk(sizeof(json::array_t)) + chunk(2 * n * sizeof(json)) + chunk(n * sizeof(json)), 0, 0};
  if (n == 0) return c += plain(2);
  c += plain(1);
  c += escaped(1);
  for (const T& item : items) {
    c += indent(depth + 1);
    c += value_cost(item, depth + 1);
    c += plain(1);
    c += escaped(1);
  }
  c += indent(depth);
  c += plain(1);
  return c;
}

uint64_t records_bytes(const std::vector<DuplicateGroup>& groups) {
  uint64_t n = chunk(groups.capacity() * sizeof(DuplicateGroup));
  for (const DuplicateGroup& g : groups) {
    n += chunk(g.files.capacity() * sizeof(records::FileEntry));
    for (const records::FileEntry& f : g.files) n += chunk(f.text.heap_bytes());
  }
  return n;
}

// The body's members around the text, and the request's id, which the
// 1 MiB request bounds.
constexpr uint64_t kEnvelopeBytes = (uint64_t{1} << 20) + 256;

}  // namespace

DuplicatesReplyCost duplicates_reply_cost(const std::vector<DuplicateGroup>& groups) {
  // The result's members in the order the value keeps them; its numbers
  // at their longest.
  Cost members = member(1, "groupCount", value_cost(UINT64_MAX, 1));
  members += member(1, "groups", value_cost(groups, 1));
  members += member(1, "includesSystemFolders", value_cost(false, 1));
  for (const std::string_view key : {"minSizeBytes", "redundantFiles", "totalWastedBytes"})
    members += member(1, key, value_cost(UINT64_MAX, 1));
  const Cost result = object(0, members);
  return {records_bytes(groups), result.values, result.text, result.body + kEnvelopeBytes};
}

Status check_duplicates_reply(const std::vector<DuplicateGroup>& groups) {
  const DuplicatesReplyCost cost = duplicates_reply_cost(groups);
  // At once, at worst: the records and the values built from them; the
  // values and the text printed from them (its room up to twice its
  // length); the text and the body written from it, which the server
  // copies once more as it sends it. Counted as one sum over them all.
  const uint64_t held = cost.records + cost.values + 2 * cost.text + cost.body;
  return duplicates::check_groups_reply(groups, cost.body, held);
}

}  // namespace quillvane::mcp
