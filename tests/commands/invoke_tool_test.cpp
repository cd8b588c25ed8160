// The commands from the outside, through quillvane-invoke.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "commands/dispatch.hpp"
#include "commands/table.hpp"
#include "tool_runner.hpp"

using nlohmann::json;
using quillvane::commands::command_not_found_text;
using quillvane::test::InvokeTool;
using quillvane::test::read_file;

namespace {

// Pastes both parts in unescaped: args is JSON text, which lets a test send any shape, and cmd
// must not contain characters that need escaping. For example, scan and {} give
// {"cmd":"scan","args":{}}.
std::string line(const std::string& cmd, const std::string& args) {
  return R"({"cmd":")" + cmd + R"(","args":)" + args + "}";
}

std::vector<std::string> letters_of(const json& drives) {
  std::vector<std::string> out;
  // at() and get() throw on a missing or non-text letter, so a malformed drive fails the test
  // instead of being skipped.
  for (const auto& d : drives) out.push_back(d.at("letter").get<std::string>());
  return out;
}

}  // namespace

TEST(InvokeTool, ArgumentFailuresNameTheKeyAndTheCommand) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* key;
  };
  // Covers missing, null and wrongly typed values. For step it also tries 256, one above the
  // largest accepted value, a negative number and a fraction.
  const Case cases[] = {
      {"log_frontend", "{}", "message"},
      {"log_frontend", R"({"message":null})", "message"},
      {"log_frontend", R"({"message":5})", "message"},
      {"log_frontend", R"({"message":["a"]})", "message"},
      {"list_drives", R"({"includeNetwork":"true"})", "includeNetwork"},
      {"list_drives", R"({"includeNetwork":1})", "includeNetwork"},
      {"portable_unload_step", "{}", "step"},
      {"portable_unload_step", R"({"step":256})", "step"},
      {"portable_unload_step", R"({"step":-1})", "step"},
      {"portable_unload_step", R"({"step":1.5})", "step"},
      {"portable_unload_step", R"({"step":"3"})", "step"},
      {"portable_unload_step", R"({"step":null})", "step"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(line(c.cmd, c.args));
  InvokeTool tool;
  // All lines go to one process. None has an id, and the checks below rely on answer i belonging
  // to line i.
  const auto out = tool.run_lines(lines);
  // A refused command is an ordinary answer and does not make the tool itself fail.
  EXPECT_EQ(out.exit_code, 0);
  // Stops the test on a mismatch, since the loop and the fixed indexes below would read past the
  // end.
  ASSERT_EQ(out.answers.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const json& a = out.answers[i];
    ASSERT_TRUE(a.contains("err")) << lines[i] << " -> " << a;
    const std::string text = a["err"];
    EXPECT_NE(text.find(cases[i].key), std::string::npos) << text;
    EXPECT_NE(text.find(cases[i].cmd), std::string::npos) << text;
  }
  // A missing key says so; a wrong value carries the reader's own message.
  EXPECT_NE(out.answers[0]["err"].get<std::string>().find("missing required key"), std::string::npos);
  // Index 4 is the case that passes the text "true" where a boolean is wanted: text is not
  // converted.
  EXPECT_NE(out.answers[4]["err"].get<std::string>().find(R"(string "true", expected a boolean)"), std::string::npos);
  // Nothing of a refused command ran: no FRONTEND line in the log.
  EXPECT_EQ(read_file(tool.app_log()).find("FRONTEND"), std::string::npos);
}

TEST(InvokeTool, NamesMatchExactlyOrAreNotFound) {
  const std::vector<std::string> names = {
      "Scan_drive", "scan_drive ", "scan", "LIST_DRIVES", "list_drives2", "plugin:opener|open_url", ""};
  std::vector<std::string> lines;
  for (const auto& n : names) lines.push_back(line(n, R"({"driveLetter":"C"})"));
  InvokeTool tool;
  const auto out = tool.run_lines(lines);
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.answers.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(out.answers[i], json({{"err", command_not_found_text(names[i])}}));
  // The loop above builds its expectation with the same function the tool may use, so this checks
  // separately that the text really contains the name.
  EXPECT_NE(command_not_found_text("Scan_drive").find("Scan_drive"), std::string::npos);
}

TEST(InvokeTool, CommandsWithAnIdRunSideBySide) {
  InvokeTool tool;
  std::vector<std::string> lines;
  for (int id = 1; id <= 12; ++id)
    lines.push_back(R"({"id":)" + std::to_string(id) + R"(,"cmd":"list_drives","args":{"includeNetwork":false}})");
  // An id may be text as well as a number, and this one belongs to a command that fails, so errors
  // have to carry their id too.
  lines.push_back(R"({"id":"last","cmd":"Scan_drive"})");
  lines.push_back(R"({"cmd":"is_portable"})");
  const auto out = tool.run_lines(lines);
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.answers.size(), lines.size());
  // Answers are matched by id and not by position, as commands running side by side may finish in
  // any order. A set of json can hold the numbers and the text together.
  std::set<json> ids;
  int plain = 0;
  for (const auto& a : out.answers) {
    if (!a.contains("id")) {
      // The one line sent without an id must come back without one, so the whole object is
      // compared.
      EXPECT_EQ(a, json({{"ok", false}}));
      ++plain;
      continue;
    }
    ids.insert(a["id"]);
    if (a["id"] == "last") {
      EXPECT_EQ(a["err"], command_not_found_text("Scan_drive"));
    } else {
      ASSERT_TRUE(a.contains("ok")) << a;
      EXPECT_EQ(letters_of(a["ok"]), (std::vector<std::string>{"C", "D"}));
    }
  }
  EXPECT_EQ(plain, 1);
  // Twelve numbers and "last" make 13; a lost or repeated id would leave fewer.
  EXPECT_EQ(ids.size(), 13u);
}

