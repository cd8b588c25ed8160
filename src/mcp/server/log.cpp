#include "mcp/server/log.hpp"

#include "app/logging.hpp"

namespace quillvane::mcp {

void mcp_log(std::string_view message) { app::write_log(one_log_line(message)); }

}  // namespace quillvane::mcp
