// The assistant's deletion-queue tools at scale, called in process: a cached
// drive whose C:/wide/folders/files-100000 holds 100,000 files ("a-" and
// "b-" halves, stored in no name order), 10,000 of the "a-" half staged in 50
// calls of 200 paths through tools/call, then unstaged in 50 calls. Prints
// each tool's median and 99th percentile (the slowest of 50) against those of
// get_status alone, and the first staging call of the round, which in round
// 1 reads the whole folder. Not a test: the figures depend on the machine.
//
//   mcp_stage [ROUNDS [FOLDER]]   default 3 rounds; with FOLDER (a gen_tree
//   --wide tree) its scan is drive C instead, as the page benchmark has it
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/handle.hpp"
#include "mcp/server/dispatch.hpp"
#include "mcp/settings/state.hpp"
#include "platform/work_pool.hpp"
#include "records/records.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "scanner/walk.hpp"

using namespace quillvane;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps the last payload's size only, as a window would hand it on.
class Sink final : public app::EventSink {
 public:
  Status emit(std::string_view, std::string payload) override {
    bytes += payload.size();
    return {};
  }
  size_t bytes = 0;
};

constexpr const char* kWords[] = {"report", "photo", "backup", "notes", "draft", "invoice", "track", "scan"};
constexpr const char* kExtensions[] = {"txt", "jpg", "pdf", "mp3", "docx", "bin"};

std::shared_ptr<records::ScanResult> wide_drive(std::vector<std::string>& a_paths) {
  const std::string big = "C:/wide/folders/files-100000";
  std::mt19937_64 rng(7);
  std::vector<records::TreeNode> files;
  files.reserve(100000);
  for (const char* half : {"a-", "b-"})
    for (size_t i = 0; i < 50000; ++i) {
      std::string name = std::string(half) + kWords[rng() % 8] + "_" + std::to_string(i);
      if (rng() % 12) name += std::string(".") + kExtensions[rng() % 6];
      const std::string path = big + "/" + name;
      if (half[0] == 'a') a_paths.push_back(path);
      files.emplace_back(scanner::make_file_entry(path, name, rng() % 100000));
    }
  std::shuffle(files.begin(), files.end(), rng);
  auto folder = [](std::string path, std::string name, std::vector<records::TreeNode> kids) {
    records::FolderEntry f = records::make_folder_entry(path, name);
    f.children = std::move(kids);
    f.has_children = !f.children.empty();
    return f;
  };
  std::vector<records::TreeNode> in_folders, in_wide, at_root;
  in_folders.emplace_back(folder(big, "files-100000", std::move(files)));
  in_folders.emplace_back(folder("C:/wide/folders/files-1000", "files-1000", {}));
  in_wide.emplace_back(folder("C:/wide/folders", "folders", std::move(in_folders)));
  for (int i = 0; i < 20; ++i)
    at_root.emplace_back(folder("C:/dir" + std::to_string(i), "dir" + std::to_string(i), {}));
  at_root.emplace_back(folder("C:/wide", "wide", std::move(in_wide)));
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = records::make_folder_entry("C:/", "C:/");
  scan->root.children = std::move(at_root);
  scan->root.has_children = true;
  std::shuffle(a_paths.begin(), a_paths.end(), rng);
  a_paths.resize(10000);
  return scan;
}

// The folder's scan as drive C, and 10,000 "a-" paths of its big folder in
// the order the directory lists them.
std::shared_ptr<records::ScanResult> scanned_drive(const std::string& folder, std::vector<std::string>& a_paths) {
  ::setenv("QUILLVANE_DRIVES", ("C=" + folder).c_str(), 1);
  auto active = std::make_shared<scanner::ActiveScan>(scanner::volume_cluster_size("C:/"));
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = scanner::scan_directory("C:/", active, 0);
  const std::string big = "/wide/folders/files-100000";
  if (DIR* d = ::opendir((folder + big).c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).substr(0, 2) == "a-" && a_paths.size() < 10000)
        a_paths.push_back("C:" + big + "/" + e->d_name);
    ::closedir(d);
  }
  if (a_paths.size() < 10000) {
    std::fprintf(stderr, "%s has no 100,000-file folder\n", folder.c_str());
    std::exit(2);
  }
  return scan;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double pct(std::vector<double> xs, double p) {
  std::sort(xs.begin(), xs.end());
  return xs[std::min(xs.size() - 1, static_cast<size_t>(static_cast<double>(xs.size()) * p))];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  app::AppHandle app;
  auto sink = std::make_shared<Sink>();
  app.events = sink;
  auto scanner_state = std::make_shared<scanner::ScannerState>();
  app.state->manage(scanner_state);
  auto mcp_state = std::make_shared<mcp::McpState>();
  std::vector<std::string> a_paths;
  if (argc > 2) platform::configure_work_pool();
  scanner::put_cached_scan(*scanner_state, "C", argc > 2 ? scanned_drive(argv[2], a_paths) : wide_drive(a_paths));

  auto call = [&](const char* tool, json args) {
    const json params = {{"name", tool}, {"arguments", std::move(args)}};
    const auto t0 = Clock::now();
    const mcp::RpcResult r = mcp::dispatch_jsonrpc(app, mcp_state, "tools/call", params);
    const double took = ms_since(t0);
    const json* result = std::get_if<json>(&r);
    if (!result || (*result)["isError"].get<bool>()) {
      std::fprintf(stderr, "%s failed\n", tool);
      std::exit(1);
    }
    return took;
  };
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> status, stage, unstage;
    for (int i = 0; i < 100; ++i) status.push_back(call("get_status", json::object()));
    for (size_t i = 0; i < 50; ++i) {
      const std::vector<std::string> batch(a_paths.begin() + i * 200, a_paths.begin() + (i + 1) * 200);
      stage.push_back(call("stage_for_deletion", {{"paths", batch}}));
    }
    for (size_t i = 0; i < 50; ++i) {
      const std::vector<std::string> batch(a_paths.begin() + i * 200, a_paths.begin() + (i + 1) * 200);
      unstage.push_back(call("unstage", {{"paths", batch}}));
    }
    const double s99 = pct(status, 0.99);
    std::printf(
        "round %d  get_status p50 %.3f p99 %.3f ms | stage first %.3f p50 %.3f p99 %.3f ms (%.2f x) | "
        "unstage p50 %.3f p99 %.3f ms (%.2f x)\n",
        round + 1, pct(status, 0.5), s99, stage[0], pct(stage, 0.5), pct(stage, 0.99), pct(stage, 0.99) / s99,
        pct(unstage, 0.5), pct(unstage, 0.99), pct(unstage, 0.99) / s99);
  }
  return 0;
}
