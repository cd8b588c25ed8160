#pragma once
// CSV fields, as the deletion log and the CSV report write them: quoted only
// when they hold a comma, a double quote, CR or LF, quotes doubled inside.
#include <string>
#include <string_view>

namespace quillvane::base {

std::string csv_field(std::string_view field);

}  // namespace quillvane::base
