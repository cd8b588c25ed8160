#include "commands/dispatch.hpp"

#include <thread>

#include "scanner/drives.hpp"
#include "scanner/records_json.hpp"

namespace quillvane::commands {

// Interim table: list_drives only, until the full command table lands.
bool invoke_handler(app::Invocation inv, const app::AppHandle&) {
  if (inv.command != "list_drives") return false;
  const auto it = inv.args.find("includeNetwork");
  const bool include_network = it != inv.args.end() && it->is_boolean() && it->get<bool>();
  std::thread([include_network, resolve = std::move(inv.resolve)] {
    std::string out;
    scanner::write_list_json(scanner::list_drives_blocking(include_network), out, scanner::write_drive_info_json);
    resolve(app::Reply::value(std::move(out)));
  }).detach();
  return true;
}

std::string command_not_found_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

}  // namespace quillvane::commands
