/*
 * Encodes a single CSV field in one pass; callers add the separators and row ends.
 */
#include "base/csv.hpp"

namespace quillvane::base {

std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    // The field a"b comes out as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace quillvane::base
