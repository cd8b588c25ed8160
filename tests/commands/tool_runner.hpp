#pragma once
// Runs quillvane-invoke as a subprocess in a hermetic setting: its own data,
// config, cache and temporary folders, and two fixture drives C and D.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/testing.hpp"

namespace quillvane::test {

struct ToolOutput {
  int exit_code = -1;
  std::string out;                      // stdout as written
  std::vector<nlohmann::json> answers;  // stdout, one JSON value per line
  std::vector<std::string> err_lines;   // stderr

  // Payloads of the event lines {"event": NAME, "payload": ...}, in order.
  std::vector<nlohmann::json> events(const std::string& name) const;
  // The desktop recorder's lines {"desktop": ACTION, "value": TEXT}, in order.
  std::vector<nlohmann::json> desktop_calls() const;
};

class InvokeTool {
 public:
  InvokeTool();
  // `args` after the program name; `input` is fed on standard input.
  ToolOutput run(const std::vector<std::string>& args, const std::string& input = "") const;
  ToolOutput run_lines(const std::vector<std::string>& lines) const;

  std::filesystem::path app_log() const { return root_.path() / "data" / "Quillvane" / "quillvane.log"; }
  std::filesystem::path config_dir() const { return root_.path() / "config" / "Quillvane"; }
  std::filesystem::path data_dir() const { return root_.path() / "data" / "Quillvane"; }
  // The fixture folders behind the drives C and D.
  std::filesystem::path drive_c() const { return root_.path() / "drive-c"; }
  std::filesystem::path drive_d() const { return root_.path() / "drive-d"; }
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  TempDir root_;
};

}  // namespace quillvane::test
