#include "mcp/tools/duplicates_reply.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/text.hpp"
#include "duplicates/saved.hpp"
#include "platform/allocator.hpp"
#include "records/fields.hpp"

namespace quillvane::mcp {
namespace {

using nlohmann::json;
using records::DuplicateGroup;
using records::FileCategory;

// What the heap holds for a block of this many bytes, and for a string's text.
uint64_t chunk(uint64_t bytes) { return platform::allocator_cost().held(bytes); }
uint64_t text_heap(size_t length) { return platform::allocator_cost().held_string(length); }

// A member of an object: the map's node (its links and colour) around the
// key and the value.
constexpr uint64_t kMemberNode = 4 * sizeof(void*) + sizeof(json::object_t::value_type);

// The call's count so far: the records' heap, the heap its values take,
// their bytes in the pretty text, and those bytes once escaped into the
// body's string. Every so many elements `past` is asked whether the count
// is already too much; once it says so, nothing more is counted.
struct Meter {
  uint64_t records = 0;
  uint64_t values = 0;
  uint64_t text = 0;
  uint64_t body = 0;
  std::function<bool(const Meter&)> past;
  uint64_t elements = 0;
  bool stopped = false;

  void heap(uint64_t bytes) { values += bytes; }
  // Digits, blanks and brackets stay as they are in the body; a line break
  // or a quote is escaped there.
  void plain(uint64_t n) {
    text += n;
    body += n;
  }
  void escaped(uint64_t n) {
    text += n;
    body += 2 * n;
  }
  void indent(size_t depth) { plain(2 * uint64_t{depth}); }
  void element_done() {
    constexpr uint64_t kAskEvery = 4096;
    if (++elements % kAskEvery == 0 && past && past(*this)) stopped = true;
  }
};

void count_string(Meter& m, std::string_view s) {
  m.heap(chunk(sizeof(json::string_t)) + text_heap(s.size()));
  m.escaped(2);
  if (!text::is_valid_utf8(s)) {
    // Each byte as a replacement character, or escaped: 6 bytes at most.
    m.text += 6 * uint64_t{s.size()};
    m.body += 7 * uint64_t{s.size()};
    return;
  }
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      m.text += 2;
      m.body += 4;
    } else if (b == '\b' || b == '\f' || b == '\n' || b == '\r' || b == '\t') {
      m.text += 2;
      m.body += 3;
    } else if (b < 0x20) {
      m.text += 6;
      m.body += 7;
    } else {
      m.plain(1);
    }
  }
}

// `depth` is the level of the value itself; its members or elements stand
// one level deeper.
void count_value(Meter& m, std::string_view v, size_t) { count_string(m, v); }
void count_value(Meter& m, std::optional<std::string_view> v, size_t) {
  if (v)
    count_string(m, *v);
  else
    m.plain(4);
}
void count_value(Meter& m, uint64_t v, size_t) { m.plain(json_text::u64_size(v)); }
void count_value(Meter& m, std::optional<int64_t> v, size_t) { m.plain(v ? json_text::i64_size(*v) : 4); }
void count_value(Meter& m, bool v, size_t) { m.plain(v ? 4 : 5); }
void count_value(Meter& m, FileCategory v, size_t) { count_string(m, records::category_name(v)); }

template <class T>
void count_value(Meter& m, const std::vector<T>& items, size_t depth);

template <class V>
void count_member(Meter& m, size_t depth, std::string_view key, const V& value) {
  m.heap(chunk(kMemberNode) + text_heap(key.size()));
  m.indent(depth);
  m.escaped(2);
  m.plain(key.size() + 2);  // the key, ": "
  count_value(m, value, depth);
  m.plain(1);  // ','
  m.escaped(1);
}

void open_object(Meter& m) {
  m.heap(chunk(sizeof(json::object_t)));
  m.plain(1);
  m.escaped(1);
}

void close_object(Meter& m, size_t depth) {
  m.indent(depth);
  m.plain(1);
}

template <records::HasFields R>
void count_value(Meter& m, const R& r, size_t depth) {
  // A file's texts are the only heap of its record.
  if constexpr (std::is_same_v<R, records::FileEntry>) m.records += chunk(r.text.heap_bytes());
  open_object(m);
  records::for_each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    if (!m.stopped) count_member(m, depth + 1, records::kKey<R, I>, records::field_t<R, I>::access::get(r));
  });
  close_object(m, depth);
}

template <class T>
void count_value(Meter& m, const std::vector<T>& items, size_t depth) {
  const uint64_t n = items.size();
  m.records += chunk(items.capacity() * sizeof(T));
  // Elements pushed one by one: a room of up to twice their number, and
  // the room it grew from.
  m.heap(chunk(sizeof(json::array_t)) + chunk(2 * n * sizeof(json)) + chunk(n * sizeof(json)));
  if (n == 0) {
    m.plain(2);
    return;
  }
  m.plain(1);
  m.escaped(1);
  for (const T& item : items) {
    m.indent(depth + 1);
    count_value(m, item, depth + 1);
    m.plain(1);
    m.escaped(1);
    m.element_done();
    if (m.stopped) return;
  }
  m.indent(depth);
  m.plain(1);
}

// The body's members around the text, and the request's id, which the
// 1 MiB request bounds.
constexpr uint64_t kEnvelopeBytes = (uint64_t{1} << 20) + 256;

}  // namespace

Status check_duplicates_reply(const std::vector<DuplicateGroup>& groups) {
  Status refused;
  const auto fits = [&](const Meter& m) {
    // At once, at worst: the records and the values built from them; the
    // values and the text printed from them (its room up to twice its
    // length); the text and the body written from it, which the server
    // copies once more as it sends it. Counted as one sum over them all.
    const uint64_t held = m.records + m.values + 2 * m.text + m.body;
    refused = duplicates::check_groups_reply(groups, m.body, held);
    return refused.ok();
  };
  Meter m;
  m.body = kEnvelopeBytes;
  m.past = [&](const Meter& so_far) { return !fits(so_far); };
  // The result's members in the order the value keeps them; its numbers
  // at their longest.
  open_object(m);
  count_member(m, 1, "groupCount", UINT64_MAX);
  count_member(m, 1, "groups", groups);
  if (m.stopped) return refused;
  count_member(m, 1, "includesSystemFolders", false);
  for (const std::string_view key : {"minSizeBytes", "redundantFiles", "totalWastedBytes"})
    count_member(m, 1, key, UINT64_MAX);
  close_object(m, 0);
  fits(m);
  return refused;
}

}  // namespace quillvane::mcp
