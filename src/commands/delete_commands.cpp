/*
 * Passes both deletion commands to the same deletion call, differing only in the mode, and shapes
 * its result as a reply.
 */
#include "commands/delete_commands.hpp"

#include "deletion/delete.hpp"

namespace quillvane::commands {

namespace {
// The text is taken as finished JSON and wrapped without parsing or quoting; an error is passed on
// unchanged.
Result<Json> delete_reply(Result<std::string> r) {
  if (!r) return std::move(r).take_error();
  return Json{std::move(*r)};
}
}  // namespace

Result<Json> delete_to_recycle_bin(app::AppHandle app, std::vector<std::string> paths,
                                   std::optional<std::string> confirmation) {
  return delete_reply(deletion::delete_command(app, std::move(paths), confirmation, deletion::DeleteMode::RecycleBin));
}

Result<Json> delete_permanently(app::AppHandle app, std::vector<std::string> paths,
                                std::optional<std::string> confirmation) {
  return delete_reply(deletion::delete_command(app, std::move(paths), confirmation, deletion::DeleteMode::Permanent));
}

}  // namespace quillvane::commands
