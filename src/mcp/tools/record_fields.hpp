#pragma once
// The field table of the staging tool's items (see records/fields.hpp), the
// "mcp-stage" payload.
#include "mcp/tools/tools.hpp"
#include "records/fields.hpp"

namespace quillvane::records {

template <>
struct Fields<mcp::StagedItem> {
  static constexpr std::string_view name = "StagedItem";
  static constexpr auto list = std::make_tuple(field<&mcp::StagedItem::path>("path"),  //
                                               field<&mcp::StagedItem::name>("name"),  //
                                               field<&mcp::StagedItem::size>("size"),  //
                                               field<&mcp::StagedItem::is_folder>("isFolder"));
};

}  // namespace quillvane::records
