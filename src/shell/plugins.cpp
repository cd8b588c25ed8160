// The plugins that start-up registers: opener, updater, process, dialog.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "app/logging.hpp"
#include "base/json_read.hpp"
#include "shell/core.hpp"
#include "updater/updater.hpp"

namespace quillvane::shell {
namespace {

// Checks the URL against the scope before the host sees it. Refusals are answered here; for an
// accepted URL the resolver is handed to the host.
class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  bool invoke(std::string_view command, const nlohmann::json& args, Host& host, const AppContext& ctx,
              const app::Resolver& resolve) override {
    // False goes back without a reply; true means the command was this plugin's, even when it is
    // refused.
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

// The updater's work (the manifest, the download, the check and the
// replacement of the program's file) runs on a thread of its own; replies
// and channel messages hop to the main thread by themselves.
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterPluginOptions options) : options_(std::move(options)) {}
  std::string_view name() const override { return "updater"; }
  bool invoke(std::string_view command, const nlohmann::json& args, Host& host, const AppContext& ctx,
              const app::Resolver& resolve) override {
    if (command == "check") {
      check(settings(ctx), running(ctx), resolve);
      return true;
    }
    if (command == "download_and_install") {
      download_and_install(args, host, settings(ctx), running(ctx), resolve);
      return true;
    }
    return false;
  }

 private:
  // What the calls and their threads share. The mutex guards updates and next_rid; installing is
  // atomic and is used without it. An update stays in the map from the check that found it until
  // it has been installed.
  struct Pending {
    std::mutex mutex;
    std::map<uint64_t, updater::AvailableUpdate> updates;
    uint64_t next_rid = 1;
    std::atomic<bool> installing{false};
  };

  updater::UpdaterSettings settings(const AppContext& ctx) const {
    updater::UpdaterSettings s;
    const nlohmann::json updater = ctx.plugin_settings.value("updater", nlohmann::json::object());
    // Only the first endpoint counts, and only if it is text; another shape, such as an empty
    // array or a plain string, leaves the endpoint at its default.
    if (const auto* endpoints = base::json_member(updater, "endpoints");
        endpoints && endpoints->is_array() && !endpoints->empty() && endpoints->front().is_string())
      s.endpoint = endpoints->front().get<std::string>();
    s.pubkey = base::json_string_member(updater, "pubkey").value_or("");
    s.ca_file = options_.ca_file;
    return s;
  }

  static updater::Version running(const AppContext& ctx) {
    const SemVer& v = ctx.package.version;
    return updater::Version{static_cast<uint32_t>(v.major), static_cast<uint32_t>(v.minor),
                            static_cast<uint32_t>(v.patch)};
  }

  static nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
  }

  void check(updater::UpdaterSettings settings, updater::Version running, const app::Resolver& resolve) {
    // With no update server configured there is never an update to offer.
    if (settings.endpoint.empty()) return resolve(app::Reply::value("null"));
    // The thread is detached and may outlive this call and the plugin, so it holds its own copies
    // and a share of the pending state rather than this.
    std::thread([pending = pending_, settings = std::move(settings), running, resolve] {
      app::guarded([&] {
        auto found = updater::check_for_update(settings, running);
        if (!found) return resolve(app::Reply::error(found.error()));
        if (!*found) return resolve(app::Reply::value("null"));
        const updater::AvailableUpdate& update = **found;
        // Built before the update is moved into the map below, since update refers to the object
        // that is moved from.
        nlohmann::json record = {{"currentVersion", update.current.text()},
                                 {"version", update.version.text()},
                                 {"date", optional_text(update.date)},
                                 {"body", optional_text(update.notes)},
                                 {"rawJson", update.raw}};
        {
          // Stored before the reply is sent, so the page cannot learn a rid that is not in the map
          // yet. Numbers start at 1 and go up: two checks that find the same version give 1 and 2,
          // and both stay pending.
          std::lock_guard lock(pending->mutex);
          const uint64_t rid = pending->next_rid++;
          record["rid"] = rid;
          pending->updates.emplace(rid, std::move(**found));
        }
        resolve(app::Reply::value(json_text(record)));
      });
    }).detach();
  }

