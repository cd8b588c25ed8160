#include "mcp/settings/config.hpp"

#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "mcp/settings/config_fields.hpp"
#include "records/flat_json_read.hpp"

namespace quillvane::mcp {

std::optional<McpConfig> parse_mcp_config(std::string_view text) {
  // The parser would skip a byte-order mark and stop at a NUL byte; JSON
  // text has neither.
  if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos) return std::nullopt;
  // The settings' own bound on nesting; the fields, their keys and their
  // positional order are the settings' field table.
  return records::read_flat_json<McpConfig>(text, base::kMaxJsonNesting);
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
