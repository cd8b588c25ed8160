// Registration with the command-line assistants, against stub tools on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

#include "app/handle.hpp"
#include "app/invocation.hpp"
#include "commands/dispatch.hpp"
#include "install_support.hpp"
#include "mcp/install.hpp"
#include "mcp/security.hpp"

using namespace quillvane;
using test::LogTail;
using test::StubTools;
using Calls = std::vector<std::vector<std::string>>;

namespace {

// The prefix is followed by 64 hexadecimal digits in both letter cases, 68 characters in all, so
// this key passes the format check that the commands make before they start a tool.
const std::string kKey = "qvn_0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
const std::string kUrl = "http://127.0.0.1:51234/mcp";
const std::string kHeader = "Authorization: Bearer " + kKey;

// Replies are compared whole. The Codex text also asks for a new terminal, because Codex gets the
// key from an environment variable, and a running process does not see a later change to the
// environment file.
const char* const kCodexAdded = "Added. Close and reopen Codex (and any terminal it runs in) so it picks up the key.";
const char* const kClaudeAdded = "Added. Start a new Claude Code session to use Quillvane.";
const char* const kCodexMissing = "Codex is not installed on this PC (the codex command was not found).";
const char* const kClaudeMissing = "Claude Code is not installed on this PC (the claude command was not found).";
const char* const kGeminiMissing =
    "Neither Gemini CLI nor Antigravity CLI is installed on this PC (the gemini and agy commands were not found).";

using Body = Result<std::string> (*)(mcp::McpState&);

// A switched-off server with a key: registrations use it all the same.
std::shared_ptr<mcp::McpState> state_with(std::optional<std::string> key = kKey) {
  // The port has to match the one in kUrl, since the expected calls below contain that address.
  return std::make_shared<mcp::McpState>(mcp::McpConfig{false, std::move(key), 51234});
}

// Looked up on each call and not stored, because the tests set up a new IsolatedHome for each
// case. The dereference relies on the lookup giving a path.
std::string env_file() { return *mcp::user_environment_file(); }

// Codex is the one tool that is probed first: the key must be written to the environment file
// before the add, and the probe keeps that from happening where Codex is absent. The arguments
// name the variable and do not hold the key.
const Calls kCodexCalls = {
    {"codex", "--version"},
    {"codex", "mcp", "remove", "quillvane"},
    {"codex", "mcp", "add", "quillvane", "--url", kUrl, "--bearer-token-env-var", "QUILLVANE_MCP_KEY"},
};
// Both tools are handled by one command, gemini before agy, and here the key itself travels in the
// header argument. Each add follows a remove, so an older registration under the same name does
// not get in the way.
const Calls kGeminiCalls = {
    {"gemini", "mcp", "remove", "--scope", "user", "quillvane"},
    {"gemini", "mcp", "add", "--scope", "user", "--transport", "http", "--header", kHeader, "quillvane", kUrl},
    {"agy", "mcp", "remove", "quillvane"},
    {"agy", "mcp", "add", "--type", "http", "--header", kHeader, "quillvane", kUrl},
};
const Calls kClaudeCalls = {
    {"claude", "mcp", "remove", "quillvane", "--scope", "user"},
    {"claude", "mcp", "add", "--transport", "http", "--scope", "user", "quillvane", kUrl, "--header", kHeader},
};

// Replies and log lines never carry the key.
void expect_no_key(const Result<std::string>& r, const LogTail& log) {
  // A Result holds either the reply or the error text; picking the one present lets successes and
  // failures share this check.
  const std::string& text = r ? *r : r.error();
  EXPECT_EQ(text.find(kKey), std::string::npos) << text;
  EXPECT_EQ(log.text().find(kKey), std::string::npos) << log.text();
}

}  // namespace

