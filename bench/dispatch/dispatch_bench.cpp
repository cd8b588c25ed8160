// The page's commands through the dispatcher on a large tree, against the
// scanner called directly:
//   qv_dispatch_bench FOLDER [RUNS]
// FOLDER becomes drive B. Scans take turns (direct, dispatched, ...) after a
// warm-up, the direct one on a thread of its own; each run gets a fresh ScannerState, and the tree of the previous
// run is taken apart outside the timings, as the window keeps it. Then the
// queries on the cached scan and the snapshot's size and load, through the
// dispatcher. Writes its data folders under $TMPDIR. Prints one line per
// measure: median, min and max over the runs.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "app/invocation.hpp"
#include "app/logging.hpp"
#include "commands/dispatch.hpp"
#include "commands/state.hpp"
#include "platform/work_pool.hpp"
#include "scanner/cache.hpp"
#include "scanner/scan_run.hpp"
#include "snapshots/snapshot.hpp"

using namespace quillvane;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor seconds of every thread of the process: on a machine shared with
// other work they wander far less than the wall clock does.
double cpu_seconds() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

struct Timing {
  double wall = 0, cpu = 0;
};

class Stopwatch {
 public:
  Timing stop() const { return {seconds_since(wall_), cpu_seconds() - cpu_}; }

 private:
  Clock::time_point wall_ = Clock::now();
  double cpu_ = cpu_seconds();
};

// Counts the progress events and drops them, as a page that only shows the latest would.
class CountingSink final : public app::EventSink {
 public:
  quillvane::Status emit(std::string_view, std::string) override {
    ++count;
    return {};
  }
  std::atomic<uint64_t> count{0};
};

struct Series {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double min() const { return *std::min_element(values.begin(), values.end()); }
  double max() const { return *std::max_element(values.begin(), values.end()); }
};

void print(const char* what, const Series& s, double unit, const char* unit_name) {
  std::printf("%-46s %10.3f %s  (min %.3f, max %.3f)\n", what, s.median() * unit, unit_name, s.min() * unit,
              s.max() * unit);
}

app::AppHandle fresh_handle(const std::shared_ptr<CountingSink>& sink) {
  app::AppHandle app;
  app.events = sink;
  commands::manage_command_state(*app.state);
  return app;
}

// One command through the dispatcher, waited for; the reply's text.
app::Reply invoke(const app::AppHandle& app, const std::string& command, json args) {
  auto done = std::make_shared<std::promise<app::Reply>>();
  auto reply = done->get_future();
  app::Invocation inv;
  inv.command = command;
  inv.args = std::move(args);
  inv.resolve = [done](app::Reply r) { done->set_value(std::move(r)); };
  if (!commands::invoke_handler(std::move(inv), app)) {
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    std::exit(1);
  }
  app::Reply r = reply.get();
  if (!r.ok) {
    std::fprintf(stderr, "%s failed: %s\n", command.c_str(), r.body.c_str());
    std::exit(1);
  }
  return r;
}

