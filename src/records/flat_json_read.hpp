#pragma once
// The table-driven reader of a small flat record kept as JSON text (a
// snapshot's metadata, the assistant settings), straight from the parser's
// events so that a key given twice is seen (a parsed object keeps only the
// last one). The text holds an object of the record's keys, each at most
// once, other keys skipped with their values; or an array of its values in
// table order, no more than it has fields. A field the table requires (see
// records/fields.hpp) must be given; the others keep their defaults. A field
// takes only values of its type: a text a string, a flag a boolean, an
// unsigned integer a non-negative integer it can hold, a signed one any
// integer it can hold; null only an optional field; never an array or
// object. A refused text gives no record and no reason.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/fields.hpp"

namespace quillvane::records {
namespace flat_json {

// A value into a field, by the field's type; false when the type does not
// take it (overloads, not `if constexpr`, for clang 14's generic lambdas).
template <class T>
bool set_null(std::optional<T>& slot) {
  slot.reset();
  return true;
}
template <class T>
bool set_null(T&) {
  return false;
}

inline bool set_bool(bool& slot, bool v) {
  slot = v;
  return true;
}
template <class T>
bool set_bool(T&, bool) {
  return false;
}

template <class T>
inline constexpr bool is_number_v = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class T>
requires is_number_v<T>
bool set_unsigned(T& slot, uint64_t v) {
  if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
  slot = static_cast<T>(v);
  return true;
}
template <class T>
bool set_unsigned(T&, uint64_t) {
  return false;
}

template <class T>
requires(is_number_v<T>&& std::is_signed_v<T>) bool set_signed(T& slot, int64_t v) {
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
  slot = static_cast<T>(v);
  return true;
}
template <class T>
bool set_signed(T&, int64_t) {
  return false;
}

inline bool set_text(std::string& slot, std::string& v) {
  slot = std::move(v);
  return true;
}
inline bool set_text(std::optional<std::string>& slot, std::string& v) {
  slot = std::move(v);
  return true;
}
template <class T>
bool set_text(T&, std::string&) {
  return false;
}

template <HasFields R>
class Reader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // `max_depth`: containers nested deeper refuse the text; 0 for no bound.
  explicit Reader(size_t max_depth) : max_depth_(max_depth) {}

  bool null() override {
    return scalar([](auto& slot) { return set_null(slot); });
  }
  bool boolean(bool v) override {
    return scalar([&](auto& slot) { return set_bool(slot, v); });
  }
  // Only negative literals arrive here.
  bool number_integer(number_integer_t v) override {
    return scalar([&](auto& slot) { return set_signed(slot, v); });
  }
  bool number_unsigned(number_unsigned_t v) override {
    return scalar([&](auto& slot) { return set_unsigned(slot, v); });
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar([](auto&) { return false; });
  }
  bool string(string_t& v) override {
    return scalar([&](auto& slot) { return set_text(slot, v); });
  }
  bool binary(binary_t&) override {
    return scalar([](auto&) { return false; });
  }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    int f = kSkipped;
    for_each_field<R>([&](auto i) {
      if (k == kKey<R, decltype(i)::value>) f = static_cast<int>(decltype(i)::value);
    });
    if (f != kSkipped) {
      if (seen_[f]) return false;
      seen_[f] = true;
    }
    pending_ = f;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // The record once the text is read whole; none when a required field is missing.
  std::optional<R> result() {
    if (top_is_array_) {
      if (count_ < required_in_array<R>()) return std::nullopt;
    } else {
      bool whole = true;
      for_each_field<R>([&](auto i) {
        if (required_in_map<R, decltype(i)::value>() && !seen_[decltype(i)::value]) whole = false;
      });
      if (!whole) return std::nullopt;
    }
    return std::move(record_);
  }

 private:
  static constexpr int kFields = static_cast<int>(kFieldCount<R>);
  static constexpr int kSkipped = -1;

  // The field that the next value directly inside the top container fills.
  bool next_field(int& f) {
    if (!top_is_array_) {
      f = pending_;
      return true;
    }
    if (count_ >= static_cast<size_t>(kFields)) return false;  // a value past the last field
    f = static_cast<int>(count_++);
    return true;
  }

  template <class Apply>
  bool scalar(Apply apply) {
    if (depth_ == 0) return false;  // the text must hold an object or an array
    if (depth_ > 1) return true;    // inside a skipped value
    int f;
    if (!next_field(f)) return false;
    if (f == kSkipped) return true;
    return at_field<R>(static_cast<size_t>(f),
                       [&](auto i) { return apply(field_t<R, decltype(i)::value>::access::slot(record_)); });
  }

  bool open(bool is_array) {
    if (depth_ == 0) {
      top_is_array_ = is_array;
    } else if (depth_ == 1) {
      int f;
      if (!next_field(f) || f != kSkipped) return false;  // a known field holds no container
    }
    ++depth_;
    return max_depth_ == 0 || depth_ <= max_depth_;
  }

  bool close() {
    --depth_;
    return true;
  }

  size_t max_depth_;
  size_t depth_ = 0;
  bool top_is_array_ = false;
  size_t count_ = 0;
  int pending_ = kSkipped;
  bool seen_[kFields] = {};
  R record_{};
};

}  // namespace flat_json

template <HasFields R>
std::optional<R> read_flat_json(std::string_view text, size_t max_depth = 0) {
  flat_json::Reader<R> reader(max_depth);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false))
    return std::nullopt;
  return reader.result();
}

}  // namespace quillvane::records
