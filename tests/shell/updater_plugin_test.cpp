// The updater as the page drives it through the shell: the check's record,
// the install with its channel messages before the answer, and the restart
// of the program's recorded file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "shell/core.hpp"
#include "support/testing.hpp"
#include "updater/fixture.hpp"

namespace quillvane::shell {
namespace {

namespace fs = std::filesystem;

// Replies and channel messages arrive on the updater's thread; both land
// in one list, in the order they were sent.
struct RecordingHost final : Host {
  // Guards sent, which the updater's thread appends to while the test's thread waits on it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> sent;  // "channel {id} {json}" or "reply {ok} {body}"

  void record(std::string line) {
    std::lock_guard lock(mutex);
    sent.push_back(std::move(line));
    changed.notify_all();
  }
  // Waits for the next reply and answers everything recorded up to it.
  std::vector<std::string> until_reply() {
    std::unique_lock lock(mutex);
    // The predicate looks at the last line only, which works because a call has one reply and it
    // comes after its channel messages. It is tested before sleeping, so a reply that came before
    // the wait began is not missed.
    changed.wait(lock, [&] { return !sent.empty() && sent.back().starts_with("reply "); });
    // Leaves the list empty, so the next call's result holds its own lines alone and an old reply
    // cannot end its wait.
    return std::exchange(sent, {});
  }

  bool has_window(std::string_view) const override { return true; }
  void set_title(std::string_view, const std::string&) override {}
  std::string title(std::string_view) const override { return ""; }
  void destroy_window(std::string_view) override {}
  void deliver(const std::string&, const std::string&, const std::vector<Delivery>&) override {}
  void open_uri(const std::string&, app::Resolver) override {}
  void show_message(MessageDialogRequest, app::Resolver) override {}
  void show_file_dialog(FileDialogRequest, app::Resolver) override {}
  void exit(int) override {}
  Status restart() override { return err("not here"); }
  ChannelSender channel_sender() override {
    // The sender keeps a bare pointer to this host, so the host must outlive whatever holds the
    // sender.
    return
        [this](uint64_t channel, std::string message) { record("channel " + std::to_string(channel) + " " + message); };
  }
};

class UpdaterPluginTest : public ::testing::Test {
 protected:
  // Builds the shell last, once the program's file, the next version and the updater's settings
  // are in place.
  UpdaterPluginTest()
      : ctx_(build_app_context(PageAssets{})), server_(dir_.path()), program_((dir_ / "quillvane").string()) {
    // The stand-alone script writes a word to the file named by its first argument, so a test can
    // tell which program ran: "old" here, "new" after an install.
    test::write_file(program_, "#!/bin/sh\necho old > \"$1\"\n");
    fs::permissions(program_, fs::perms(0755));
    const SemVer& v = ctx_.package.version;
    // One patch above the running version, so the manifest offers something newer whatever the
    // build's version is: 1.4.2 would give 1.4.3.
    next_ = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch + 1);
    // The public half of key_ goes into the settings, so a package signed by another SigningKey
    // must be refused.
    ctx_.plugin_settings["updater"] = {{"endpoints", {server_.url("/updates/latest.json")}},
                                       {"pubkey", key_.public_key()}};
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(updater_plugin(UpdaterPluginOptions{program_, server_.ca_file()}));
    core_ = std::make_unique<ShellCore>(
        ctx_, host_, app::AppHandle{},
        [](app::Invocation inv, const app::AppHandle&) { inv.resolve(app::Reply::error("no own commands")); },
        std::move(plugins));
  }

  // Serves a manifest and the package it points to. The signature is passed in apart from the
  // package, so that a test can publish one that does not match. Call it before check(), which
  // reads the manifest.
  void publish(const std::string& package, const std::string& signature) {
    const nlohmann::json manifest = {
        {"version", next_},
        {"notes", "  Quicker.\n"},
        {"pub_date", "2026-12-16T12:00:00Z"},
        {"platforms",
         {{std::string(updater::platform_key()), {{"url", server_.url("/pkg")}, {"signature", signature}}}}}};
    server_.route("/updates/latest.json", test::Route{200, manifest.dump()});
    server_.route("/pkg", test::Route{200, package});
  }

  // Makes an asynchronous command look synchronous: the resolver records the reply in the host's
  // list, and the call blocks until it is there. The result is the channel messages in order with
  // the reply last, so it is never empty.
  std::vector<std::string> call(const std::string& command, nlohmann::json args) {
    app::Invocation inv;
    inv.command = command;
    inv.args = std::move(args);
    inv.resolve = [this](app::Reply r) { host_.record(std::string("reply ") + (r.ok ? "ok " : "error ") + r.body); };
    core_->invoke(std::move(inv), true);
    return host_.until_reply();
  }

