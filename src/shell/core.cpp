/*
 * Turns one page invocation into exactly one reply: invoke wraps the resolver, checks the caller
 * and, for "plugin:" names, the permission table, then hands the command to a built-in group, a
 * registered plugin or the program's own handler. Handlers report whether they knew the command,
 * and a false return becomes an error reply in invoke_plugin. The listener list is the shared
 * state: listen and unlisten edit it, emit selects from it, and close_requested consults it to
 * decide whether the window may go at once. The parse functions turn loose JSON arguments into
 * checked requests and give nullopt on a bad shape.
 */
#include "shell/core.hpp"

#include <algorithm>
#include <atomic>

#include "app/logging.hpp"
#include "base/json_read.hpp"
#include "platform/process.hpp"

namespace quillvane::shell {
namespace {

using base::json_member_not_null;
using base::json_string_member;

std::string invalid_args(std::string_view command, std::string_view key) {
  return app::invalid_args_text(command, key);
}

// "Any" on either side meets everything, while "App" meets only "App". The remaining kinds are
// compared by label alone, so a listener on AnyLabel "main" hears an event sent to Window "main".
bool targets_meet(const EventTarget& listener, const EventTarget& emitted) {
  if (listener.kind == "Any" || emitted.kind == "Any") return true;
  if (listener.kind == "App" || emitted.kind == "App") return listener.kind == emitted.kind;
  return listener.label == emitted.label;
}

// Returns true because an error reply still counts as handled; false would make invoke_plugin send
// a second answer.
bool fail(const app::Resolver& resolve, std::string text) {
  resolve(app::Reply::error(std::move(text)));
  return true;
}

// Each invocation is answered once, whatever its handler does.
app::Resolver once(app::Resolver resolve) {
  // std::function may be copied, so the flag lives behind a shared_ptr and all copies of the
  // resolver see the same one. The atomic exchange lets just one caller through even if two
  // threads answer together; later replies are dropped.
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [done, resolve = std::move(resolve)](app::Reply reply) {
    if (!done->exchange(true)) resolve(std::move(reply));
  };
}

}  // namespace

std::string json_text(const nlohmann::json& value) {
  // The default handler of dump throws on invalid UTF-8; replacing the bad bytes keeps such a
  // string from failing the whole reply.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_delivery_json(std::string& list, std::string_view event, std::string_view payload_json,
                          const std::vector<Delivery>& to) {
  // With an empty list, event "tick", payload 5, handler 7 and listener 3 this writes
  // [["tick",5,[[7,3]]] and leaves the outer bracket open. The payload is inserted as it stands,
  // so it must already be valid JSON.
  list.push_back(list.empty() ? '[' : ',');
  list.append("[").append(json_text(event)).append(",").append(payload_json.empty() ? "null" : payload_json);
  list.append(",[");
  for (size_t i = 0; i < to.size(); ++i) {
    if (i) list.push_back(',');
    list.append("[")
        .append(std::to_string(to[i].handler))
        .append(",")
        .append(std::to_string(to[i].event_id))
        .append("]");
  }
  list.append("]]");
}

std::optional<uint64_t> parse_channel(const nlohmann::json& value) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // A bare prefix with no digits is refused rather than read as channel 0.
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
  uint64_t id = 0;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently to another channel. At
    // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX, while 6 is refused.
    if (id > (UINT64_MAX - digit) / 10) return std::nullopt;
    id = id * 10 + digit;
  }
  return id;
}

