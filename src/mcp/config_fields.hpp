#pragma once
// The field table of the assistant settings (see records/fields.hpp): the
// order of mcp.json's lines and of its positional form.
#include "mcp/config.hpp"
#include "records/fields.hpp"

namespace quillvane::records {

template <>
struct Fields<mcp::McpConfig> {
  static constexpr std::string_view name = "McpConfig";
  static constexpr auto list = std::make_tuple(field<&mcp::McpConfig::enabled>("enabled"),  //
                                               field<&mcp::McpConfig::key>("key"),          //
                                               field<&mcp::McpConfig::port>("port"));
};

}  // namespace quillvane::records
