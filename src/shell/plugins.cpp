// The plugins that start-up registers: opener, updater, process, dialog.
#include "shell/core.hpp"

#include "base/json_read.hpp"

namespace quillvane::shell {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  bool invoke(std::string_view command, const nlohmann::json& args, Host& host, const AppContext& ctx,
              const app::Resolver& resolve) override {
    if (command != "open_url") return false;
    const auto url = base::json_string_member(args, "url");
    if (!url) {
      resolve(app::Reply::error(app::invalid_args_text("plugin:opener|open_url", "url")));
      return true;
    }
    // Opening with a named program is outside the scope.
    const bool with_program = base::json_member_not_null(args, "with") != nullptr;
    if (with_program || !ctx.opener_scope.allows(*url)) {
      resolve(app::Reply::error("Not allowed to open url " + *url));
      return true;
    }
    host.open_uri(*url, resolve);
    return true;
  }
};

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  bool invoke(std::string_view command, const nlohmann::json&, Host&, const AppContext& ctx,
              const app::Resolver& resolve) override {
    if (command != "check" && command != "download" && command != "install" && command != "download_and_install")
      return false;
    // With no update server configured there is never an update to offer.
    const nlohmann::json endpoints =
        ctx.plugin_settings.value("updater", nlohmann::json::object()).value("endpoints", nlohmann::json::array());
    const bool no_endpoint = !endpoints.is_array() || endpoints.empty();
    if (command == "check" && no_endpoint) {
      resolve(app::Reply::value("null"));
      return true;
    }
    resolve(app::Reply::error("The updater is not available in this version"));
    return true;
  }
};

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  bool invoke(std::string_view command, const nlohmann::json& args, Host& host, const AppContext&,
              const app::Resolver& resolve) override {
    if (command == "exit") {
      int code = 0;
      if (const auto* given = base::json_member(args, "code"); given && given->is_number_integer())
        code = given->get<int>();
      host.exit(code);
      return true;
    }
    if (command == "restart") {
      if (auto st = host.restart(); !st) resolve(app::Reply::error(st.error()));
      return true;
    }
    return false;
  }
};

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  bool invoke(std::string_view command, const nlohmann::json& args, Host& host, const AppContext&,
              const app::Resolver& resolve) override {
    if (command == "message") {
      auto request = parse_message_dialog(args);
      if (!request)
        resolve(app::Reply::error(app::invalid_args_text("plugin:dialog|message", "message")));
      else
        host.show_message(std::move(*request), resolve);
      return true;
    }
    if (command == "save" || command == "open") {
      auto request = parse_file_dialog(args, command == "save");
      if (!request)
        resolve(app::Reply::error(app::invalid_args_text("plugin:dialog|" + std::string(command), "options")));
      else
        host.show_file_dialog(std::move(*request), resolve);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }
std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace quillvane::shell
