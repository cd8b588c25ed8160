#pragma once
// The field tables of the connector's records (see records/fields.hpp): the
// page's queue mirror, the connector's status and the staged items.
#include "mcp/state.hpp"
#include "mcp/tools.hpp"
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

template <>
struct Fields<mcp::StagedItem> {
  static constexpr std::string_view name = "StagedItem";
  static constexpr auto list = std::make_tuple(field<&mcp::StagedItem::path>("path"),  //
                                               field<&mcp::StagedItem::name>("name"),  //
                                               field<&mcp::StagedItem::size>("size"),  //
                                               field<&mcp::StagedItem::is_folder>("isFolder"));
};

}  // namespace quillvane::records
