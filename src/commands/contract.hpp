#pragma once
// The contract between the back end and the page, as JSON: every command of
// the table with its kind and argument keys, the record field tables and the
// file categories. `quillvane-invoke --contract` prints it; the page's types
// in ui/src/shared/generated/contract.ts are generated from it.
#include <nlohmann/json.hpp>

namespace quillvane::commands {

nlohmann::json contract_json();

}  // namespace quillvane::commands
