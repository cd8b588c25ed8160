#pragma once
// The connector's lines in the application log. Every line begins "mcp: "
// and stays one line: client text inside it (tool names, paths, error texts
// quoting them) cannot start a line of its own. one_log_line builds with
// clang 14; mcp_log writes through the application log.
#include <string>
#include <string_view>

namespace quillvane::mcp {

// "mcp: " and the message with every control character (and U+0085,
// U+2028, U+2029) written as an escape such as \n or \x1b.
std::string one_log_line(std::string_view message);

// Writes one_log_line(message) to the application log. Any thread.
void mcp_log(std::string_view message);

}  // namespace quillvane::mcp
