#pragma once
// The events the back end sends the page: their names and what their payload
// is, in the contract's type names. The senders use these names; the page's
// types are generated from this table.
#include <array>
#include <string_view>

namespace quillvane::app {

inline constexpr std::string_view kScanProgressEvent = "scan-progress";
inline constexpr std::string_view kDeleteProgressEvent = "delete-progress";
inline constexpr std::string_view kMcpStageEvent = "mcp-stage";
inline constexpr std::string_view kMcpUnstageEvent = "mcp-unstage";
inline constexpr std::string_view kMcpStartScanEvent = "mcp-start-scan";

struct EventRow {
  std::string_view name;
  std::string_view payload;  // a record name or "text"
  bool list = false;         // a list of `payload`
};

inline constexpr std::array<EventRow, 5> kEventTable = {{
    {kScanProgressEvent, "ScanProgress"},
    {kDeleteProgressEvent, "DeleteProgress"},
    {kMcpStageEvent, "StagedItem", true},
    {kMcpUnstageEvent, "text", true},  // the paths as the assistant gave them
    {kMcpStartScanEvent, "text"},      // the drive letter
}};

}  // namespace quillvane::app
