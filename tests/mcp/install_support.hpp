#pragma once
// Helpers for the registration and bundle tests: stub assistant tools on
// PATH, the application log, and reading an archive back.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/testing.hpp"

namespace quillvane::test {

// A folder of stub programs that PATH names alone. Each stub appends one
// line to `calls`: its name and its arguments, separated by 0x1F, so a
// blank inside an argument stays visible. It prints and exits as answer()
// said for its step ("version" for --version, else its second argument);
// a file "<program>.<step>.kill" makes it kill itself with SIGKILL.
class StubTools {
 public:
  StubTools();
  void install(const std::string& program);
  void install_not_executable(const std::string& program);
  void answer(const std::string& program, const std::string& step, int code, const std::string& out = "",
              const std::string& err = "");
  std::vector<std::vector<std::string>> calls() const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv path_;
};

// The lines the application log gained since construction. The log lives
// in a folder of the test process, made at the first use.
class LogTail {
 public:
  LogTail();
  std::string text() const;

 private:
  uintmax_t start_ = 0;
};

// The entries of a zip archive, in archive order, with their contents.
std::vector<std::pair<std::string, std::string>> zip_entries(const std::string& archive);

}  // namespace quillvane::test
