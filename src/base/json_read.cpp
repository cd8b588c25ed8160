/*
 * Outside text is scanned for nesting depth before nlohmann's parser sees it, so neither building
 * a value nor the walk for repeated keys starts on text that is too deep. That walk is a separate
 * SAX pass, since a parsed object no longer shows that a key came twice. The lookups work on a
 * value already parsed and answer with a null pointer or nullopt when the member is not there.
 */
#include "base/json_read.hpp"

#include <unordered_set>

namespace quillvane::base {

bool nests_deeper_than(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so the quote in \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Counted down only above 0: a stray closer would otherwise wrap the unsigned depth around
      // to a huge value.
      --depth;
    }
  }
  return false;
}

std::optional<nlohmann::json> parse_outside_json(std::string_view text, JsonRefusal* why) {
  if (nests_deeper_than(text, kMaxJsonNesting)) {
    if (why) *why = JsonRefusal::TooDeep;
    return std::nullopt;
  }
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a failed parse comes back as a discarded value.
  if (value.is_discarded()) {
    if (why) *why = JsonRefusal::NotJson;
    return std::nullopt;
  }
  return value;
}

namespace {

// Follows the containers open at each point of the text, and the keys each
// open object has given so far.
class RepeatFinder {
 public:
  using json = nlohmann::json;
  std::vector<RepeatedKey> found;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool string(json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(json::string_t& key) {
    Open& at = open_.back();
    if (!at.keys.insert(key).second && !at.told) {
      at.told = true;
      json::json_pointer where;
      // The outermost container has no place of its own, so the path starts at index 1. In
      // [{"a":1,"a":2}] the inner object's step is "0", which gives the pointer /0 and the key a.
      for (size_t i = 1; i < open_.size(); ++i) where.push_back(open_[i].step);
      found.push_back({std::move(where), key});
    }
    // Moved last, because the set and the report above still copy the key. A container opened next
    // takes it as its step.
    at.member = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Open {
    bool object;
    std::string step;  // its place in the container around it
    std::unordered_set<std::string> keys;
    bool told = false;
    std::string member;  // an object's last key
    size_t count = 0;    // an array's elements so far
  };
  std::string place() const {
    if (open_.empty()) return {};
    const Open& at = open_.back();
    return at.object ? at.member : std::to_string(at.count);
  }
  bool open(bool object) {
    open_.push_back(Open{object, place(), {}, false, {}, 0});
    return true;
  }
  bool close() {
    open_.pop_back();
    // A closed container is itself a value of the one around it, so the pop comes first and the
    // count goes to the parent.
    return value();
  }
  bool value() {
    if (!open_.empty() && !open_.back().object) ++open_.back().count;
    return true;
  }
  std::vector<Open> open_;
};

}  // namespace

std::vector<RepeatedKey> repeated_keys(std::string_view text) {
  if (nests_deeper_than(text, kMaxJsonNesting)) return {};
  RepeatFinder finder;
  nlohmann::json::sax_parse(text.begin(), text.end(), &finder);
  return std::move(finder.found);
}

const nlohmann::json* json_member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

const nlohmann::json* json_member_not_null(const nlohmann::json& args, std::string_view key) {
  const nlohmann::json* v = json_member(args, key);
  return v && !v->is_null() ? v : nullptr;
}

std::optional<std::string> json_string_member(const nlohmann::json& args, std::string_view key) {
  const nlohmann::json* v = json_member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<uint64_t> json_unsigned(const nlohmann::json& value) {
  // Unsigned is tested first because is_number_integer() holds for it too: 2^63 read as int64_t
  // would come out negative and be refused.
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

}  // namespace quillvane::base
