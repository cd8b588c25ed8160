#include "mcp/config.hpp"

#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "mcp/config_fields.hpp"

namespace quillvane::mcp {
namespace {

using json = nlohmann::json;

constexpr int kFields = static_cast<int>(records::kFieldCount<McpConfig>);
constexpr int kSkipped = -1;

// A value into a field, by the field's type; false when the type does not
// take it.
bool set_null(std::optional<std::string>& slot) {
  slot.reset();
  return true;
}
template <class T>
bool set_null(T&) {
  return false;
}
bool set_bool(bool& slot, bool v) {
  slot = v;
  return true;
}
template <class T>
bool set_bool(T&, bool) {
  return false;
}
// A port has no sign.
bool set_unsigned(uint16_t& slot, uint64_t v) {
  if (v > 65535) return false;
  slot = static_cast<uint16_t>(v);
  return true;
}
template <class T>
bool set_unsigned(T&, uint64_t) {
  return false;
}
bool set_text(std::optional<std::string>& slot, std::string& v) {
  slot = std::move(v);
  return true;
}
template <class T>
bool set_text(T&, std::string&) {
  return false;
}

// Reads the settings straight from the parser's events, so that a key given
// twice is seen (a parsed json object keeps only the last one). The fields,
// their keys and their positional order are the settings' field table.
class ConfigReader final : public nlohmann::json_sax<json> {
 public:
  McpConfig config;

  bool null() override {
    return scalar([&](auto& slot) { return set_null(slot); });
  }
  bool boolean(bool v) override {
    return scalar([&](auto& slot) { return set_bool(slot, v); });
  }
  // Only negative literals arrive here; no field takes them.
  bool number_integer(number_integer_t) override {
    return scalar([](auto&) { return false; });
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
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    int f = kSkipped;
    records::for_each_field<McpConfig>([&](auto i) {
      if (k == records::kKey<McpConfig, decltype(i)::value>) f = static_cast<int>(decltype(i)::value);
    });
    if (f != kSkipped) {
      if (seen_[f]) return false;
      seen_[f] = true;
    }
    pending_ = f;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // The field that the next value directly inside the top container fills.
  bool next_field(int& f) {
    if (!top_is_array_) {
      f = pending_;
      return true;
    }
    if (index_ >= kFields) return false;  // a value past the last field
    f = index_++;
    return true;
  }

  template <class Apply>
  bool scalar(Apply apply) {
    if (depth_ == 0) return false;  // the file must hold an object or an array
    if (depth_ > 1) return true;    // inside a skipped value
    int f;
    if (!next_field(f)) return false;
    if (f == kSkipped) return true;
    return records::at_field<McpConfig>(static_cast<size_t>(f), [&](auto i) {
      return apply(records::field_t<McpConfig, decltype(i)::value>::access::slot(config));
    });
  }

  bool open(bool is_array) {
    if (depth_ == 0) {
      top_is_array_ = is_array;
    } else if (depth_ == 1) {
      int f;
      if (!next_field(f) || f != kSkipped) return false;
    }
    return ++depth_ <= static_cast<int>(base::kMaxJsonNesting);
  }

  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool top_is_array_ = false;
  int index_ = 0;
  int pending_ = kSkipped;
  bool seen_[kFields] = {};
};

}  // namespace

std::optional<McpConfig> parse_mcp_config(std::string_view text) {
  // The parser would skip a byte-order mark and stop at a NUL byte; JSON
  // text has neither.
  if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos) return std::nullopt;
  ConfigReader reader;
  if (!json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, /*strict=*/true,
                       /*ignore_comments=*/false))
    return std::nullopt;
  return reader.config;
}

namespace {
void write_value(std::string& out, bool v) { json_text::append_bool(out, v); }
void write_value(std::string& out, const std::optional<std::string>& v) {
  json_text::append_opt_string(out, v ? std::optional<std::string_view>(*v) : std::nullopt);
}
void write_value(std::string& out, uint16_t v) { json_text::append_u64(out, v); }
}  // namespace

std::string write_mcp_config_text(const McpConfig& config) {
  std::string out = "{";
  records::for_each_field<McpConfig>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    out += I == 0 ? "\n  \"" : ",\n  \"";
    out += records::kKey<McpConfig, I>;
    out += "\": ";
    write_value(out, records::field_t<McpConfig, I>::access::get(config));
  });
  out += "\n}";
  return out;
}

}  // namespace quillvane::mcp
