#pragma once
// Bodies of the deletion commands: the page's items to the trash or for good.
// The bodies are called through the command table (commands/table.cpp): by the page and by quillvane-invoke.
#include <optional>
#include <string>
#include <vector>

#include "app/handle.hpp"
#include "base/result.hpp"
#include "commands/frame.hpp"

namespace quillvane::commands {

Result<Json> delete_to_recycle_bin(app::AppHandle app, std::vector<std::string> paths,
                                   std::optional<std::string> confirmation);
Result<Json> delete_permanently(app::AppHandle app, std::vector<std::string> paths,
                                std::optional<std::string> confirmation);

}  // namespace quillvane::commands
