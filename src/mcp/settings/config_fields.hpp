#pragma once
// The field table of the assistant settings (see records/fields.hpp): the
// order of mcp.json's lines and of its positional form. Every field may be
// left out; it then keeps its default.
#include "mcp/settings/config.hpp"
#include "records/fields.hpp"

namespace quillvane::records {

template <>
struct Fields<mcp::McpConfig> {
  static constexpr std::string_view name = "McpConfig";
  static constexpr auto list = std::make_tuple(field<&mcp::McpConfig::enabled, defaulted>("enabled"),  //
                                               field<&mcp::McpConfig::key, defaulted>("key"),          //
                                               field<&mcp::McpConfig::port, defaulted>("port"));
};

}  // namespace quillvane::records
