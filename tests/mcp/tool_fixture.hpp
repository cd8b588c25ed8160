#pragma once
// A cached scan of drive C, drives C and D pointed at temporary folders, the
// data folders in a temporary home, and the events the tools send.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/tools/tools.hpp"
#include "support/testing.hpp"

namespace quillvane::test {

class RecordedEvents : public app::EventSink {
 public:
  Status emit(std::string_view event, std::string payload_json) override {
    events.emplace_back(std::string(event), std::move(payload_json));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> events;
};

// C:/                      (the scan of drive C)
//   Users/me/old.iso         700 bytes, 4096 on disk, modified 1000, created 500
//   Users/me/Videos/clip.mp4 5000 bytes, 8192 on disk
//   Users/me/Videos/cloud.mp4 900 bytes, online-only (0 on disk)
//   Users/me/AppData/cache.bin 50
//   Windows/System32/kernel.dll 300
//   .Trash/junk.bin          40   (a trash folder: protected, spelled with a capital)
//   Data/x.bin 100, data/x.bin 200 (names that differ only in case)
//   eq/a 5, eq/b 7, eq/c 5   (equal sizes keep their stored order)
//   empty/
//   top.txt 60               (no times)
// D is a drive without a scan.
class ToolTest : public ::testing::Test {
 protected:
  ToolTest();
  ~ToolTest() override;

  Result<nlohmann::json> call(std::string_view tool, const nlohmann::json& args = nlohmann::json::object()) const;
  // The result of a call that must succeed, or the error of one that must fail.
  nlohmann::json ok(std::string_view tool, const nlohmann::json& args = nlohmann::json::object()) const;
  std::string fail(std::string_view tool, const nlohmann::json& args = nlohmann::json::object()) const;

  const std::vector<std::pair<std::string, std::string>>& events() const { return sink_->events; }

  IsolatedHome home_;
  TempDir drives_dir_;
  ScopedEnv drives_env_;
  std::shared_ptr<RecordedEvents> sink_ = std::make_shared<RecordedEvents>();
  mcp::ToolContext ctx_;
};

}  // namespace quillvane::test