// Each round gets its own home, stub folder and log, so calls recorded for one command cannot
// count for the next. All four stubs are installed each time, which makes a call to the wrong tool
// show up in the comparison.
TEST(Registration, EachToolGetsTheExactArgumentsAndTheReplyIsTheSuccessText) {
  struct Case {
    Body body;
    Calls calls;
    std::string reply;
    std::vector<std::string> log_lines;
  };
  const Case cases[] = {
      {mcp::mcp_add_to_codex_blocking, kCodexCalls, kCodexAdded, {"mcp: registered with Codex"}},
      {mcp::mcp_add_to_gemini_blocking,
       kGeminiCalls,
       "Added to Gemini CLI and Antigravity CLI. Start a new session there to use Quillvane.",
       {"mcp: registered with Gemini CLI", "mcp: registered with Antigravity CLI"}},
      {mcp::mcp_add_to_claude_code_blocking, kClaudeCalls, kClaudeAdded, {"mcp: registered with Claude Code"}},
  };
  for (const Case& c : cases) {
    test::IsolatedHome home;
    StubTools tools;
    for (const char* p : {"codex", "gemini", "agy", "claude"}) tools.install(p);
    LogTail log;
    auto state = state_with();
    const auto r = c.body(*state);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.reply);
    // Equality covers order as well as arguments: an extra probe, or an add that runs before its
    // remove, fails here.
    EXPECT_EQ(tools.calls(), c.calls);
    // The bracket closes the timestamp, so with the line feed at the end the search matches a
    // whole message and not a part of a longer one.
    for (const auto& line : c.log_lines) EXPECT_NE(log.text().find("] " + line + "\n"), std::string::npos) << line;
    expect_no_key(r, log);
  }
  // Only Codex leaves the key behind, in the user's environment file.
  test::IsolatedHome home;
  StubTools tools;
  tools.install("codex");
  auto state = state_with();
  ASSERT_TRUE(mcp::mcp_add_to_codex_blocking(*state).ok());
  EXPECT_EQ(test::read_file(env_file()), "QUILLVANE_MCP_KEY=" + kKey + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(env_file().c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. The file holds the key in plain
  // text, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Registration, WithoutTheToolsEachCommandSaysNotInstalledAndWritesNothing) {
  test::IsolatedHome home;
  StubTools tools;  // PATH names only this empty folder
  LogTail log;
  auto state = state_with();
  const std::pair<Body, const char*> cases[] = {
      {mcp::mcp_add_to_codex_blocking, kCodexMissing},
      {mcp::mcp_add_to_gemini_blocking, kGeminiMissing},
      {mcp::mcp_add_to_claude_code_blocking, kClaudeMissing},
  };
  // One home serves all three commands, and the checks after the loop therefore cover whatever any
  // of them might have left behind.
  for (const auto& [body, text] : cases) {
    const auto r = body(*state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), text);
  }
  EXPECT_FALSE(std::filesystem::exists(env_file()));
  // Even the folder must be absent, which shows that the tool is looked for before anything is
  // prepared for the key.
  EXPECT_FALSE(std::filesystem::exists(home.root() / "config" / "environment.d"));
  EXPECT_EQ(log.text().find("registered"), std::string::npos);
}

TEST(Registration, AKeyThatIsMissingOrMalformedStartsNoTool) {
  // A missing key and a malformed one give different advice. The malformed ones are a bare prefix,
  // a letter outside the hexadecimal digits, and a space followed by what a tool could take for an
  // option of its own.
  const std::pair<std::optional<std::string>, const char*> keys[] = {
      {std::nullopt, "Turn MCP on first."},
      {"qvn_", "The MCP key is not in the expected format. Click New key and try again."},
      {"qvn_12g4", "The MCP key is not in the expected format. Click New key and try again."},
      {"qvn_12 --url x", "The MCP key is not in the expected format. Click New key and try again."},
  };
  for (const auto& [key, text] : keys) {
    test::IsolatedHome home;
    StubTools tools;
    // With every tool present, an empty call list can only mean that the key was refused before a
    // tool was started.
    for (const char* p : {"codex", "gemini", "agy", "claude"}) tools.install(p);
    auto state = state_with(key);
    for (Body body :
         {mcp::mcp_add_to_codex_blocking, mcp::mcp_add_to_gemini_blocking, mcp::mcp_add_to_claude_code_blocking}) {
      const auto r = body(*state);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), text);
    }
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(env_file()));
  }
}

