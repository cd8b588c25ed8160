#pragma once
// Reading JSON that comes from outside: one parse with a bound on nesting,
// and the lookups that the readers of the commands' arguments, the shell's
// plugins and the assistant's tools share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillvane::base {

// Outside JSON nests at most this deep. Deeper input is refused whole,
// before a value is built: copying or writing a deep value recurses.
inline constexpr size_t kMaxJsonNesting = 512;

// Whether the arrays and objects of the text nest deeper than `max_depth`;
// brackets inside strings do not count. One pass, no recursion.
bool nests_deeper_than(std::string_view text, size_t max_depth);

enum class JsonRefusal { NotJson, TooDeep };

// Exactly one JSON value of any kind with optional white space around it,
// or why not (`why`, when given): not JSON (an empty text included), or
// nested deeper than kMaxJsonNesting.
std::optional<nlohmann::json> parse_outside_json(std::string_view text, JsonRefusal* why = nullptr);

// An object of a JSON text that gives a key more than once (a parsed value
// keeps only the last): where the object is, and the first key it repeats.
struct RepeatedKey {
  nlohmann::json::json_pointer object;
  std::string key;
};
// The objects of the text that repeat a key, in the order of their first
// repeats; one pass over the text, keeping no value. A text that is not JSON
// has those before where it fails, one nested too deep none.
std::vector<RepeatedKey> repeated_keys(std::string_view text);

// The value under `key`; none when `args` is not an object or lacks the key.
const nlohmann::json* json_member(const nlohmann::json& args, std::string_view key);
// The same, a null value counting as absent.
const nlohmann::json* json_member_not_null(const nlohmann::json& args, std::string_view key);
// The string under `key`; none when absent, null or not a string.
std::optional<std::string> json_string_member(const nlohmann::json& args, std::string_view key);
// An integer of 0 or more, whichever integer kind holds it (parsed text
// gives unsigned ones, a value built in code may be signed); none else.
std::optional<uint64_t> json_unsigned(const nlohmann::json& value);

}  // namespace quillvane::base
