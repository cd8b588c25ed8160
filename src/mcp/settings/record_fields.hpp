#pragma once
// The field tables of the connector's shared records (see records/fields.hpp):
// the page's queue mirror and the connector's status.
#include "mcp/settings/state.hpp"
#include "records/fields.hpp"

namespace quillvane::records {

// The page may leave the source out, at the end of an array too.
template <>
struct Fields<mcp::QueueItem> {
  static constexpr std::string_view name = "QueueItem";
  static constexpr auto list = std::make_tuple(field<&mcp::QueueItem::path>("path"),           //
                                               field<&mcp::QueueItem::name>("name"),           //
                                               field<&mcp::QueueItem::size>("size"),           //
                                               field<&mcp::QueueItem::is_folder>("isFolder"),  //
                                               field<&mcp::QueueItem::source, defaulted>("source"));
};

template <>
struct Fields<mcp::McpStatus> {
  static constexpr std::string_view name = "McpStatus";
  static constexpr auto list = std::make_tuple(field<&mcp::McpStatus::enabled>("enabled"),  //
                                               field<&mcp::McpStatus::running>("running"),  //
                                               field<&mcp::McpStatus::port>("port"),        //
                                               field<&mcp::McpStatus::url>("url"),          //
                                               field<&mcp::McpStatus::key>("key"),          //
                                               field<&mcp::McpStatus::error>("error"));
};

}  // namespace quillvane::records
