// quillvane-invoke: runs the page's commands through invoke_handler in one
// process without a window, so that state lives from one command to the next.
//
//   quillvane-invoke               one command per line on standard input:
//                                  {"cmd": NAME, "args": {...}, "id": ID}
//   quillvane-invoke NAME [JSON]   one command from the command line
//
// Each command's answer is one line on standard output, {"ok": REPLY} or
// {"err": "TEXT"}. A line without "id" is waited for before the next line is
// read; a line with "id" starts without waiting and its answer carries the
// same "id". Every event is a line {"event": NAME, "payload": ...} on
// standard error. The desktop services are a recorder that starts nothing:
// each request is a line {"desktop": "open"|"show"|"copy", "value": TEXT} on
// standard error (a real path for open and show). Exits 0 once every command
// has answered (errors included); 2 for input the tool cannot run, 3 when a
// command answered twice. --help lists the commands and their argument keys;
// --contract prints the command and record tables as JSON, for the page's
// generated types.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <tbb/global_control.h>
#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "app/invocation.hpp"
#include "app/logging.hpp"
#include "base/json_read.hpp"
#include "commands/contract.hpp"
#include "commands/dispatch.hpp"
#include "commands/state.hpp"
#include "commands/table.hpp"
#include "platform/desktop.hpp"

namespace {

using nlohmann::json;
using namespace quillvane;

constexpr int kBadInput = 2;
constexpr int kAnsweredTwice = 3;

std::string json_string(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

// Lines to one stream, whole lines only, from any thread.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* stream) : stream_(stream) {}
  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }

 private:
  std::mutex mutex_;
  std::FILE* stream_;
};

class StderrEvents final : public app::EventSink {
 public:
  explicit StderrEvents(LineWriter& err) : err_(err) {}
  Status emit(std::string_view event, std::string payload_json) override {
    err_.write("{\"event\":" + json_string(std::string(event)) +
               ",\"payload\":" + (payload_json.empty() ? std::string("null") : payload_json) + "}");
    return {};
  }

 private:
  LineWriter& err_;
};

class Runner {
 public:
  Runner(const app::AppHandle& app, LineWriter& out, LineWriter& err) : app_(app), out_(out), err_(err) {}

  // Runs one command; waits for its answer unless it carries an id.
  void run(std::string name, json args, std::optional<json> id) {
    auto done = std::make_shared<Done>();
    {
      std::lock_guard lock(mutex_);
      ++outstanding_;
    }
    app::Invocation inv;
    inv.command = name;
    inv.args = std::move(args);
    inv.resolve = [this, done, name, id](app::Reply reply) {
      if (done->answered.exchange(true)) {
        err_.write("quillvane-invoke: command " + name + " answered twice");
        failure_ = kAnsweredTwice;
        return;
      }
      std::string line = "{";
      if (id) line += "\"id\":" + id->dump(-1, ' ', false, json::error_handler_t::replace) + ",";
      line += reply.ok ? "\"ok\":" + reply.body : "\"err\":" + json_string(reply.body);
      line += "}";
      out_.write(line);
      std::lock_guard lock(mutex_);
      done->written = true;
      --outstanding_;
      changed_.notify_all();
    };
    const app::Resolver resolve = inv.resolve;
    if (!commands::invoke_handler(std::move(inv), app_))
      resolve(app::Reply::error(commands::command_not_found_text(name)));
    if (!id) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return done->written; });
    }
  }

  void wait_all() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return outstanding_ == 0; });
  }

  void bad_input(const std::string& why) {
    err_.write("quillvane-invoke: " + why);
    int expected = 0;
    failure_.compare_exchange_strong(expected, kBadInput);
  }

  int exit_code() const { return failure_.load(); }

 private:
  struct Done {
    std::atomic<bool> answered{false};
    bool written = false;  // under mutex_: the answer line is out
  };
  const app::AppHandle& app_;
  LineWriter& out_;
  LineWriter& err_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t outstanding_ = 0;
  std::atomic<int> failure_{0};
};

// As the window reads the page's messages: deeper input is refused whole.
std::string too_deep_text() { return "input nests deeper than " + std::to_string(base::kMaxJsonNesting) + " levels"; }

