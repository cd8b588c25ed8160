/*
 * Registers the server with command-line assistants by running their own "mcp remove" and "mcp
 * add" commands. Each entry point first gets the address and the checked key from
 * registration_values and stops if that fails; then the old entry is removed, the new one added
 * and the outcome put into a sentence. A run that fails, a program that is not found and a nonzero
 * exit code are told apart, and output quoted from a tool goes through mask_key first.
 */
#include "mcp/settings/install.hpp"

#include <vector>

#include "app/logging.hpp"
#include "base/text.hpp"
#include "mcp/settings/security.hpp"
#include "platform/process.hpp"

namespace quillvane::mcp {
namespace {

using platform::RunOutcome;

// The name every assistant knows the server by.
constexpr const char* kName = "quillvane";

// A tool's output as text: invalid UTF-8 becomes U+FFFD.
std::string decoded(std::string_view bytes) { return text::sanitize_utf8(bytes); }

Result<RunOutcome> run(const char* program, std::vector<std::string> args) {
  return platform::run_program(program, args);
}

// One assistant of the shared loop: name goes into sentences and the log, program is what gets
// run, and the two lists are its full arguments.
struct GeminiRow {
  const char* name;
  const char* program;
  std::vector<std::string> remove;
  std::vector<std::string> add;
};

// The two programs take different flags: the first wants a user scope and --transport, the second
// no scope and --type. The header contains blanks but is a single list element.
std::vector<GeminiRow> gemini_rows(const Registration& r) {
  return {
      {"Gemini CLI",
       "gemini",
       {"mcp", "remove", "--scope", "user", kName},
       {"mcp", "add", "--scope", "user", "--transport", "http", "--header", r.header, kName, r.url}},
      {"Antigravity CLI",
       "agy",
       {"mcp", "remove", kName},
       {"mcp", "add", "--type", "http", "--header", r.header, kName, r.url}},
  };
}

// The separator goes only between parts: two names with " and " give "A and B", one name stays as
// it is, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(between);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace

// Address and key come from one status call, so they describe the same moment. A key that
// checked_mcp_key rejects ends the registration before any program runs.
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

std::string first_error_line(std::string_view err_bytes, std::string_view key) {
  const std::string text = decoded(err_bytes);
  if (text.empty()) return "unknown error";
  // Only the first line is kept, without its line end: "bad flag\r\nusage" gives "bad flag".
  const size_t lf = text.find('\n');
  if (lf == std::string::npos) return mask_key(text, key);
  std::string line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return mask_key(std::move(line), key);
}

std::string first_nonblank_line(std::string_view err_bytes, std::string_view out_bytes, std::string_view key) {
  // Error output comes first, so normal output is used only when the former holds nothing but
  // blanks. With "\n" and "denied\r\nhint" the empty first line is skipped and "denied" is
  // returned.
  const std::string text = decoded(err_bytes) + decoded(out_bytes);
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    std::string line;
    if (lf == std::string::npos) {
      line = text.substr(start);
      // The last line has no line feed; moving start to the end finishes the loop after it.
      start = text.size();
    } else {
      line = text.substr(start, lf - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = lf + 1;
    }
    if (!text::trim(line).empty()) return mask_key(std::move(line), key);
  }
  return "unknown error";
}

Result<std::string> mcp_add_to_codex_blocking(McpState& state) {
  auto reg = registration_values(state);
  if (!reg) return std::move(reg).take_error();

  // Asked before the key variable is set, so a PC without the command does not get the variable.
  auto probe = run("codex", {"--version"});
  if (!probe) return std::move(probe).take_error();
  if (probe->not_found) return err("Codex is not installed on this PC (the codex command was not found).");

  // Codex reads the key from the variable that the registration names.
  if (auto st = set_user_env_var(reg->key); !st) return std::move(st).take_error();

  (void)run("codex", {"mcp", "remove", kName});
  // Only this run decides. The removal before it may fail, for instance when no entry exists yet,
  // so its result is dropped. The arguments carry the variable's name, not the key.
  auto add = run("codex", {"mcp", "add", kName, "--url", reg->url, "--bearer-token-env-var", kKeyVariable});
  if (!add) return std::move(add).take_error();
  if (add->not_found) return err("Codex is not installed on this PC (the codex command was not found).");
  if (add->output.exit_code != 0)
    return err("Codex could not add Quillvane: " + first_error_line(add->output.err, reg->key));
  app::write_log("mcp: registered with Codex");
  return std::string("Added. Close and reopen Codex (and any terminal it runs in) so it picks up the key.");
}

Result<std::string> mcp_add_to_gemini_blocking(McpState& state) {
  auto reg = registration_values(state);
  if (!reg) return std::move(reg).take_error();

  std::vector<std::string> added, failures;
  for (const GeminiRow& row : gemini_rows(*reg)) {
    (void)run(row.program, row.remove);
    auto add = run(row.program, row.add);
    if (!add) return std::move(add).take_error();
    // A missing program is neither success nor failure; when both are missing, both lists stay
    // empty and the last error below is given.
    if (add->not_found) continue;
    if (add->output.exit_code == 0) {
      app::write_log(std::string("mcp: registered with ") + row.name);
      added.emplace_back(row.name);
    } else {
      failures.push_back(std::string(row.name) + " could not add Quillvane: " +
                         first_nonblank_line(add->output.err, add->output.out, reg->key));
    }
  }
  // One success makes the whole call succeed. If the first row is added and the second exits with
  // 1, the reply names the first and then appends the second's failure.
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

  (void)run("claude", {"mcp", "remove", kName, "--scope", "user"});
  // No version probe is needed here: nothing has been stored beforehand, so a missing program can
  // be noticed on the add itself. The key travels in the header argument.
  auto add =
      run("claude", {"mcp", "add", "--transport", "http", "--scope", "user", kName, reg->url, "--header", reg->header});
  if (!add) return std::move(add).take_error();
  if (add->not_found) return err("Claude Code is not installed on this PC (the claude command was not found).");
  if (add->output.exit_code != 0)
    return err("Claude Code could not add Quillvane: " + first_error_line(add->output.err, reg->key));
  app::write_log("mcp: registered with Claude Code");
  return std::string("Added. Start a new Claude Code session to use Quillvane.");
}

}  // namespace quillvane::mcp
