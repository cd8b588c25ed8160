#pragma once
// What one get_duplicates call holds at once, counted from the groups it
// keeps before any value is built: their records, the JSON values made from
// them, the pretty text the server prints from the values, and that text
// again as a string inside the JSON-RPC body. Pure; any thread.
#include <vector>

#include "base/result.hpp"
#include "records/records.hpp"

namespace quillvane::mcp {

// "Duplicate report is too large: {count} files" (the kept groups' files)
// when the call would hold more than stored files may take
// (duplicates::check_groups_reply). The count stops once it is past that.
// The heap counted as the allocator in use holds it
// (platform::allocator_cost()), with the JSON library's node sizes.
Status check_duplicates_reply(const std::vector<records::DuplicateGroup>& groups);

}  // namespace quillvane::mcp