  // Runs a check against the published manifest and returns the record's rid, the number an
  // install must name. The notes must come through as "body" with their leading spaces and line
  // end untouched.
  uint64_t check() {
    const auto replies = call("plugin:updater|check", nlohmann::json::object());
    EXPECT_EQ(replies.size(), 1u);
    const std::string& reply = replies.back();
    EXPECT_TRUE(reply.starts_with("reply ok {")) << reply;
    // "reply ok " is 9 characters, so the JSON starts at index 9.
    const auto record = nlohmann::json::parse(reply.substr(9));
    EXPECT_EQ(record.at("version"), next_);
    EXPECT_EQ(record.at("currentVersion"), ctx_.package.version.text());
    EXPECT_EQ(record.at("body"), "  Quicker.\n");
    EXPECT_EQ(record.at("date"), "2026-12-16T12:00:00Z");
    EXPECT_EQ(record.at("rawJson").at("version"), next_);
    return record.at("rid").get<uint64_t>();
  }

  // The order of the fields matters: dir_ comes before server_ and program_, which are made from
  // its path, and host_ before core_, so that the core is destroyed while the host it refers to
  // still exists.
  test::TempDir dir_;
  AppContext ctx_;
  test::HttpsFixture server_;
  test::SigningKey key_;
  std::string program_;
  std::string next_;
  RecordingHost host_;
  std::unique_ptr<ShellCore> core_;
};

TEST_F(UpdaterPluginTest, InstallReportsOnTheChannelThenAnswersAndTheRestartStartsTheNewFile) {
  // The filler makes the package large enough to arrive in more than one piece, and as a shell
  // comment it leaves the script runnable.
  const std::string package = "#!/bin/sh\necho new > \"$1\"\n# " + std::string(100000, 'x') + "\n";
  publish(package, key_.sign(package, test::trusted_comment(next_)));
  const uint64_t rid = check();

  const auto sent = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}});
  // At the least Started, one chunk, Finished and the reply. The checks below index from both ends
  // and rely on this.
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent.front(),
            "channel 7 {\"data\":{\"contentLength\":" + std::to_string(package.size()) + "},\"event\":\"Started\"}");
  uint64_t received = 0;
  // Skips Started at the front and Finished and the reply at the end: with 5 lines, i takes 1 and
  // 2. The number of chunks is left open; only their sum is fixed.
  for (size_t i = 1; i + 2 < sent.size(); ++i) {
    ASSERT_TRUE(sent[i].starts_with("channel 7 {\"data\":{\"chunkLength\":")) << sent[i];
    // "channel 7 " is 10 characters, and the JSON follows it.
    received += nlohmann::json::parse(sent[i].substr(10)).at("data").at("chunkLength").get<uint64_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(sent[sent.size() - 2], "channel 7 {\"event\":\"Finished\"}");
  EXPECT_EQ(sent.back(), "reply ok null");
  EXPECT_EQ(test::read_file(program_), package);

  // The restart starts the file recorded at start, now the new program.
  const std::string marker = (dir_ / "marker").string();
  // The first entry is the program's own name, so the marker's path becomes the script's $1.
  ASSERT_TRUE(restart_program(program_, {"quillvane", marker}));
  // The new process runs on its own, so its output is polled for, up to 2000 times 10 ms, about 20
  // seconds. Comparing the whole text also waits out a file that is created but not yet written.
  for (int i = 0; i < 2000 && test::read_file(marker) != "new\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::read_file(marker), "new\n");

  // Installed: that update is no longer pending.
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}}).back(),
            "reply error No update with the number " + std::to_string(rid) + " is pending");
}

TEST_F(UpdaterPluginTest, AFailedInstallAnswersItsTextAndLeavesTheProgram) {
  const std::string package = "#!/bin/sh\necho new > \"$1\"\n";
  // A well-formed signature from a key the settings do not name, so the refusal is about the key
  // and not about the format.
  test::SigningKey other;
  publish(package, other.sign(package, test::trusted_comment(next_)));
  const uint64_t rid = check();
  const auto sent = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:2"}});
  EXPECT_EQ(sent.back(), "reply error The update package is not signed with the update key");
  // Finished tells of the download alone: it is sent even though the signature is then refused, so
  // a page must wait for the reply to know the outcome.
  EXPECT_EQ(sent[sent.size() - 2], "channel 2 {\"event\":\"Finished\"}");
  EXPECT_EQ(test::read_file(program_), "#!/bin/sh\necho old > \"$1\"\n");

  // Still pending: "Try again" runs it anew, and fails the same way.
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:3"}}).back(),
            sent.back());
}

// The number is a whole unsigned 64-bit one: 18446744073709551615 is the largest taken, and the 20
// nines overflow and are refused instead of wrapping. Zero is a valid channel, so a refusal has to
// be an empty result and not 0. A bare JSON number or null is refused too.
TEST(ChannelArguments, OnlyTheChannelTextCarriesANumber) {
  EXPECT_EQ(parse_channel("__CHANNEL__:0"), 0u);
  EXPECT_EQ(parse_channel("__CHANNEL__:18446744073709551615"), UINT64_MAX);
  for (const nlohmann::json& bad :
       {nlohmann::json("__CHANNEL__:"), nlohmann::json("__CHANNEL__:1x"), nlohmann::json("__CHANNEL__:-1"),
        nlohmann::json("__channel__:1"), nlohmann::json("__CHANNEL__:99999999999999999999"), nlohmann::json(5),
        nlohmann::json(nullptr)})
    EXPECT_FALSE(parse_channel(bad)) << bad.dump();
}

}  // namespace
}  // namespace quillvane::shell