TEST(Registration, FailuresQuoteTheToolsLineWithTheKeyMasked) {
  // Each case prepares its stubs through setup, then gives the expected outcome and the complete
  // text, whether that is a reply or an error.
  struct Case {
    const char* what;
    Body body;
    // Some of the lambdas capture echoed, so a plain function pointer could not hold them.
    std::function<void(StubTools&)> setup;
    bool ok;
    std::string text;
  };
  // Stands for a tool that repeats its own arguments in its error message; the expected texts have
  // <key> where the key was.
  const std::string echoed = "bad header " + kHeader;
  const Case cases[] = {
      {"codex add fails with two lines", mcp::mcp_add_to_codex_blocking,
       [&](StubTools& t) {
         t.install("codex");
         // Standard output is passed over, and standard error is cut at its first line feed with
         // the carriage return before it dropped, so "second line" does not reach the reply.
         t.answer("codex", "add", 1, "ignored output\n", "error: " + echoed + "\r\nsecond line\n");
       },
       false, "Codex could not add Quillvane: error: bad header Authorization: Bearer <key>"},
      {"codex add fails silently", mcp::mcp_add_to_codex_blocking,
       [](StubTools& t) {
         t.install("codex");
         // For Codex, text on standard output does not count as a reason, so a failure with empty
         // standard error reads "unknown error".
         t.answer("codex", "add", 3, "only output\n");
       },
       false, "Codex could not add Quillvane: unknown error"},
      {"codex probe and remove fail, add works", mcp::mcp_add_to_codex_blocking,
       [](StubTools& t) {
         t.install("codex");
         // A probe that starts but exits with 2 still proves that Codex is there, and a remove
         // fails normally when nothing was registered. The exit code of the add alone decides the
         // outcome.
         t.answer("codex", "version", 2, "", "usage\n");
         t.answer("codex", "remove", 1, "", "no such server\n");
       },
       true, kCodexAdded},
      {"claude add fails without a line feed", mcp::mcp_add_to_claude_code_blocking,
       [&](StubTools& t) {
         t.install("claude");
         t.answer("claude", "add", 1, "", echoed);
       },
       false, "Claude Code could not add Quillvane: bad header Authorization: Bearer <key>"},
      {"claude add fails with an empty first line", mcp::mcp_add_to_claude_code_blocking,
       [](StubTools& t) {
         t.install("claude");
         // Standard error is not empty here, only its first line is, so the reply stops after the
         // colon and does not fall back to "unknown error".
         t.answer("claude", "add", 1, "", "\nsecond\n");
       },
       false, "Claude Code could not add Quillvane: "},
      {"claude add prints invalid UTF-8", mcp::mcp_add_to_claude_code_blocking,
       [](StubTools& t) {
         t.install("claude");
         // The byte e9 opens a sequence that the space breaks off, and ff is never valid in UTF-8.
         // Each turns into U+FFFD, the bytes ef bf bd, so the reply stays valid text.
         t.answer("claude", "add", 1, "", "caf\xe9 \xff\n");
       },
       false, "Claude Code could not add Quillvane: caf\xef\xbf\xbd \xef\xbf\xbd"},
      {"claude killed by a signal", mcp::mcp_add_to_claude_code_blocking,
       [](StubTools& t) {
         t.install("claude");
         test::write_file(t.dir() / "claude.add.kill", "");
       },
       false, "Claude Code could not add Quillvane: unknown error"},
      {"only Antigravity CLI, and it works", mcp::mcp_add_to_gemini_blocking, [](StubTools& t) { t.install("agy"); },
       true, "Added to Antigravity CLI. Start a new session there to use Quillvane."},
      {"Gemini CLI works, Antigravity CLI fails on standard output only", mcp::mcp_add_to_gemini_blocking,
       [&](StubTools& t) {
         t.install("gemini");
         t.install("agy");
         // The gemini command also reads standard output and skips blank lines: " " and a tab are
         // passed over, and the third line is quoted with its own spaces, which is why three
         // spaces follow the colon in the reply. One tool that works makes the whole result a
         // success, with the other's failure appended.
         t.answer("agy", "add", 1, " \r\n\t\n  agy: " + echoed + "  \r\nmore\n", "");
       },
       true,
       "Added to Gemini CLI. Start a new session there to use Quillvane. Antigravity CLI could not add Quillvane:   "
       "agy: bad header Authorization: Bearer <key>  "},
      {"both fail; standard error comes before standard output", mcp::mcp_add_to_gemini_blocking,
       [](StubTools& t) {
         t.install("gemini");
         t.install("agy");
         // No output is given, so this tool contributes "unknown error".
         t.answer("gemini", "add", 1);
         // The two outputs are joined without a separator. As standard error has no line feed, its
         // text runs straight into the first line of standard output: "from stderrfrom stdout".
         t.answer("agy", "add", 2, "from stdout\n", "from stderr");
       },
       false,
       "Gemini CLI could not add Quillvane: unknown error Antigravity CLI could not add Quillvane: from stderrfrom "
       "stdout"},
      {"Gemini CLI missing, Antigravity CLI fails", mcp::mcp_add_to_gemini_blocking,
       [](StubTools& t) {
         t.install("agy");
         // A tool that is absent goes unmentioned as long as the other one is installed.
         t.answer("agy", "add", 1, "", "nope\n");
       },
       false, "Antigravity CLI could not add Quillvane: nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::IsolatedHome home;
    StubTools tools;
    c.setup(tools);
    LogTail log;
    auto state = state_with();
    const auto r = c.body(*state);
    ASSERT_EQ(r.ok(), c.ok) << (r ? *r : r.error());
    EXPECT_EQ(r ? *r : r.error(), c.text);
    expect_no_key(r, log);
  }
}

TEST(Registration, CodexRunsOnlyOnceTheKeyVariableIsWritten) {
  test::IsolatedHome home;
  StubTools tools;
  tools.install("codex");
  // A file where the folder of the environment file belongs.
  test::write_file(home.root() / "config" / "environment.d", "not a folder");
  auto state = state_with();
  const auto r = mcp::mcp_add_to_codex_blocking(*state);
  ASSERT_FALSE(r.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // system's own reason after it is left open.
  EXPECT_EQ(r.error().rfind("Could not save the key for Codex: ", 0), 0u) << r.error();
  // The failed write comes after the probe and before the remove, so a registration that already
  // works is not taken away.
  EXPECT_EQ(tools.calls(), (Calls{{"codex", "--version"}}));

  // A failed add keeps the variable that was written before it.
  std::filesystem::remove(home.root() / "config" / "environment.d");
  tools.answer("codex", "add", 1, "", "refused\n");
  const auto failed = mcp::mcp_add_to_codex_blocking(*state);
  EXPECT_EQ(failed.error(), "Codex could not add Quillvane: refused");
  EXPECT_EQ(test::read_file(env_file()), "QUILLVANE_MCP_KEY=" + kKey + "\n");
}

TEST(Registration, AToolThatCannotBeStartedAnswersTheSystemsText) {
  const std::pair<const char*, Body> cases[] = {
      {"codex", mcp::mcp_add_to_codex_blocking},
      {"gemini", mcp::mcp_add_to_gemini_blocking},
      {"claude", mcp::mcp_add_to_claude_code_blocking},
  };
  for (const auto& [program, body] : cases) {
    test::IsolatedHome home;
    StubTools tools;
    tools.install_not_executable(program);
    tools.install("agy");  // never reached: the table stops at the first start failure
    auto state = state_with();
    const auto r = body(*state);
    ASSERT_FALSE(r.ok()) << program;
    // A start failure is answered with the bare system text, without the "could not add Quillvane"
    // wording used for a tool that ran and failed.
    EXPECT_EQ(r.error(), "Permission denied (os error 13)") << program;
    EXPECT_TRUE(tools.calls().empty()) << program;
    // For Codex it is the probe that cannot start, and that comes before the key is written.
    EXPECT_FALSE(std::filesystem::exists(env_file())) << program;
  }
}

TEST(Registration, EndsWithTheToolThoughAChildItLeftHoldsItsOutput) {
  test::IsolatedHome home;
  StubTools tools;
  // Every call leaves a sleeper behind with the tool's output pipes.
  const auto claude = tools.dir() / "claude";
  // The background sleep inherits the script's output pipes and keeps them open for 30 seconds, so
  // reading until end of file would hang that long. Its process number is appended to a file
  // beside the script.
  test::write_file(claude, "#!/bin/sh\n/bin/sleep 30 &\necho $! >> \"${0%/*}/left\"\necho done\n");
  std::filesystem::permissions(claude, std::filesystem::perms(0755));
  auto state = state_with();
  const auto r = mcp::mcp_add_to_claude_code_blocking(*state);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, kClaudeAdded);
  // Answered while the sleepers still run: none of them was waited for.
  std::istringstream left(test::read_file(tools.dir() / "left"));
  int sleepers = 0;
  for (pid_t pid; left >> pid; ++sleepers) {
    // Signal 0 delivers nothing and just tests that the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << pid;
    const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    // A process that has ended but was not collected also passes the signal test, so the state
    // after the program name must not be Z.
    EXPECT_EQ(stat.find(") Z "), std::string::npos) << stat;
    ::kill(pid, SIGKILL);
  }
  EXPECT_EQ(sleepers, 2);  // remove, then add
}

// first_error_line takes everything before the first line feed, even if that is empty;
// first_nonblank_line joins two texts and skips lines of white space. Both mask the last argument
// and give "unknown error" when nothing is found.
TEST(Registration, FailureLines) {
  EXPECT_EQ(mcp::first_error_line("", "k"), "unknown error");
  EXPECT_EQ(mcp::first_error_line("one\r", "k"), "one\r");  // no line feed: the whole text
  EXPECT_EQ(mcp::first_error_line("a k b\r\nc", "k"), "a <key> b");
  EXPECT_EQ(mcp::first_nonblank_line("", "", "k"), "unknown error");
  EXPECT_EQ(mcp::first_nonblank_line(" \n\r\n", "\t", "k"), "unknown error");
  // The joined text is a line feed followed by " x " and a line end: the empty first line is
  // skipped, the carriage return goes and the spaces stay.
  EXPECT_EQ(mcp::first_nonblank_line("\n", " x \r\n", "k"), " x ");
  EXPECT_EQ(mcp::first_nonblank_line("", "\xe2\x80\x83\nlast\r", "k"), "last\r");  // U+2003 is white space
}

TEST(Registration, TheCommandsAnswerThroughTheTable) {
  test::IsolatedHome home;
  StubTools tools;
  tools.install("claude");
  app::AppHandle app;
  // The commands are handed only the app, so the MCP state has to be under its management before
  // the first call.
  app.state->manage(state_with());
  const std::pair<const char*, std::string> cases[] = {
      {"mcp_add_to_claude_code", "\"Added. Start a new Claude Code session to use Quillvane.\""},
      {"mcp_add_to_codex", kCodexMissing},
      {"mcp_add_to_gemini", "\"Added to Antigravity CLI. Start a new session there to use Quillvane.\""},
  };
  tools.install("agy");
  for (const auto& [name, body] : cases) {
    // A promise cannot be copied. Sharing it lets the callback be copied freely and keeps the
    // promise alive until the reply arrives.
    auto promise = std::make_shared<std::promise<app::Reply>>();
    auto reply = promise->get_future();
    app::Invocation inv;
    inv.command = name;
    inv.args = nlohmann::json::object();
    inv.resolve = [promise](app::Reply r) { promise->set_value(std::move(r)); };
    // This is true for the Codex case as well, which fails: the outcome of a command is told by
    // its reply alone.
    ASSERT_TRUE(commands::invoke_handler(std::move(inv), app)) << name;
    const app::Reply r = reply.get();
    // Successes come back as JSON strings and failures as plain text, so a leading quote marks the
    // cases that should succeed.
    EXPECT_EQ(r.ok, body.front() == '"') << name;
    EXPECT_EQ(r.body, body) << name;
  }
}