TEST(InvokeTool, ListDrivesDefaultsAlikeAndAnswersTheFixtureDrives) {
  InvokeTool tool;
  // No key, null and both booleans are tried, then arguments that are an array and no arguments at
  // all. The last two count as giving no key.
  const auto out = tool.run_lines({line("list_drives", "{}"), line("list_drives", R"({"includeNetwork":null})"),
                                   line("list_drives", R"({"includeNetwork":false})"),
                                   line("list_drives", R"({"includeNetwork":true})"), line("list_drives", "[1,2]"),
                                   R"({"cmd":"list_drives"})"});
  ASSERT_EQ(out.answers.size(), 6u);
  for (const auto& a : out.answers) {
    ASSERT_TRUE(a.contains("ok")) << a;
    // The same two drives are expected even with includeNetwork true, because both fixture drives
    // are fixed ones.
    ASSERT_EQ(letters_of(a["ok"]), (std::vector<std::string>{"C", "D"}));
    for (const auto& d : a["ok"]) {
      EXPECT_EQ(d["driveType"], "fixed");
      EXPECT_EQ(d["usedBytes"].get<uint64_t>(), d["totalBytes"].get<uint64_t>() - d["freeBytes"].get<uint64_t>());
    }
  }
}

TEST(InvokeTool, LogFrontendAndPortableCommands) {
  InvokeTool tool;
  // Within the raw string \n is still two characters, a JSON escape that the tool decodes, so the
  // log is expected to hold a real line break. The unknown keys are ignored.
  const auto out = tool.run_lines({
      line("log_frontend", R"({"message":"page error\nsecond line","extra":1})"),
      line("log_frontend", R"({"message":""})"),
      line("is_portable", R"({"ignored":true})"),
      line("portable_unload_step", R"({"step":0})"),
      line("portable_unload_step", R"({"step":255})"),
  });
  EXPECT_EQ(out.exit_code, 0);
  const std::string closing = "Only the portable edition has a close-down screen.";
  ASSERT_EQ(out.answers.size(), 5u);
  EXPECT_EQ(out.answers[0], json({{"ok", nullptr}}));
  EXPECT_EQ(out.answers[1], json({{"ok", nullptr}}));
  EXPECT_EQ(out.answers[2], json({{"ok", false}}));
  // Steps 0 and 255 are the ends of the accepted range. Both get past the argument reader, and the
  // refusal comes from the command itself.
  EXPECT_EQ(out.answers[3], json({{"err", closing}}));
  EXPECT_EQ(out.answers[4], json({{"err", closing}}));

  const std::string log = read_file(tool.app_log());
  EXPECT_NE(log.find("] FRONTEND: page error\nsecond line\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] FRONTEND: \n"), std::string::npos) << log;
  // Start-up's banner comes first, as in the window.
  EXPECT_EQ(log.find("=== Quillvane backend started ==="), 26u) << log;
}

TEST(InvokeTool, OneCommandFromTheCommandLine) {
  InvokeTool tool;
  struct Case {
    std::vector<std::string> args;
    json answer;
  };
  const Case cases[] = {
      {{"is_portable"}, {{"ok", false}}},
      {{"log_frontend", R"({"message":"from argv"})"}, {{"ok", nullptr}}},
      {{"log_frontend"}, {{"err", "command log_frontend missing required key message"}}},
      {{"Scan_drive", "{}"}, {{"err", command_not_found_text("Scan_drive")}}},
  };
  for (const auto& c : cases) {
    // The input holds a command that would succeed. If it were read, there would be a second
    // answer and the count below would fail.
    const auto out = tool.run(c.args, "{\"cmd\":\"is_portable\"}\n");  // stdin is not read
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_EQ(out.answers.size(), 1u) << c.args[0];
    EXPECT_EQ(out.answers[0], c.answer);
  }
  // The runs share one tool and so one log, which still holds the second case's line after the
  // later runs.
  EXPECT_NE(read_file(tool.app_log()).find("] FRONTEND: from argv\n"), std::string::npos);
}

