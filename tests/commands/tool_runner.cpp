/*
 * Starts the tool as a child process, feeds it a file as standard input and turns what it wrote
 * into a ToolOutput. The constructor lays out the folders; each run then copies the current
 * environment and overrides what would lead the child outside the root. Standard streams go
 * through fixed file names under that root, which the next run overwrites, so two runs on one
 * instance must not overlap.
 */
#include "tool_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quillvane::test {
namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A line that is not JSON parses to a discarded value instead of throwing, fails is_object and is
// dropped, so plain text may be mixed in with the JSON lines.
std::vector<nlohmann::json> lines_with(const std::vector<std::string>& lines, const char* key) {
  std::vector<nlohmann::json> out;
  for (const auto& l : lines) {
    auto v = nlohmann::json::parse(l, nullptr, /*allow_exceptions=*/false);
    if (v.is_object() && v.contains(key)) out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

std::vector<nlohmann::json> ToolOutput::events(const std::string& name) const {
  std::vector<nlohmann::json> out;
  for (auto& e : lines_with(err_lines, "event"))
    if (e["event"] == name) out.push_back(e["payload"]);
  return out;
}

std::vector<nlohmann::json> ToolOutput::desktop_calls() const { return lines_with(err_lines, "desktop"); }

InvokeTool::InvokeTool() {
  std::filesystem::create_directories(root_ / "drive-c");
  std::filesystem::create_directories(root_ / "drive-d");
  std::filesystem::create_directories(root_ / "tmp");
  // GIO's home trash needs the home folder on the drives' file system.
  std::filesystem::create_directories(root_ / "home");
}

ToolOutput InvokeTool::run(const std::vector<std::string>& args, const std::string& input) const {
  const auto in_path = root_ / "stdin.txt", out_path = root_ / "stdout.txt", err_path = root_ / "stderr.txt";
  write_file(in_path, input);

  // Keyed by name, so the overrides below replace inherited entries instead of adding a second
  // one.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  const std::string root = root_.path().string();
  env["HOME"] = root + "/home";
  env["XDG_DATA_HOME"] = root + "/data";
  env["XDG_CONFIG_HOME"] = root + "/config";
  env["XDG_CACHE_HOME"] = root + "/cache";
  env["TMPDIR"] = root + "/tmp";
  env["GIO_USE_VFS"] = "local";  // no gvfs daemon over the session bus
  env["QUILLVANE_DRIVES"] = "C=" + root + "/drive-c,D=" + root + "/drive-d";
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  // These pointers borrow from env_text, which must not grow from here on and must outlive the
  // spawn; argv below depends on argv_text in the same way.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text = {QUILLVANE_INVOKE_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  // With files instead of pipes the child cannot block on a full pipe while the parent is still
  // waiting for it to end.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
  if (rc != 0) throw std::runtime_error("cannot start " + argv_text[0] + ": " + std::strerror(rc));
  int status = 0;
  // A signal can interrupt the wait; without the retry, status would still be 0 and read as a
  // clean exit.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  ToolOutput result;
  // Death by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out_path);
  // Answers are JSON lines; other output (the help) is left to `out`.
  if (result.out.empty() || result.out[0] == '{')
    for (const auto& line : split_lines(result.out)) result.answers.push_back(nlohmann::json::parse(line));
  result.err_lines = split_lines(read_file(err_path));
  return result;
}

ToolOutput InvokeTool::run_lines(const std::vector<std::string>& lines) const {
  std::string input;
  for (const auto& l : lines) input += l + "\n";
  return run({}, input);
}

}  // namespace quillvane::test