  // Checks the arguments, then that the update is pending, and only then claims the installing
  // flag, so those refusals leave the flag as it was. The thread does the work and sends the final
  // reply.
  void download_and_install(const nlohmann::json& args, Host& host, updater::UpdaterSettings settings,
                            updater::Version running, const app::Resolver& resolve) {
    const std::string full = "plugin:updater|download_and_install";
    const auto* rid_value = base::json_member(args, "rid");
    const auto rid = rid_value ? base::json_unsigned(*rid_value) : std::nullopt;
    if (!rid) return resolve(app::Reply::error(app::invalid_args_text(full, "rid")));
    const auto* channel_value = base::json_member(args, "onEvent");
    const auto channel = channel_value ? parse_channel(*channel_value) : std::nullopt;
    if (!channel) return resolve(app::Reply::error(app::invalid_args_text(full, "onEvent")));
    // A copy is taken under the lock, so the thread installs from its own record and the lock is
    // not held during the download.
    std::optional<updater::AvailableUpdate> update;
    {
      std::lock_guard lock(pending_->mutex);
      if (const auto it = pending_->updates.find(*rid); it != pending_->updates.end()) update = it->second;
    }
    if (!update) return resolve(app::Reply::error("No update with the number " + std::to_string(*rid) + " is pending"));
    // The exchange sets the flag and tells its old value in one step, so of two calls at once just
    // one goes on.
    if (pending_->installing.exchange(true)) return resolve(app::Reply::error("An update is already being installed"));
    // A thread that cannot start must not leave the next try refused.
    struct Release {
      // Must exist before the thread is made: if making it throws, the destructor clears the flag.
      std::shared_ptr<Pending> pending;
      bool armed = true;
      ~Release() {
        if (armed) pending->installing = false;
      }
    } release{pending_};
    std::thread([pending = pending_, settings = std::move(settings), running, update = std::move(*update),
                 program = options_.program_path, rid = *rid, channel = *channel, send = host.channel_sender(),
                 resolve] {
      // Empty until the work has an outcome; if still empty at the end, it gives the
      // unexpected-failure text.
      std::optional<app::Reply> reply;
      app::guarded([&] {
        const auto message = [&](const char* event, nlohmann::json data) {
          nlohmann::json m = {{"event", event}};
          // Null data leaves the key out: Finished is {"event":"Finished"}, while Started with an
          // unknown length still carries an empty data object.
          if (!data.is_null()) m["data"] = std::move(data);
          send(channel, json_text(m));
        };
        updater::InstallProgress progress;
        progress.started = [&](std::optional<uint64_t> length) {
          message("Started", length ? nlohmann::json{{"contentLength", *length}} : nlohmann::json::object());
        };
        progress.chunk = [&](uint64_t bytes) { message("Progress", {{"chunkLength", bytes}}); };
        progress.finished = [&] { message("Finished", nullptr); };
        if (auto st = updater::install_update(settings, running, update, program, progress); !st) {
          reply = app::Reply::error(st.error());
          return;
        }
        std::lock_guard lock(pending->mutex);
        // Erased only after success, so a failed install can be tried again with the same rid.
        pending->updates.erase(rid);
        reply = app::Reply::value("null");
      });
      // Cleared before the reply, so a page that tries again as soon as it hears of a failure is
      // not told that an install is running.
      pending->installing = false;
      resolve(reply ? std::move(*reply) : app::Reply::error("The update failed unexpectedly"));
    }).detach();
    // From here the thread clears the flag; were this still armed, leaving the function would
    // clear it while the install runs.
    release.armed = false;
  }

  UpdaterPluginOptions options_;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  bool invoke(std::string_view command, const nlohmann::json& args, Host& host, const AppContext&,
              const app::Resolver& resolve) override {
    if (command == "exit") {
      // Stays 0 when the code is missing or not an integer: 3 exits with 3, but 1.5 or "3" with 0.
      int code = 0;
      if (const auto* given = base::json_member(args, "code"); given && given->is_number_integer())
        code = given->get<int>();
      host.exit(code);
      return true;
    }
    if (command == "restart") {
      // Only a failed restart is answered here; exit gets no reply from this plugin.
      if (auto st = host.restart(); !st) resolve(app::Reply::error(st.error()));
      return true;
    }
    return false;
  }
};

// Parses the arguments into a request and hands it to the host with the resolver; only arguments
// that do not parse are answered here.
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

// The plugin classes sit in an unnamed namespace, so other sources create them through these
// functions.
std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> updater_plugin(UpdaterPluginOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}
std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace quillvane::shell
