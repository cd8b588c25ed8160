#pragma once
// What one get_duplicates call holds at once, counted from the groups it
// keeps before any value is built: their records, the JSON values made from
// them, the pretty text the server prints from the values, and that text
// again as a string inside the JSON-RPC body. Pure; any thread.
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "records/records.hpp"

namespace quillvane::mcp {

struct DuplicatesReplyCost {
  uint64_t records = 0;  // the kept groups as loaded
  uint64_t values = 0;   // the JSON values of the result
  uint64_t text = 0;     // the result's pretty text
  uint64_t body = 0;     // the JSON-RPC body that carries the text
};

// Upper bounds for the allocator of the build (glibc: 16-byte chunks with an
// 8-byte header, 32 bytes at least) and the JSON library's node sizes.
DuplicatesReplyCost duplicates_reply_cost(const std::vector<records::DuplicateGroup>& groups);

// "Duplicate report is too large: {count} files" (the kept groups' files)
// when the call would hold more than stored files may take.
Status check_duplicates_reply(const std::vector<records::DuplicateGroup>& groups);

}  // namespace quillvane::mcp
