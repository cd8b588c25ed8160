// What follows a clean-up at scale, side by side with its floor in the same
// run; not a test, the figures depend on the machine. bench/run-after-delete
// drives it (drive C, the data folders and the trash in its work folder).
//   prune:  N duplicate pairs on disk, scanned and found, their N redundant
//           copies moved to the trash (delete_to_recycle_bin), then the
//           prune_cache that follows; goal at most 0.5 x the deletion.
//   stage:  stage_for_deletion of 200 paths absent from a 100,000-file
//           folder against one pass over that folder's names (each hashed);
//           goal at most 3 x. The same with 200 paths in the wrong case.
//   search: search_scan with 30,000 folders of ten files in scope against
//           the same search with their one parent; goal at most 2 x.
//
//   after_delete WORK [PAIRS [RUNS]]   default 20,000 pairs (0: no prune row), 3 runs
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "commands/delete_commands.hpp"
#include "commands/report_commands.hpp"
#include "commands/scan_commands.hpp"
#include "duplicates/saved.hpp"
#include "mcp/state.hpp"
#include "mcp/tools.hpp"
#include "platform/work_pool.hpp"
#include "records/records.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/search.hpp"

using namespace quillvane;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

class Sink final : public app::EventSink {
 public:
  Status emit(std::string_view, std::string) override { return {}; }
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

template <class F>
double timed(F&& f) {
  const auto t0 = Clock::now();
  f();
  return ms_since(t0);
}

void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// N pairs of identical files, each pair's content its own: half the copies
// in keep/, their twins in copies/, 100 to a folder.
std::vector<std::string> make_pairs(const fs::path& drive, size_t pairs) {
  fs::remove_all(drive);
  std::vector<std::string> copies;
  for (size_t i = 0; i < pairs; ++i) {
    const std::string group = "g" + std::to_string(i / 100), name = "file-" + std::to_string(i) + ".bin";
    const std::string content = "pair " + std::to_string(i) + std::string(200, 'x');
    for (const char* side : {"keep", "copies"}) {
      const fs::path dir = drive / side / group;
      if (i % 100 == 0) fs::create_directories(dir);
      std::ofstream(dir / name, std::ios::binary) << content;
    }
    copies.push_back("C:/copies/" + group + "/" + name);
  }
  return copies;
}

void prune_rows(const fs::path& work, size_t pairs, int runs) {
  std::vector<double> deleted, pruned;
  for (int run = 0; run < runs; ++run) {
    const std::vector<std::string> copies = make_pairs(work / "drive", pairs);
    auto state = std::make_shared<scanner::ScannerState>();
    app::AppHandle app;
    app.events = std::make_shared<Sink>();
    if (!scanner::scan_drive_blocking(app, *state, "C")) die("scan failed");
    if (!commands::find_duplicates(state, "C", 1, pairs + 10, false)) die("find_duplicates failed");
    deleted.push_back(timed([&] {
      if (!commands::delete_to_recycle_bin(app, copies, std::string("DELETE"))) die("deletion failed");
    }));
    pruned.push_back(timed([&] {
      if (!commands::prune_cache(state, "C", copies)) die("prune failed");
    }));
    const auto saved = duplicates::load_saved_duplicates("C");
    if (!saved || !saved->report.groups.empty()) die("the report kept groups of deleted copies");
    const auto summary = scanner::get_cached_scan(*state, "C");
    if (!summary || summary->root.file_count != pairs) die("the cache kept deleted copies");
    fs::remove_all(work / "data" / "Trash");
  }
  const double d = median(deleted), p = median(pruned);
  std::printf("prune after trashing %zu of %zu duplicate copies: deletion %.0f ms, prune_cache %.0f ms: %.3f x "
              "(goal 0.5)\n",
              pairs, pairs, d, p, p / d);
}

// S:/big holding 100,000 files in no name order, beside a few folders.
std::shared_ptr<records::ScanResult> wide_scan(std::vector<std::string>& names) {
  std::mt19937_64 rng(7);
  std::vector<records::TreeNode> files;
  files.reserve(100000);
  for (size_t i = 0; i < 100000; ++i) {
    std::string name = "report_" + std::to_string(rng() % 1000) + "_" + std::to_string(i) + ".txt";
    names.push_back(name);
    files.emplace_back(scanner::make_file_entry("S:/big/" + name, name, rng() % 100000));
  }
  std::shuffle(files.begin(), files.end(), rng);
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = records::make_folder_entry("S:/", "S:/");
  for (int i = 0; i < 20; ++i)
    scan->root.children.emplace_back(
        records::make_folder_entry("S:/dir" + std::to_string(i), "dir" + std::to_string(i)));
  records::FolderEntry big = records::make_folder_entry("S:/big", "big");
  big.children = std::move(files);
  scan->root.children.emplace_back(std::move(big));
  scanner::prune_folder(scan->root, {});
  return scan;
}

void stage_rows(int runs) {
  auto state = std::make_shared<scanner::ScannerState>();
  std::vector<std::string> names;
  auto scan = wide_scan(names);
  const records::FolderEntry* big = scanner::find_folder(scan->root, "S:/big");
  scanner::put_cached_scan(*state, "S", scan);
  mcp::ToolContext ctx;
  ctx.app.events = std::make_shared<Sink>();
  ctx.scanner = state;
  ctx.mcp = std::make_shared<mcp::McpState>();
  std::vector<std::string> absent, wrong_case;
  for (size_t i = 0; i < 200; ++i) {
    absent.push_back("S:/big/absent-" + std::to_string(i) + ".txt");
    std::string upper = names[i * 499];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    wrong_case.push_back("S:/big/" + upper);
  }
  const auto stage = [&](const std::vector<std::string>& paths, size_t staged) {
    return timed([&] {
      auto r = mcp::call_mcp_tool(ctx, "stage_for_deletion", {{"paths", paths}});
      if (!r || (*r)["staged"] != staged) die("stage_for_deletion answered otherwise");
    });
  };
  size_t sink = 0;
  const auto pass = [&] {
    return timed([&] {
      for (const records::TreeNode& child : big->children) sink += std::hash<std::string_view>()(child.name());
    });
  };
  const double first = stage(absent, 0);
  std::vector<double> floor, missing, cased;
  for (int i = 0; i < 10 * runs; ++i) {
    floor.push_back(pass());
    missing.push_back(stage(absent, 0));
    cased.push_back(stage(wrong_case, 200));
  }
  const double f = median(floor), m = median(missing), c = median(cased);
  std::printf("stage_for_deletion of 200 absent paths in a 100,000-file folder: one pass over its names %.2f ms, "
              "staging %.2f ms (first call %.2f ms): %.2f x (goal 3)\n",
              f, m, first, m / f);
  if (sink == 42) std::printf("\n");  // the pass's hashes are used
  std::printf("stage_for_deletion of 200 paths in the wrong case there: %.2f ms: %.2f x the pass\n", c, c / f);
}

// T:/scope holding 30,000 folders of ten files each, about as many as the
// folders of a drive hold.
std::shared_ptr<records::ScanResult> scope_scan(std::vector<std::string>& folders) {
  // The folders' records first, then their files, as a walk lays out a
  // folder's children in one block.
  std::vector<records::FolderEntry> made;
  made.reserve(30000);
  for (size_t i = 0; i < 30000; ++i) {
    folders.push_back("T:/scope/folder-" + std::to_string(i));
    made.push_back(records::make_folder_entry(folders.back(), "folder-" + std::to_string(i)));
  }
  records::FolderEntry scope = records::make_folder_entry("T:/scope", "scope");
  for (size_t i = 0; i < made.size(); ++i) {
    for (const char* n : {"photo.jpg", "notes.txt", "song.mp3", "report.pdf", "clip.mp4", "data.csv", "main.cpp",
                          "archive.zip", "readme.md", "setup.exe"})
      made[i].children.emplace_back(scanner::make_file_entry(folders[i] + "/" + n, n, 1000));
    scope.children.emplace_back(std::move(made[i]));
  }
  auto scan = std::make_shared<records::ScanResult>();
  scan->root = records::make_folder_entry("T:/", "T:/");
  scan->root.children.emplace_back(std::move(scope));
  scanner::prune_folder(scan->root, {});
  return scan;
}

void search_rows(int runs) {
  auto state = std::make_shared<scanner::ScannerState>();
  std::vector<std::string> folders;
  scanner::put_cached_scan(*state, "T", scope_scan(folders));
  // The arguments are moved in, as the command frame hands them over.
  const auto search = [&](const std::vector<std::string>& scope) {
    std::vector<std::string> args = scope;
    return timed([&] {
      if (!commands::search_scan(state, "T", "nothing-matches", {}, std::move(args), 500)) die("search_scan failed");
    });
  };
  std::vector<double> one, many, lookup;
  for (int i = 0; i < 5 * runs; ++i) {
    one.push_back(search({"T:/scope"}));
    many.push_back(search(folders));
    lookup.push_back(timed([&] {
      auto cache = state->scan_cache.lock();
      if (scanner::find_search_folders(cache->at("T")->root, folders).size() != folders.size()) die("scope lost");
    }));
  }
  const double o = median(one), m = median(many);
  std::printf("search_scan with 30,000 folders in scope: one folder %.2f ms, 30,000 folders %.2f ms (their lookup "
              "%.2f ms): %.2f x (goal 2)\n",
              o, m, median(lookup), m / o);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: after_delete WORK [PAIRS [RUNS]]");
  const fs::path work = argv[1];
  const size_t pairs = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  platform::configure_work_pool();
  if (pairs) prune_rows(work, pairs, runs);
  stage_rows(runs);
  search_rows(runs);
  return 0;
}
