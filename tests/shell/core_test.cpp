/*
 * Drives ShellCore against a host that records what it is asked to do, so a test can check both
 * the reply to a command and its effect. The fixture's call sends a command through invoke and
 * returns the reply, and listen is built on call, so listeners register by the same road as a
 * page's request. This works without waiting because the fake host and the handler resolve at
 * once. Events go the other way, from emit or a close request to the host's list of deliveries.
 * The last test stands alone and checks the JSON text that carries deliveries.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "base/version.hpp"
#include "shell/core.hpp"

namespace quillvane::shell {
namespace {

// Stands in for the window system. Methods that take a resolver record the request and answer at
// once with a fixed reply, so a test sees the result as soon as invoke returns.
struct FakeHost final : Host {
  std::string window_title = "Quillvane";
  bool destroyed = false;
  std::optional<int> exited;
  std::vector<std::tuple<std::string, std::string, std::vector<Delivery>>> deliveries;
  std::vector<std::string> opened;
  std::optional<FileDialogRequest> file_dialog;
  std::optional<MessageDialogRequest> message;

  // Knows one window, "main", which stops existing once destroy_window has been called.
  bool has_window(std::string_view label) const override { return !destroyed && label == "main"; }
  void set_title(std::string_view, const std::string& t) override { window_title = t; }
  std::string title(std::string_view) const override { return window_title; }
  void destroy_window(std::string_view) override { destroyed = true; }
  // Stores one entry per event with all its listeners, so the size of deliveries counts events,
  // not listeners reached.
  void deliver(const std::string& e, const std::string& p, const std::vector<Delivery>& to) override {
    deliveries.emplace_back(e, p, to);
  }
  void open_uri(const std::string& url, app::Resolver done) override {
    opened.push_back(url);
    done(app::Reply::value("null"));
  }
  void show_message(MessageDialogRequest r, app::Resolver done) override {
    message = r;
    done(app::Reply::value("\"Ok\""));
  }
  void show_file_dialog(FileDialogRequest r, app::Resolver done) override {
    file_dialog = r;
    done(app::Reply::value("\"/chosen/path.html\""));
  }
  // Keeps the code instead of ending the process, so the test can go on and read it.
  void exit(int code) override { exited = code; }
  // Fails on purpose, which lets a test follow a host error back to the caller.
  Status restart() override { return err("no restart in tests"); }
  ChannelSender channel_sender() override {
    return [](uint64_t, std::string) {};
  }
};

class ShellCoreTest : public ::testing::Test {
 protected:
  ShellCoreTest() : ctx_(build_app_context(PageAssets{})) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(opener_plugin());
    plugins.push_back(updater_plugin());
    plugins.push_back(process_plugin());
    plugins.push_back(dialog_plugin());
    core_ = std::make_unique<ShellCore>(
        ctx_, host_, app::AppHandle{},
        [this](app::Invocation inv, const app::AppHandle&) {
          // Puts command, arguments and window into one string, so a single comparison covers all
          // that reached the handler.
          own_.push_back(inv.command + " " + inv.args.dump() + " " + inv.window);
          if (inv.command == "throws") throw std::runtime_error("boom");
          // Resolves here and again on the next line, to show that the second reply is dropped.
          if (inv.command == "twice") inv.resolve(app::Reply::value("1"));
          inv.resolve(app::Reply::value("\"own\""));
        },
        std::move(plugins));
  }

  // Invokes and returns the one reply.
  app::Reply call(const std::string& command, nlohmann::json args = nlohmann::json::object(), bool local = true,
                  const std::string& window = "main") {
    std::vector<app::Reply> replies;
    app::Invocation inv;
    inv.command = command;
    inv.args = std::move(args);
    inv.window = window;
    // The resolver writes into a local of this call, so the reply must come before invoke returns.
    inv.resolve = [&](app::Reply r) { replies.push_back(std::move(r)); };
    core_->invoke(std::move(inv), local);
    // Catches a missing reply as well as a doubled one; the line below then avoids reading the
    // front of an empty list.
    EXPECT_EQ(replies.size(), 1u) << command;
    return replies.empty() ? app::Reply::error("no reply") : replies.front();
  }

  // Registers a listener and returns the event id from the reply. The handler is the page's own
  // number, while the id is what unlisten expects. If the reply is an error text, stoull throws
  // and the test fails there.
  uint64_t listen(const std::string& event, nlohmann::json target, uint64_t handler) {
    const auto r = call("plugin:event|listen", {{"event", event}, {"target", target}, {"handler", handler}});
    EXPECT_TRUE(r.ok) << r.body;
    return std::stoull(r.body);
  }

  AppContext ctx_;
  FakeHost host_;
  std::vector<std::string> own_;
  // Declared last so that it is destroyed first: it was built on ctx_ and host_, and its handler
  // writes to own_.
  std::unique_ptr<ShellCore> core_;
};

void expect_reply(const app::Reply& r, bool ok, const std::string& body) {
  EXPECT_EQ(r.ok, ok) << r.body;
  EXPECT_EQ(r.body, body);
}

TEST_F(ShellCoreTest, PluginCommandsPassThePermissionTableFirst) {
  expect_reply(call("plugin:window|set_title", {{"label", "main"}, {"value", "Quillvane 0.1.16"}}), true, "null");
  EXPECT_EQ(host_.window_title, "Quillvane 0.1.16");
  expect_reply(call("plugin:window|title", {{"label", "main"}}), true, "\"Quillvane 0.1.16\"");
  expect_reply(call("plugin:window|set_size", {{"label", "main"}}), false,
               "Command plugin:window|set_size not allowed by ACL");
  expect_reply(call("plugin:window|set_title", {{"label", "main"}, {"value", "x"}}, true, "second"), false,
               "Command plugin:window|set_title not allowed by ACL");
  expect_reply(call("plugin:nothing"), false, "Command plugin:nothing not allowed by ACL");
  // The refused call from "second" carried the value "x", so the unchanged title shows that it
  // stopped before the host.
  EXPECT_EQ(host_.window_title, "Quillvane 0.1.16");
  // Allowed but not offered by this shell.
  expect_reply(call("plugin:tray|new"), false, "Command plugin:tray|new is not available");
  // Plugin commands, whether answered or refused, do not fall through to the program's own
  // handler.
  EXPECT_TRUE(own_.empty());
}

TEST_F(ShellCoreTest, TheAppGroupAnswersFromThePackageRecord) {
  // A good reply is JSON text, so a string comes back in quotes; error replies are plain text.
  expect_reply(call("plugin:app|version"), true, "\"" + std::string(base::kVersion) + "\"");
  expect_reply(call("plugin:app|name"), true, "\"Quillvane\"");
  expect_reply(call("plugin:app|identifier"), true, "\"com.kestu.quillvane\"");
}

TEST_F(ShellCoreTest, OwnCommandsGoToTheHandlerOnlyFromTheOwnPage) {
  expect_reply(call("list_drives", {{"includeNetwork", false}}), true, "\"own\"");
  ASSERT_EQ(own_.size(), 1u);
  EXPECT_EQ(own_[0], "list_drives {\"includeNetwork\":false} main");
  expect_reply(call("list_drives", {}, false), false, "Command list_drives not allowed by ACL");
  expect_reply(call("plugin:app|version", {}, false), false, "Command plugin:app|version not allowed by ACL");
  // Still one entry: the call that was not local was refused before the handler ran.
  EXPECT_EQ(own_.size(), 1u);
}

TEST_F(ShellCoreTest, AFailingHandlerIsAnsweredOnce) {
  // The text of the exception becomes the body of the error reply.
  expect_reply(call("throws"), false, "boom");
  expect_reply(call("twice"), true, "1");
}

TEST_F(ShellCoreTest, EventsReachTheirListenersUntilReleased) {
  const uint64_t any = listen("scan-progress", {{"kind", "Any"}}, 7);
  const uint64_t other = listen("delete-progress", {{"kind", "Any"}}, 8);
  EXPECT_NE(any, other);
  core_->emit("scan-progress", "{\"files\":1}");
  ASSERT_EQ(host_.deliveries.size(), 1u);
  // These names refer into the deliveries vector, so they are read before the next emit, which may
  // move its elements.
  const auto& [event, payload, to] = host_.deliveries[0];
  EXPECT_EQ(event, "scan-progress");
  EXPECT_EQ(payload, "{\"files\":1}");
  ASSERT_EQ(to.size(), 1u);
  EXPECT_EQ(to[0].handler, 7u);
  EXPECT_EQ(to[0].event_id, any);

  expect_reply(call("plugin:event|emit", {{"event", "delete-progress"}, {"payload", {{"processed", 2}}}}), true,
               "null");
  ASSERT_EQ(host_.deliveries.size(), 2u);
  // The page sends its payload as a JSON value, and the host gets it as compact text.
  EXPECT_EQ(std::get<1>(host_.deliveries[1]), "{\"processed\":2}");

  expect_reply(call("plugin:event|unlisten", {{"event", "scan-progress"}, {"eventId", any}}), true, "null");
  // With its only listener gone, the event does not reach the host at all, not even with an empty
  // list.
  core_->emit("scan-progress", "{}");
  EXPECT_EQ(host_.deliveries.size(), 2u);

  // A new document drops every listener of the old one.
  core_->page_replaced();
  // This listener was never released by hand, so the silence comes from page_replaced.
  core_->emit("delete-progress", "{}");
  EXPECT_EQ(host_.deliveries.size(), 2u);
}

TEST_F(ShellCoreTest, ListenRefusesMalformedArguments) {
  // In order: a space in the name, an empty name, an unknown target kind, a Window target without
  // its label, a handler given as a string, and no handler.
  const nlohmann::json bad[] = {
      {{"event", "bad name"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
      {{"event", ""}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
      {{"event", "ok"}, {"target", {{"kind", "Planet"}}}, {"handler", 1}},
      {{"event", "ok"}, {"target", {{"kind", "Window"}}}, {"handler", 1}},
      {{"event", "ok"}, {"target", {{"kind", "Any"}}}, {"handler", "1"}},
      {{"event", "ok"}, {"target", {{"kind", "Any"}}}},
  };
  for (const auto& args : bad) EXPECT_FALSE(call("plugin:event|listen", args).ok) << args.dump();
  // A refused call leaves no half-made listener behind.
  EXPECT_EQ(core_->listener_count(), 0u);
}

TEST_F(ShellCoreTest, TheCloseRequestAsksThePageOnlyWhileItListens) {
  // True means the window may close now; false means the page has been asked and the decision is
  // left to it.
  EXPECT_TRUE(core_->close_requested("main"));
  EXPECT_TRUE(host_.deliveries.empty());

  // A listener bound to another window does not count, so "main" may still close at once.
  listen(std::string(kCloseRequestedEvent), {{"kind", "Window"}, {"label", "other"}}, 3);
  EXPECT_TRUE(core_->close_requested("main"));

  const uint64_t id = listen(std::string(kCloseRequestedEvent), {{"kind", "Window"}, {"label", "main"}}, 4);
  EXPECT_FALSE(core_->close_requested("main"));
  // One delivery in all: the two earlier requests, which returned true, sent nothing.
  ASSERT_EQ(host_.deliveries.size(), 1u);
  EXPECT_EQ(std::get<1>(host_.deliveries[0]), "null");
  EXPECT_EQ(std::get<2>(host_.deliveries[0]).front().event_id, id);

  // The page's own close call takes the same road; destroy does not ask.
  expect_reply(call("plugin:window|close", {{"label", "main"}}), true, "null");
  // The close command sent the event a second time and left the window standing, because the page
  // still listens.
  EXPECT_EQ(host_.deliveries.size(), 2u);
  EXPECT_FALSE(host_.destroyed);
  expect_reply(call("plugin:window|destroy", {{"label", "main"}}), true, "null");
  EXPECT_TRUE(host_.destroyed);
}

TEST_F(ShellCoreTest, TheOpenerKeepsToItsScope) {
  expect_reply(call("plugin:opener|open_url", {{"url", "https://example.org/"}}), true, "null");
  expect_reply(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}), false,
               "Not allowed to open url file:///etc/passwd");
  // Naming a program to open with is refused even though the address itself is within the scope.
  expect_reply(call("plugin:opener|open_url", {{"url", "https://example.org/"}, {"with", "sh"}}), false,
               "Not allowed to open url https://example.org/");
  EXPECT_FALSE(call("plugin:opener|open_url", {{"url", 5}}).ok);
  // Only the first call got as far as the host.
  EXPECT_EQ(host_.opened, std::vector<std::string>{"https://example.org/"});
}

TEST_F(ShellCoreTest, DialogProcessAndUpdaterPlugins) {
  // The extra braces make filters an array holding one object; with one pair fewer it would be the
  // object itself.
  const nlohmann::json save = {
      {"options",
       {{"defaultPath", "Quillvane-C-summary.html"}, {"filters", {{{"name", "HTML"}, {"extensions", {"html"}}}}}}}};
  expect_reply(call("plugin:dialog|save", save), true, "\"/chosen/path.html\"");
  ASSERT_TRUE(host_.file_dialog);
  EXPECT_TRUE(host_.file_dialog->save);
  EXPECT_EQ(host_.file_dialog->default_path, "Quillvane-C-summary.html");
  ASSERT_EQ(host_.file_dialog->filters.size(), 1u);
  EXPECT_EQ(host_.file_dialog->filters[0].extensions, std::vector<std::string>{"html"});
  // A filter without extensions is refused.
  EXPECT_FALSE(call("plugin:dialog|save", {{"options", {{"filters", {{{"name", "x"}}}}}}}).ok);

  expect_reply(call("plugin:dialog|message", {{"message", "Done"}, {"kind", "warning"}}), true, "\"Ok\"");
  EXPECT_EQ(host_.message->kind, "warning");
  // The message text is required; a kind alone is not enough.
  EXPECT_FALSE(call("plugin:dialog|message", {{"kind", "info"}}).ok);

  expect_reply(call("plugin:process|restart"), false, "no restart in tests");
  // Sent without call, which insists on exactly one reply; what counts here is the code handed to
  // the host.
  std::vector<app::Reply> none;
  app::Invocation exit_inv;
  exit_inv.command = "plugin:process|exit";
  exit_inv.args = {{"code", 3}};
  exit_inv.resolve = [&](app::Reply r) { none.push_back(r); };
  core_->invoke(std::move(exit_inv), true);
  EXPECT_EQ(host_.exited, 3);

  // No update server is configured: the check finds nothing, so no update
  // is pending and none can be installed.
  expect_reply(call("plugin:updater|check"), true, "null");
  expect_reply(call("plugin:updater|download_and_install", {{"rid", 1}, {"onEvent", "__CHANNEL__:4"}}), false,
               "No update with the number 1 is pending");
  expect_reply(call("plugin:updater|download_and_install"), false,
               "invalid args `rid` for command `plugin:updater|download_and_install`");
  // Arguments are checked before the pending update is looked up: rid 1 is well formed, so the
  // complaint is about onEvent, which must not be a bare number.
  expect_reply(call("plugin:updater|download_and_install", {{"rid", 1}, {"onEvent", 4}}), false,
               "invalid args `onEvent` for command `plugin:updater|download_and_install`");
  // This wording differs from the ACL refusal: the permission table lets the command through, but
  // nothing here answers it.
  expect_reply(call("plugin:updater|install"), false, "Command plugin:updater|install is not available");
}

// Every delivery reaches the page through this one form, alone or in a batch.
TEST(DeliveryJson, ListsEachEventWithItsPayloadAndListeners) {
  // Starts empty because the first append writes the opening bracket; the closing one is left to
  // the caller, which lets a batch grow one event at a time.
  std::string list;
  append_delivery_json(list, "scan://progress", R"({"files":3})", {{7, 1}, {9, 2}});
  // An empty payload must come out as null, since nothing between the commas would not parse, and
  // the quote in the name must be escaped.
  append_delivery_json(list, "quote\"d", "", {});
  // The byte 0xff is not valid UTF-8 and becomes the replacement character. The id is the largest
  // 64-bit value, which would lose digits if it passed through a double.
  append_delivery_json(list, "bad\xff", "[1,2]", {{1, 18446744073709551615ull}});
  list.push_back(']');
  // Both sides are parsed before comparing, so spacing and the style of escapes do not matter.
  const auto parsed = nlohmann::json::parse(list);
  const auto expected = nlohmann::json::parse(R"([
    ["scan://progress", {"files": 3}, [[7, 1], [9, 2]]],
    ["quote\"d", null, []],
    ["bad\ufffd", [1, 2], [[1, 18446744073709551615]]]
  ])");
  EXPECT_EQ(parsed, expected) << list;
}

}  // namespace
}  // namespace quillvane::shell