void run_line(Runner& runner, const std::string& line) {
  if (line.find_first_not_of(" \t\r\n") == std::string::npos) return;
  base::JsonRefusal why{};
  std::optional<json> parsed = base::parse_outside_json(line, &why);
  if (!parsed && why == base::JsonRefusal::TooDeep) return runner.bad_input(too_deep_text());
  if (!parsed || !parsed->is_object()) return runner.bad_input("not a JSON object: " + line);
  json& msg = *parsed;
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return runner.bad_input("no \"cmd\" text: " + line);
  json args = json::object();
  if (auto a = msg.find("args"); a != msg.end()) args = *a;
  std::optional<json> id;
  if (auto i = msg.find("id"); i != msg.end() && !i->is_null()) id = *i;
  runner.run(cmd->get<std::string>(), std::move(args), std::move(id));
}

constexpr const char* kUsage = "usage: quillvane-invoke [NAME [JSON]]\n";

// The usage and every command with the keys its handler reads, from the
// command table itself.
std::string help_text() {
  std::string out = kUsage;
  out +=
      "\n"
      "Runs the page's commands without a window. Without NAME, reads one command\n"
      "per line on standard input: {\"cmd\": NAME, \"args\": {...}, \"id\": ID} (\"id\"\n"
      "is optional; a line with one does not wait for its answer). Answers go to\n"
      "standard output, events and desktop requests to standard error.\n"
      "\n"
      "--contract prints the command and record tables as JSON, for the page's types.\n"
      "\n"
      "Commands and their argument keys (? marks a key that may be left out):\n";
  for (const commands::CommandRow& row : commands::command_table()) {
    std::string line = "  " + std::string(row.name);
    if (!row.args.empty()) {
      line.resize(std::max<size_t>(line.size() + 1, 30), ' ');
      const char* sep = "";
      for (const commands::ArgKey& a : row.args) {
        line += sep;
        line += a.key;
        if (a.optional) line += '?';
        line += ": ";
        line += a.shape;
        sep = ", ";
      }
    }
    out += line + "\n";
  }
  return out;
}

int tool_main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--contract") {
    std::fputs((commands::contract_json().dump(2) + "\n").c_str(), stdout);
    return 0;
  }
  if (argc > 3) {
    std::fputs(kUsage, stderr);
    return kBadInput;
  }
  // As start-up does: logging, the work pool's stacks, the managed state.
  app::init_logging();
  tbb::global_control stacks(tbb::global_control::thread_stack_size, 16u << 20);
  LineWriter out(stdout), err(stderr);
  app::AppHandle app;
  app.events = std::make_shared<StderrEvents>(err);
  commands::manage_command_state(*app.state);
  // Nothing is ever opened or put on a clipboard here: the requests are
  // only reported, so tests see them and CI needs no session.
  auto desktop = std::make_shared<platform::RecordingDesktop>();
  desktop->on_call = [&err](const platform::RecordingDesktop::Call& c) {
    err.write("{\"desktop\":" + json_string(c.action) + ",\"value\":" + json_string(c.value) + "}");
  };
  app.desktop = desktop;

  Runner runner(app, out, err);
  if (argc >= 2) {
    json args = json::object();
    if (argc == 3) {
      base::JsonRefusal why{};
      std::optional<json> parsed = base::parse_outside_json(argv[2], &why);
      if (!parsed) {
        runner.bad_input(why == base::JsonRefusal::TooDeep ? too_deep_text()
                                                           : std::string("arguments are not JSON: ") + argv[2]);
        return runner.exit_code();
      }
      args = std::move(*parsed);
    }
    runner.run(argv[1], std::move(args), std::nullopt);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) run_line(runner, line);
  }
  runner.wait_all();
#ifndef __SANITIZE_ADDRESS__
  // Every answer is out. Taking the cached trees apart would add tens of ms
  // per million entries to every run a script waits for; the system takes
  // the memory back at once. A sanitizer build ends normally, for its leak check.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(runner.exit_code());
#endif
  return runner.exit_code();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return tool_main(argc, argv);
  } catch (...) {
    const auto what = app::exception_text(std::current_exception());
    std::fprintf(stderr, "quillvane-invoke: %s\n", what ? what->c_str() : "unexpected failure");
    return kBadInput;
  }
}
