#pragma once
// Running another program and capturing what it prints. No shell is ever
// involved: the program is looked up on PATH and gets the arguments as a
// vector, so no text of ours is parsed as a command line. Any thread may call.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quillvane::platform {

struct CommandOutput {
  // The exit status; 128 + the signal number for a program killed by one.
  uint32_t exit_code = 0;
  std::string out;  // standard output, raw bytes (at most kMaxCaptured)
  std::string err;  // standard error, raw bytes (at most kMaxCaptured)
};

// Bytes kept per stream; the rest is read and dropped, so a chatty program
// never blocks on a full pipe and never fills our memory.
inline constexpr size_t kMaxCaptured = 1 << 20;

struct RunOutcome {
  bool not_found = false;  // no such program on PATH (ENOENT): nothing ran
  CommandOutput output;    // when it ran
};

// Starts `program` (a bare name is searched on PATH) with `args` after it,
// the program's own environment and working folder, standard input from
// /dev/null and no other descriptor of ours; reads both output pipes
// together until the program ends, without a time-out, then what it left in
// them. A process it started and left behind holding the pipes is not
// waited for: what that one writes later is dropped. The error is the
// system's text when it could not be started for another reason.
Result<RunOutcome> run_program(const std::string& program, const std::vector<std::string>& args);

// The real path of the running program's file, resolved from
// /proc/self/exe. Read it at start: once an update has replaced the file,
// /proc/self/exe names the old, deleted one.
Result<std::string> program_path();

// Starts the program at the absolute path `program` with `args` after it
// (args[0] is not the program's name) and does not wait for it. It keeps
// standard input, output and error and the environment, and no other
// descriptor of ours. Answers its process id; the caller may reap it.
Result<int> start_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace quillvane::platform
