#include "mcp/config.hpp"

#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/json_text.hpp"

namespace quillvane::mcp {
namespace {

using json = nlohmann::json;

// Outside input: containers deeper than this make the file invalid.

enum class Field { enabled, key, port, skipped };

// Reads the settings straight from the parser's events, so that a key given
// twice is seen (a parsed json object keeps only the last one).
class ConfigReader final : public nlohmann::json_sax<json> {
 public:
  McpConfig config;

  bool null() override { return scalar([&](Field f) { return f == Field::key ? (config.key.reset(), true) : false; }); }
  bool boolean(bool v) override {
    return scalar([&](Field f) { return f == Field::enabled ? (config.enabled = v, true) : false; });
  }
  // Only negative literals arrive here; a port has no sign.
  bool number_integer(number_integer_t) override { return scalar([](Field) { return false; }); }
  bool number_unsigned(number_unsigned_t v) override {
    return scalar([&](Field f) {
      if (f != Field::port || v > 65535) return false;
      config.port = static_cast<uint16_t>(v);
      return true;
    });
  }
  bool number_float(number_float_t, const string_t&) override { return scalar([](Field) { return false; }); }
  bool string(string_t& v) override {
    return scalar([&](Field f) { return f == Field::key ? (config.key = std::move(v), true) : false; });
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    Field f = Field::skipped;
    if (k == "enabled") f = Field::enabled;
    else if (k == "key") f = Field::key;
    else if (k == "port") f = Field::port;
    if (f != Field::skipped) {
      bool& seen = seen_[static_cast<int>(f)];
      if (seen) return false;
      seen = true;
    }
    pending_ = f;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // The field that the next value directly inside the top container fills.
  bool next_field(Field& f) {
    if (!top_is_array_) {
      f = pending_;
      return true;
    }
    static constexpr Field kOrder[] = {Field::enabled, Field::key, Field::port};
    if (index_ >= 3) return false;  // a fourth value
    f = kOrder[index_++];
    return true;
  }

  template <class Apply>
  bool scalar(Apply apply) {
    if (depth_ == 0) return false;  // the file must hold an object or an array
    if (depth_ > 1) return true;    // inside a skipped value
    Field f;
    if (!next_field(f)) return false;
    return f == Field::skipped || apply(f);
  }

  bool open(bool is_array) {
    if (depth_ == 0) {
      top_is_array_ = is_array;
    } else if (depth_ == 1) {
      Field f;
      if (!next_field(f) || f != Field::skipped) return false;
    }
    return ++depth_ <= static_cast<int>(base::kMaxJsonNesting);
  }

  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool top_is_array_ = false;
  std::size_t index_ = 0;
  Field pending_ = Field::skipped;
  bool seen_[3] = {false, false, false};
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

std::string write_mcp_config_text(const McpConfig& config) {
  std::string out = "{\n  \"enabled\": ";
  json_text::append_bool(out, config.enabled);
  out += ",\n  \"key\": ";
  json_text::append_opt_string(out, config.key);
  out += ",\n  \"port\": ";
  json_text::append_u64(out, config.port);
  out += "\n}";
  return out;
}

}  // namespace quillvane::mcp