Status restart_program(const std::string& program, const std::vector<std::string>& argv) {
  if (program.empty()) return err("could not find the program to restart");
  // An empty argv has no element to skip, so the range then starts at its end and gives no
  // arguments.
  const std::vector<std::string> args(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  auto started = platform::start_program(program, args);
  if (!started) return err("could not restart: " + started.error());
  return {};
}

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

// Null means everyone and a bare string means any target with that label. An object needs a known
// kind, and a label too unless the kind is Any or App; anything else gives nullopt, which callers
// report as an invalid argument.
std::optional<EventTarget> parse_event_target(const nlohmann::json& value) {
  if (value.is_null()) return EventTarget{};
  if (value.is_string()) return EventTarget{"AnyLabel", value.get<std::string>()};
  if (!value.is_object()) return std::nullopt;
  const auto kind = json_string_member(value, "kind");
  if (!kind) return std::nullopt;
  if (*kind == "Any" || *kind == "App") return EventTarget{*kind, ""};
  if (*kind == "AnyLabel" || *kind == "Window" || *kind == "Webview" || *kind == "WebviewWindow") {
    const auto label = json_string_member(value, "label");
    if (!label) return std::nullopt;
    return EventTarget{*kind, *label};
  }
  return std::nullopt;
}

std::optional<MessageDialogRequest> parse_message_dialog(const nlohmann::json& args) {
  MessageDialogRequest r;
  const auto message = json_string_member(args, "message");
  if (!message) return std::nullopt;
  r.message = *message;
  r.title = json_string_member(args, "title").value_or("");
  r.kind = json_string_member(args, "kind").value_or("info");
  // An unknown kind refuses the whole request, whereas a missing one has already become "info".
  if (r.kind != "info" && r.kind != "warning" && r.kind != "error") return std::nullopt;
  r.ok_label = json_string_member(args, "okButtonLabel").value_or("");
  // Stays optional, so a dialog without a cancel label can be told from one whose label is empty.
  r.cancel_label = json_string_member(args, "cancelButtonLabel");
  return r;
}

std::optional<FileDialogRequest> parse_file_dialog(const nlohmann::json& args, bool save) {
  FileDialogRequest r;
  r.save = save;
  const auto* options = json_member_not_null(args, "options");
  // Missing or null options are valid and leave the defaults; options of another type are an
  // error.
  if (!options) return r;
  if (!options->is_object()) return std::nullopt;
  r.title = json_string_member(*options, "title").value_or("");
  r.default_path = json_string_member(*options, "defaultPath");
  if (const auto* filters = json_member_not_null(*options, "filters")) {
    if (!filters->is_array()) return std::nullopt;
    for (const auto& f : *filters) {
      FileFilter filter;
      filter.name = json_string_member(f, "name").value_or("");
      const auto* exts = json_member_not_null(f, "extensions");
      // One malformed filter refuses the request instead of being dropped, so a dialog never opens
      // with fewer filters than the page asked for. An empty extensions array passes.
      if (!exts || !exts->is_array()) return std::nullopt;
      for (const auto& e : *exts) {
        if (!e.is_string()) return std::nullopt;
        filter.extensions.push_back(e.get<std::string>());
      }
      r.filters.push_back(std::move(filter));
    }
  }
  // A flag that is absent or not a boolean falls back quietly, unlike the filters above.
  const auto flag = [&](const char* key, bool fallback) {
    const auto* v = json_member_not_null(*options, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
  };
  // Picking several files or a folder applies only to opening, so a save request forces both off
  // whatever the page sent.
  r.multiple = !save && flag("multiple", false);
  r.directory = !save && flag("directory", false);
  r.can_create_directories = flag("canCreateDirectories", true);
  return r;
}

ShellCore::ShellCore(const AppContext& ctx, Host& host, app::AppHandle handle, CommandHandler own,
                     std::vector<std::unique_ptr<Plugin>> plugins)
    : ctx_(ctx), host_(host), handle_(std::move(handle)), own_(std::move(own)), plugins_(std::move(plugins)) {}

void ShellCore::invoke(app::Invocation inv, bool local_page) {
  inv.resolve = once(std::move(inv.resolve));
  // This copy outlives the move of inv into own_ below, so the catch block can still answer. It
  // shares the answered flag with the handler's resolver.
  const app::Resolver resolve = inv.resolve;
  // Only the program's own page reaches the back end at all.
  if (!local_page) return resolve(app::Reply::error(acl_refusal_text(inv.command)));
  try {
    constexpr std::string_view prefix = "plugin:";
    if (inv.command.starts_with(prefix)) {
      if (!ctx_.acl.allows(inv.command, inv.window, local_page))
        return resolve(app::Reply::error(acl_refusal_text(inv.command)));
      // "plugin:window|set_title" splits into "window" and "set_title". Both views point into
      // inv.command, so inv must stay unmoved until invoke_plugin returns.
      const std::string_view rest = std::string_view(inv.command).substr(prefix.size());
      const size_t bar = rest.find('|');
      if (bar == std::string_view::npos) return resolve(app::Reply::error(acl_refusal_text(inv.command)));
      return invoke_plugin(rest.substr(0, bar), rest.substr(bar + 1), inv);
    }
    own_(std::move(inv), handle_);
  } catch (...) {
    // Covers what a handler throws before it returns. If it had already answered, this error is
    // discarded by the wrapper from once.
    auto text = app::log_caught_exception(std::current_exception());
    resolve(app::Reply::error(text.value_or("unknown error")));
  }
}

// The built-in groups are matched first, so a registered plugin named "app", "event" or "window"
// would not be reached. Among the registered ones the first with the name gets the command, and
// the search ends there even if it declines.
void ShellCore::invoke_plugin(std::string_view plugin, std::string_view command, const app::Invocation& inv) {
  bool handled = false;
  if (plugin == "app")
    handled = invoke_app(command, inv.resolve);
  else if (plugin == "event")
    handled = invoke_event(command, inv.args, inv.resolve);
  else if (plugin == "window")
    handled = invoke_window(command, inv.args, inv.resolve);
  else
    for (const auto& p : plugins_)
      if (p->name() == plugin) {
        handled = p->invoke(command, inv.args, host_, ctx_, inv.resolve);
        break;
      }
  if (!handled) inv.resolve(app::Reply::error("Command " + inv.command + " is not available"));
}

bool ShellCore::invoke_app(std::string_view command, const app::Resolver& resolve) {
  std::string text;
  if (command == "version" || command == "shell_version")
    text = ctx_.package.version.text();
  else if (command == "name")
    text = ctx_.package.name;
  else if (command == "identifier")
    text = ctx_.identifier;
  else
    return false;
  resolve(app::Reply::value(json_text(text)));
  return true;
}

bool ShellCore::invoke_event(std::string_view command, const nlohmann::json& args, const app::Resolver& resolve) {
  const std::string full = "plugin:event|" + std::string(command);
  const auto event = json_string_member(args, "event");
  // Checked before the command is looked at, so listen, unlisten and both emits all need a valid
  // event name.
  if (!event || !valid_event_name(*event)) return fail(resolve, invalid_args(full, "event"));
  if (command == "listen") {
    const auto target = parse_event_target(args.is_object() && args.contains("target") ? args["target"] : nullptr);
    const auto* handler = json_member_not_null(args, "handler");
    if (!target) return fail(resolve, invalid_args(full, "target"));
    if (!handler || !handler->is_number_unsigned()) return fail(resolve, invalid_args(full, "handler"));
    // The number is what the page later passes to unlisten, and it travels with each delivery
    // beside the page's callback number.
    const uint64_t id = next_listener_++;
    listeners_.push_back(Listener{id, *event, *target, handler->get<uint64_t>()});
    resolve(app::Reply::value(std::to_string(id)));
    return true;
  }
  if (command == "unlisten") {
    const auto* id = json_member_not_null(args, "eventId");
    if (!id || !id->is_number_unsigned()) return fail(resolve, invalid_args(full, "eventId"));
    const uint64_t want = id->get<uint64_t>();
    // Number and event must both match. When nothing does, the reply is still null, so unlistening
    // twice is harmless.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == want && l.event == *event; });
    resolve(app::Reply::value("null"));
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    // A plain emit keeps the default target Any and so reaches every listener of the event.
    EventTarget target;
    if (command == "emit_to") {
      const auto parsed = parse_event_target(args.contains("target") ? args["target"] : nullptr);
      if (!parsed) return fail(resolve, invalid_args(full, "target"));
      target = *parsed;
    }
    const auto* payload = json_member_not_null(args, "payload");
    emit(*event, payload ? json_text(*payload) : "null", target);
    resolve(app::Reply::value("null"));
    return true;
  }
  return false;
}

bool ShellCore::invoke_window(std::string_view command, const nlohmann::json& args, const app::Resolver& resolve) {
  const std::string full = "plugin:window|" + std::string(command);
  // Unknown commands leave before the label check, so they are reported as not available and not
  // as a bad argument.
  if (command != "set_title" && command != "title" && command != "destroy" && command != "close") return false;
  const auto label = json_string_member(args, "label");
  if (!label) return fail(resolve, invalid_args(full, "label"));
  if (!host_.has_window(*label)) return fail(resolve, "window not found");
  if (command == "set_title") {
    const auto value = json_string_member(args, "value");
    if (!value) return fail(resolve, invalid_args(full, "value"));
    host_.set_title(*label, *value);
    resolve(app::Reply::value("null"));
  } else if (command == "title") {
    resolve(app::Reply::value(json_text(host_.title(*label))));
  } else if (command == "destroy") {
    // The reply goes out while the window still exists; after the destroy there may be no page to
    // receive it.
    resolve(app::Reply::value("null"));
    host_.destroy_window(*label);
  } else {
    resolve(app::Reply::value("null"));
    // Closes at once only when no listener wants a say; otherwise the event has been sent and the
    // window stays.
    if (close_requested(*label)) host_.destroy_window(*label);
  }
  return true;
}

void ShellCore::emit(const std::string& event, const std::string& payload_json, const EventTarget& target) {
  // The matches are collected before the host is called, so a delivery that changes listeners_
  // cannot upset the loop. They go out in the order they were registered.
  std::vector<Delivery> to;
  for (const auto& l : listeners_)
    if (l.event == event && targets_meet(l.target, target)) to.push_back(Delivery{l.handler, l.id});
  if (!to.empty()) host_.deliver(event, payload_json, to);
}

bool ShellCore::close_requested(std::string_view label) {
  const EventTarget target{"Window", std::string(label)};
  // Uses the same match as emit, so a true result means the event below has at least one receiver.
  // A listener on target App does not count, because this target is a Window.
  const bool page_decides = std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.event == kCloseRequestedEvent && targets_meet(l.target, target);
  });
  if (!page_decides) return true;
  emit(std::string(kCloseRequestedEvent), "null", target);
  return false;
}

// next_listener_ is left alone: numbers are not reused, so a late unlisten from the old page
// cannot remove a listener of the new one.
void ShellCore::page_replaced() { listeners_.clear(); }

}  // namespace quillvane::shell