// Takes a scanner state apart once its last task has let go of it.
void retire(std::shared_ptr<scanner::ScannerState>& state) {
  while (state.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state.reset();
}

Timing time_direct_scan(const std::shared_ptr<CountingSink>& sink) {
  app::AppHandle app = fresh_handle(sink);
  auto state = app.state->get<scanner::ScannerState>();
  const Stopwatch watch;
  // On a thread of its own, as the dispatcher's pool runs a body: on the
  // process's main thread the same scan measured markedly slower.
  Result<records::ScanResult> r = err("not run");
  std::thread t([&] { r = scanner::scan_drive_blocking(app, *state, "B"); });
  t.join();
  const Timing s = watch.stop();
  if (!r) {
    std::fprintf(stderr, "scan failed: %s\n", r.error().c_str());
    std::exit(1);
  }
  app.state.reset();
  retire(state);
  return s;
}

Timing time_dispatched_scan(const std::shared_ptr<CountingSink>& sink, app::AppHandle* keep = nullptr) {
  app::AppHandle app = fresh_handle(sink);
  const Stopwatch watch;
  invoke(app, "scan_drive", {{"driveLetter", "B"}});
  const Timing s = watch.stop();
  if (keep) {
    *keep = app;
  } else {
    auto state = app.state->get<scanner::ScannerState>();
    app.state.reset();
    retire(state);
  }
  return s;
}

Series time_command(const app::AppHandle& app, const std::string& command, const json& args, int runs,
                    size_t* answer_size = nullptr) {
  Series s;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const app::Reply r = invoke(app, command, args);
    s.add(seconds_since(start));
    if (answer_size) *answer_size = json::parse(r.body).size();
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qv_dispatch_bench FOLDER [RUNS]\n");
    return 2;
  }
  const std::string folder = std::filesystem::absolute(argv[1]).lexically_normal().string();
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path home = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "qv-dispatch-bench";
  std::filesystem::remove_all(home);
  for (const char* sub : {"data", "config", "cache"}) std::filesystem::create_directories(home / sub);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("QUILLVANE_DRIVES", ("B=" + folder).c_str(), 1);
  // As start-up does.
  app::init_logging();
  if (!platform::configure_work_pool()) std::fprintf(stderr, "work pool stack size not set\n");

  auto sink = std::make_shared<CountingSink>();
  time_direct_scan(sink);  // warm-up: inodes, folders and the pools
  Series direct, dispatched, direct_cpu, dispatched_cpu, saves;
  for (int i = 0; i < runs; ++i) {
    // Which goes first changes from run to run.
    for (int k = 0; k < 2; ++k) {
      if ((k + i) % 2) {
        const Timing t = time_dispatched_scan(sink);
        dispatched.add(t.wall);
        dispatched_cpu.add(t.cpu);
      } else {
        const Timing t = time_direct_scan(sink);
        direct.add(t.wall);
        direct_cpu.add(t.cpu);
      }
    }
  }
  // The save inside every scan above, on its own: the same encoding,
  // compression and write of the cached scan.
  app::AppHandle app;
  time_dispatched_scan(sink, &app);
  auto state = app.state->get<scanner::ScannerState>();
  auto summary = scanner::get_cached_scan(*state, "B");
  std::shared_ptr<records::ScanResult> cached;
  {
    auto cache = state->scan_cache.lock();
    cached = cache->at("B");
  }
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (auto st = snapshots::save_snapshot_file("B", *cached); !st) {
      std::fprintf(stderr, "save failed: %s\n", st.error().c_str());
      return 1;
    }
    saves.add(seconds_since(start));
  }

  const uint64_t files = summary->root.file_count, folders = summary->root.subfolder_count + 1;
  std::printf("tree: %llu files, %llu folders; %d runs each after a warm-up, taking turns; %u cores\n",
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(folders), runs,
              std::thread::hardware_concurrency());
  print("scan, scan_drive_blocking called directly", direct, 1, "s");
  print("scan, scan_drive through the dispatcher", dispatched, 1, "s");
  print("  processor time, direct", direct_cpu, 1, "s");
  print("  processor time, through the dispatcher", dispatched_cpu, 1, "s");
  std::printf("%-46s %+9.1f %% wall (best runs), %+.1f %% processor (medians)\n", "dispatcher over direct",
              (dispatched.min() / direct.min() - 1) * 100, (dispatched_cpu.median() / direct_cpu.median() - 1) * 100);
  print("  of which the snapshot save (each scan has one)", saves, 1, "s");
  std::printf("%-46s %10.1f\n", "scan-progress events per scan",
              static_cast<double>(sink->count.load()) / (2 * runs + 2));

  // Queries of the page on the cached scan, through the dispatcher.
  std::string biggest = "B:/";
  uint64_t biggest_size = 0;
  for (const auto& child : summary->root.children)
    if (const auto* f = child.as_folder(); f && f->total_size > biggest_size) {
      biggest_size = f->total_size;
      biggest = f->path();
    }
  const int query_runs = std::max(runs, 10);
  size_t n = 0;
  const Series search = time_command(
      app, "search_scan", {{"driveLetter", "B"}, {"query", "report"}, {"extensions", json::array()}, {"limit", 1000}},
      query_runs, &n);
  char label[128];
  std::snprintf(label, sizeof label, "search_scan \"report\", limit 1000 (%zu found)", n);
  print(label, search, 1000, "ms");
  const Series search_ext = time_command(
      app, "search_scan",
      {{"driveLetter", "B"}, {"query", ""}, {"extensions", json::array({"pdf"})}, {"limit", 1000000}}, query_runs, &n);
  std::snprintf(label, sizeof label, "search_scan extension pdf, no limit (%zu found)", n);
  print(label, search_ext, 1000, "ms");
  print("list_largest_files, limit 100",
        time_command(app, "list_largest_files", {{"driveLetter", "B"}, {"limit", 100}}, query_runs), 1000, "ms");
  print("list_largest_files, limit 10000",
        time_command(app, "list_largest_files", {{"driveLetter", "B"}, {"limit", 10000}}, query_runs), 1000, "ms");
  time_command(app, "get_folder_children", {{"driveLetter", "B"}, {"path", biggest}}, 1, &n);
  std::snprintf(label, sizeof label, "get_folder_children, largest top folder (%zu)", n);
  print(label, time_command(app, "get_folder_children", {{"driveLetter", "B"}, {"path", biggest}}, query_runs), 1000,
        "ms");

  // The snapshot on disk and its load into a fresh state.
  struct stat st {};
  ::stat(snapshots::snapshot_file_path("B").c_str(), &st);
  std::printf("%-46s %10.1f MiB  (%.1f bytes per file, %.1f per entry)\n", "snapshot size",
              static_cast<double>(st.st_size) / (1024.0 * 1024.0), static_cast<double>(st.st_size) / files,
              static_cast<double>(st.st_size) / (files + folders));
  Series loads;
  for (int i = 0; i < runs; ++i) {
    app::AppHandle fresh = fresh_handle(sink);
    const auto start = Clock::now();
    invoke(fresh, "load_snapshot", {{"driveLetter", "B"}});
    loads.add(seconds_since(start));
    auto s = fresh.state->get<scanner::ScannerState>();
    fresh.state.reset();
    retire(s);
  }
  print("load_snapshot through the dispatcher", loads, 1, "s");
  std::fflush(stdout);
  std::filesystem::remove_all(home);
  // The cached tree is the program's until it ends; taking it apart is no part of any measure.
  std::_Exit(0);
}
