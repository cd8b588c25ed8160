/*
 * Registers this program's MCP address with command-line assistants by running the assistants' own
 * commands. Each of the three add calls first takes the address and key from the state through
 * registration_values, then looks up its row in the command table, runs that row's remove command
 * and then its add command. Only the outcome of add decides the reply. Text that a tool printed
 * goes through mask_key with the current key before it enters an error message.
 */
#include "mcp/install.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "app/logging.hpp"
#include "base/text.hpp"
#include "mcp/security.hpp"
#include "platform/process.hpp"

namespace quillvane::mcp {
namespace {

using platform::RunOutcome;

// A tool's output as text: invalid UTF-8 becomes U+FFFD.
std::string decoded(std::string_view bytes) { return text::sanitize_utf8(bytes); }

Result<RunOutcome> run(const char* program, std::vector<std::string> args) {
  return platform::run_program(program, args);
}

// One of a registration's command lines, as the table has it.
Result<RunOutcome> run(const RegistrationCommand& c, const std::vector<std::string_view>& args, const Registration& r) {
  return run(std::string(c.program).c_str(), filled_arguments(args, r));
}

// The ids come from literals in this file, so a miss means a caller and the table disagree; that
// throws instead of becoming an error reply. The reference stays valid because the table is static
// and const.
const RegistrationCommand& command_of(std::string_view id) {
  for (const RegistrationCommand& c : registration_commands())
    if (c.id == id) return c;
  throw std::logic_error("no registration command " + std::string(id));
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(between);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace

// Each row holds an id, the program, the remove arguments and the add arguments. Order matters
// within a list, since each tool has its own syntax: the claude row puts the header after the
// address, the gemini row puts it before the name. A new placeholder also needs a branch in
// filled_arguments, or it reaches the tool as written.
const std::vector<RegistrationCommand>& registration_commands() {
  static const std::vector<RegistrationCommand> table = {
      {"claude",
       "claude",
       {"mcp", "remove", "{name}", "--scope", "user"},
       {"mcp", "add", "--transport", "http", "--scope", "user", "{name}", "{url}", "--header", "{header}"}},
      {"codex",
       "codex",
       {"mcp", "remove", "{name}"},
       {"mcp", "add", "{name}", "--url", "{url}", "--bearer-token-env-var", "{variable}"}},
      {"gemini",
       "gemini",
       {"mcp", "remove", "--scope", "user", "{name}"},
       {"mcp", "add", "--scope", "user", "--transport", "http", "--header", "{header}", "{name}", "{url}"}},
      {"agy",
       "agy",
       {"mcp", "remove", "{name}"},
       {"mcp", "add", "--type", "http", "--header", "{header}", "{name}", "{url}"}},
  };
  return table;
}

// A placeholder is replaced only when it is the whole argument: "{url}" becomes r.url, while
// "--url" passes through unchanged. One argument in gives one argument out, so the header stays a
// single argument despite its spaces.
std::vector<std::string> filled_arguments(const std::vector<std::string_view>& args, const Registration& r) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (std::string_view a : args) {
    if (a == "{name}")
      out.emplace_back(kRegistrationName);
    else if (a == "{url}")
      out.push_back(r.url);
    else if (a == "{header}")
      out.push_back(r.header);
    else if (a == "{variable}")
      out.emplace_back(kKeyVariable);
    else
      out.emplace_back(a);
  }
  return out;
}

// Runs before any tool does, so a key that checked_mcp_key refuses ends the add call with nothing
// changed.
Result<Registration> registration_values(McpState& state) {
  McpStatus status = mcp_status(state);
  auto key = checked_mcp_key(status.key);
  if (!key) return std::move(key).take_error();
  Registration r;
  r.url = std::move(status.url);
  r.key = std::move(*key);
  r.header = "Authorization: Bearer " + r.key;
  return r;
}

// Keeps the text before the first LF, less one CR: "bad name\r\nusage" gives "bad name". Output
// without an LF is used whole.
std::string first_error_line(std::string_view err_bytes, std::string_view key) {
  const std::string text = decoded(err_bytes);
  if (text.empty()) return "unknown error";
  const size_t lf = text.find('\n');
  if (lf == std::string::npos) return mask_key(text, key);
  std::string line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return mask_key(std::move(line), key);
}

std::string first_nonblank_line(std::string_view err_bytes, std::string_view out_bytes, std::string_view key) {
  // Error output goes first, so a line of ordinary output is chosen only when the error output has
  // nothing but blank lines.
  const std::string text = decoded(err_bytes) + decoded(out_bytes);
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    std::string line;
    if (lf == std::string::npos) {
      line = text.substr(start);
      // No LF is left, so this is the last line; moving start to the end stops the loop after it
      // is tested.
      start = text.size();
    } else {
      line = text.substr(start, lf - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = lf + 1;
    }
    // Trimming only decides whether the line is blank; the line returned keeps its indentation.
    if (!text::trim(line).empty()) return mask_key(std::move(line), key);
  }
  return "unknown error";
}

Result<std::string> mcp_add_to_codex_blocking(McpState& state) {
  auto reg = registration_values(state);
  if (!reg) return std::move(reg).take_error();

  // Asking for the version first means that a missing codex command ends the call before the
  // user's environment variable is set.
  auto probe = run("codex", {"--version"});
  if (!probe) return std::move(probe).take_error();
  if (probe->not_found) return err("Codex is not installed on this PC (the codex command was not found).");

  // Codex reads the key from the variable that the registration names.
  if (auto st = set_user_env_var(reg->key); !st) return std::move(st).take_error();

  // The old entry is removed first so that add does not meet one of the same name. The removal's
  // result is ignored, since on a first registration there is nothing to remove.
  const RegistrationCommand& codex = command_of("codex");
  (void)run(codex, codex.remove, *reg);
  auto add = run(codex, codex.add, *reg);
  if (!add) return std::move(add).take_error();
  // A missing program arrives as a successful Result with not_found set, so it is tested apart
  // from the error above and before the exit code is read.
  if (add->not_found) return err("Codex is not installed on this PC (the codex command was not found).");
  if (add->output.exit_code != 0)
    return err("Codex could not add Quillvane: " + first_error_line(add->output.err, reg->key));
  app::write_log("mcp: registered with Codex");
  return std::string("Added. Close and reopen Codex (and any terminal it runs in) so it picks up the key.");
}

Result<std::string> mcp_add_to_gemini_blocking(McpState& state) {
  auto reg = registration_values(state);
  if (!reg) return std::move(reg).take_error();

  // A tool that ran ends up in one of these lists by its exit code; the reply is built from both
  // after the loop.
  std::vector<std::string> added, failures;
  for (const auto& [id, name] : {std::pair{"gemini", "Gemini CLI"}, std::pair{"agy", "Antigravity CLI"}}) {
    const RegistrationCommand& row = command_of(id);
    (void)run(row, row.remove, *reg);
    auto add = run(row, row.add, *reg);
    if (!add) return std::move(add).take_error();
    // A missing tool enters neither list, so it goes unmentioned unless both lists stay empty.
    if (add->not_found) continue;
    if (add->output.exit_code == 0) {
      app::write_log(std::string("mcp: registered with ") + name);
      added.emplace_back(name);
    } else {
      failures.push_back(std::string(name) + " could not add Quillvane: " +
                         first_nonblank_line(add->output.err, add->output.out, reg->key));
    }
  }
  // One success makes the whole call succeed. If gemini is added and agy exits with 1, the reply
  // names Gemini CLI as added and ends with the Antigravity CLI failure.
  if (!added.empty()) {
    std::string reply = "Added to " + joined(added, " and ") + ". Start a new session there to use Quillvane.";
    for (const std::string& f : failures) reply += " " + f;
    return reply;
  }
  if (!failures.empty()) return err(joined(failures, " "));
  return err(
      "Neither Gemini CLI nor Antigravity CLI is installed on this PC (the gemini and agy commands were not found).");
}

Result<std::string> mcp_add_to_claude_code_blocking(McpState& state) {
  auto reg = registration_values(state);
  if (!reg) return std::move(reg).take_error();

  // Unlike the Codex call, this needs no environment variable: the row's add command carries the
  // key inside the header argument.
  const RegistrationCommand& claude = command_of("claude");
  (void)run(claude, claude.remove, *reg);
  auto add = run(claude, claude.add, *reg);
  if (!add) return std::move(add).take_error();
  if (add->not_found) return err("Claude Code is not installed on this PC (the claude command was not found).");
  if (add->output.exit_code != 0)
    return err("Claude Code could not add Quillvane: " + first_error_line(add->output.err, reg->key));
  app::write_log("mcp: registered with Claude Code");
  return std::string("Added. Start a new Claude Code session to use Quillvane.");
}

}  // namespace quillvane::mcp
