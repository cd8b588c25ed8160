#pragma once
// File extensions and their categories: a fixed table, ASCII-only casing.
#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace quillvane::scanner {

// The lower-case extension of a file name (final component), without its dot;
// "so" for a shared library with version parts (libc.so.6).
std::optional<std::string> file_extension(std::string_view name);
// The same extension as the bytes of `name` it stands in, case as given.
std::optional<std::string_view> file_extension_slice(std::string_view name);

records::FileCategory category_for_extension(std::optional<std::string_view> extension);

// The category of a regular file: one without an extension whose execute bit
// is set is a program, as Linux names them; otherwise by its extension.
records::FileCategory category_for_file(std::optional<std::string_view> extension, bool executable);

// A file with the extension and category its name gives, size on disk equal
// to its size; for code and tests that build records by hand.
records::FileEntry make_file_entry(std::string_view path, std::string_view name, uint64_t size);

}  // namespace quillvane::scanner
