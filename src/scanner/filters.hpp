#pragma once
// File extensions and their categories: a fixed table, ASCII-only casing.
#include <optional>
#include <string>
#include <string_view>

#include "scanner/records.hpp"

namespace quillvane::scanner {

// The lower-case extension of a file name (final component), without its dot.
std::optional<std::string> file_extension(std::string_view name);

FileCategory category_for_extension(std::optional<std::string_view> extension);

}  // namespace quillvane::scanner
