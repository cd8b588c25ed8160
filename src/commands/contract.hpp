#pragma once
// The contract between the back end and the page, as JSON: every command of
// the table with its kind, argument keys and reply, the events with their
// payloads, the record field tables, the file categories, the system folders
// the deletion dialog warns of and the registration command lines. `quillvane-invoke --contract` prints it; the page's types
// in ui/src/shared/generated/contract.ts are generated from it.
#include <nlohmann/json.hpp>

namespace quillvane::commands {

nlohmann::json contract_json();

}  // namespace quillvane::commands