TEST(InvokeTool, HelpListsEveryCommandWithItsKeys) {
  InvokeTool tool;
  const auto out = tool.run({"--help"});
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.out.rfind("usage: quillvane-invoke [NAME [JSON]]\n", 0), 0u);
  // "  NAME   KEYS" rows: the keys as the command reads them.
  std::map<std::string, std::string> keys;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);) {
    // Command rows are indented by two spaces; the usage line and other unindented text are passed
    // over.
    if (line.rfind("  ", 0) != 0) continue;
    // The search starts after the indent, so it finds the space that ends the name. In "
    // list_drives   includeNetwork?: boolean" end is 13 and from is 16.
    const size_t end = line.find(' ', 2);
    const size_t from = line.find_first_not_of(' ', end);
    // A row with no keys may end at its name. Then end and from are both npos, substr runs to the
    // end of the line, and the value is empty.
    keys[line.substr(2, end - 2)] = from == std::string::npos ? "" : line.substr(from);
  }
  // Checked before the lookups below, because operator[] adds a missing name to the map. Equal
  // sizes plus the loop over the table mean that the help has no name the table lacks.
  EXPECT_EQ(keys.size(), quillvane::commands::command_table().size());
  for (const auto& row : quillvane::commands::command_table())
    EXPECT_TRUE(keys.count(std::string(row.name))) << row.name;
  EXPECT_EQ(keys["is_portable"], "");
  EXPECT_EQ(keys["list_drives"], "includeNetwork?: boolean");
  EXPECT_EQ(keys["prune_cache"], "driveLetter: text, paths: list of texts");
  EXPECT_EQ(
      keys["search_scan"],
      "driveLetter: text, query: text, extensions: list of texts, folders?: list of texts, limit: unsigned integer");
  EXPECT_EQ(keys["mcp_sync_queue"], "items: list of queue items");
}

TEST(InvokeTool, InputItCannotRunMakesItFailAfterTheRest) {
  InvokeTool tool;
  // Text that is not JSON, an object without cmd, an empty line and an array give no answer, yet
  // the good command among them still runs.
  const auto out = tool.run_lines({"not json", R"({"args":{}})", "", R"({"cmd":"is_portable"})", "[1]"});
  EXPECT_NE(out.exit_code, 0);
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_EQ(out.answers[0], json({{"ok", false}}));

  EXPECT_NE(tool.run({"log_frontend", "{not json"}).exit_code, 0);
  // The tool takes at most a name and its JSON, so a third argument is refused.
  EXPECT_NE(tool.run({"a", "b", "c"}).exit_code, 0);
}

TEST(InvokeTool, ArgumentsNestedBeyondTheWindowsBoundAreRefused) {
  // 512 levels pass as the window lets them; a hundred thousand once
  // overflowed the tool's stack.
  auto nested = [](size_t depth) {
    // The message object and args are two levels, so depth - 2 arrays bring the total to depth:
    // 510 brackets for 512.
    return R"({"cmd":"log_frontend","args":{"message":"m","x":)" + std::string(depth - 2, '[') +
           std::string(depth - 2, ']') + "}}";
  };
  InvokeTool tool;
  const auto out = tool.run_lines({nested(512), nested(513), nested(100000), R"({"cmd":"is_portable"})"});
  // The refusals decide the exit code, even though the last line is good and is answered.
  EXPECT_EQ(out.exit_code, 2);
  ASSERT_EQ(out.answers.size(), 2u);
  EXPECT_EQ(out.answers[0], json({{"ok", nullptr}}));
  EXPECT_EQ(out.answers[1], json({{"ok", false}}));
  size_t refused = 0;
  // Each matching line adds 1, so both the message one level too deep and the huge one must have
  // been reported with this exact text.
  for (const auto& l : out.err_lines) refused += l == "quillvane-invoke: input nests deeper than 512 levels";
  EXPECT_EQ(refused, 2u);
  // The same bound holds for arguments from the command line. Only the args object stands around
  // the brackets here, as the name is passed separately.
  const auto argv = tool.run({"log_frontend", R"({"message":"m","x":)" + std::string(100000, '[') + "}"});
  EXPECT_EQ(argv.exit_code, 2);
  EXPECT_TRUE(argv.answers.empty());
}

TEST(InvokeTool, ReadsNoSettingsItCannotUseAndWritesNone) {
  // A broken settings file does not stop the tool, and start-up rewrites nothing.
  InvokeTool tool;
  // 70000 cannot be a port, the highest being 65535, so the file is valid JSON with an unusable
  // value.
  quillvane::test::write_file(tool.config_dir() / "mcp.json", "{\"port\":70000}");
  const auto out = tool.run({"is_portable"});
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(read_file(tool.config_dir() / "mcp.json"), "{\"port\":70000}");
}
