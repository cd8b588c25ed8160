// The page's commands through the dispatcher on a large tree, against the
// scanner called directly:
//   qv_dispatch_bench FOLDER [RUNS]
// FOLDER becomes drive B. Scans take turns (direct, dispatched, ...) after a
// warm-up, the direct one on a thread of its own; each run gets a fresh ScannerState, and the tree of the previous
// run is taken apart outside the timings, as the window keeps it. Then the
// queries on the cached scan and the snapshot's size and load, through the
// dispatcher, against the ways they went before where those still exist
// (the full walk of find_folder, the copied children and subtree replies,
// the snapshot encoded whole and compressed in one call), and the heap a walked and a
// loaded tree take. Writes its data folders under $TMPDIR. Prints one line
// per measure: median, min and max over the runs.
#include <malloc.h>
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
#include "platform/files.hpp"
#include "platform/work_pool.hpp"
#include "records/json.hpp"
#include "records/msgpack.hpp"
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

// Bytes the allocator has handed out and not had back.
double heap_in_use() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// The folder a depth-first walk reaches last: the last subfolder, all the
// way down.
std::string last_folder(const records::FolderEntry& root) {
  const records::FolderEntry* f = &root;
  for (;;) {
    const records::FolderEntry* next = nullptr;
    for (const auto& child : f->children)
      if (const auto* sub = child.as_folder()) next = sub;
    if (!next) return std::string(f->path());
    f = next;
  }
}

template <class F>
Series time_runs(int runs, F&& f) {
  Series s;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    s.add(seconds_since(start));
  }
  return s;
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
  const double heap_before_scan = heap_in_use();
  time_dispatched_scan(sink, &app);
  const double walked_heap = heap_in_use() - heap_before_scan;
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

  // The save the old way, near enough: the whole stream encoded into memory
  // (a growing buffer; it was once sized from the tree), then compressed in
  // one call and written.
  Series old_saves;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    std::string encoded;
    records::MsgpackEncoder encoder(encoded);
    (void)records::write_scan_result_msgpack(*cached, encoder);
    auto compressed = snapshots::compress_zstd(encoded);
    std::string().swap(encoded);
    (void)platform::write_file_atomic((home / "old.snapshot").string(), *compressed);
    old_saves.add(seconds_since(start));
  }

  const uint64_t files = summary->root.file_count, folders = summary->root.subfolder_count + 1;
  const double per_million = 1e6 / static_cast<double>(files + folders);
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
  print("  the save per 1,000,000 entries", saves, per_million, "s");
  print("  encoded whole first (growing buffer), then zstd", old_saves, 1, "s");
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
  // Nothing matches: every name of the tree is tested.
  const Series search_none = time_command(
      app, "search_scan",
      {{"driveLetter", "B"}, {"query", "qzx-no-such-name"}, {"extensions", json::array()}, {"limit", 1000}}, query_runs,
      &n);
  std::snprintf(label, sizeof label, "search_scan a name matching nothing (%zu found)", n);
  print(label, search_none, 1000, "ms");
  print("list_largest_files, limit 100",
        time_command(app, "list_largest_files", {{"driveLetter", "B"}, {"limit", 100}}, query_runs), 1000, "ms");
  print("list_largest_files, limit 10000",
        time_command(app, "list_largest_files", {{"driveLetter", "B"}, {"limit", 10000}}, query_runs), 1000, "ms");
  time_command(app, "get_folder_children", {{"driveLetter", "B"}, {"path", biggest}}, 1, &n);
  std::snprintf(label, sizeof label, "get_folder_children, largest top folder (%zu)", n);
  print(label, time_command(app, "get_folder_children", {{"driveLetter", "B"}, {"path", biggest}}, query_runs), 1000,
        "ms");

  // Lookups at the end of the tree, and the widest folders' replies.
  const std::string last = last_folder(cached->root);
  const json last_args = {{"driveLetter", "B"}, {"path", last}};
  print("get_folder_children, the last folder of the tree",
        time_command(app, "get_folder_children", last_args, query_runs), 1000, "ms");
  {
    records::FolderEntry& root = cached->root;
    const bool marked = root.paths_follow_tree;
    std::printf("%-46s %10s\n", "  paths follow the tree (descent used)", marked ? "yes" : "no");
    const Series descent = time_runs(query_runs, [&] { (void)scanner::find_folder(root, last); });
    root.paths_follow_tree = false;
    const Series walk = time_runs(query_runs, [&] { (void)scanner::find_folder(root, last); });
    root.paths_follow_tree = marked;
    print("  find_folder alone, by descent", descent, 1000, "ms");
    print("  find_folder alone, by the full walk (before)", walk, 1000, "ms");
  }
  for (const char* wide : {"B:/wide/folders/files-1000", "B:/wide/folders/files-100000"}) {
    if (!scanner::find_folder(cached->root, wide)) continue;  // a tree without the wide folders
    const json args = {{"driveLetter", "B"}, {"path", wide}};
    size_t reply_bytes = 0;
    const Series replies =
        time_runs(query_runs, [&] { reply_bytes = invoke(app, "get_folder_children", args).body.size(); });
    std::snprintf(label, sizeof label, "get_folder_children %s (%.1f MiB)", wide + 22,
                  static_cast<double>(reply_bytes) / (1024.0 * 1024.0));
    print(label, replies, 1000, "ms");
    const Series before = time_runs(query_runs, [&] {
      auto children = scanner::get_folder_children_blocking(*state, "B", wide);
      std::string text;
      records::write_list_json(*children, text, records::write_tree_node_json);
      (void)app::Reply::value(std::move(text));
    });
    print("  the same copied first, then written (before)", before, 1000, "ms");
  }

  // The heat map's request: the drive root four levels down (with the
  // 100,000-file folder inside on a --wide tree).
  {
    const std::string root_path(cached->root.path());
    const json args = {{"driveLetter", "B"}, {"path", root_path}, {"maxDepth", 4}};
    size_t reply_bytes = 0;
    const Series replies = time_runs(query_runs, [&] { reply_bytes = invoke(app, "get_subtree", args).body.size(); });
    std::snprintf(label, sizeof label, "get_subtree of the drive root, depth 4 (%.1f MiB)",
                  static_cast<double>(reply_bytes) / (1024.0 * 1024.0));
    print(label, replies, 1000, "ms");
    const Series before = time_runs(query_runs, [&] {
      auto cut = scanner::get_subtree_blocking(*state, "B", root_path, 4);
      std::string text;
      records::write_folder_entry_json(*cut, text);
      (void)app::Reply::value(std::move(text));
    });
    print("  the same cut copied first, then written (before)", before, 1000, "ms");
  }

  // The snapshot on disk and its load into a fresh state.
  struct stat st {};
  ::stat(snapshots::snapshot_file_path("B").c_str(), &st);
  std::printf("%-46s %10.1f MiB  (%.1f bytes per file, %.1f per entry)\n", "snapshot size",
              static_cast<double>(st.st_size) / (1024.0 * 1024.0), static_cast<double>(st.st_size) / files,
              static_cast<double>(st.st_size) / (files + folders));
  Series loads, loaded_heap;
  for (int i = 0; i < runs; ++i) {
    app::AppHandle fresh = fresh_handle(sink);
    const double heap_before = heap_in_use();
    const auto start = Clock::now();
    invoke(fresh, "load_snapshot", {{"driveLetter", "B"}});
    loads.add(seconds_since(start));
    loaded_heap.add(heap_in_use() - heap_before);
    auto s = fresh.state->get<scanner::ScannerState>();
    fresh.state.reset();
    retire(s);
  }
  print("load_snapshot through the dispatcher", loads, 1, "s");
  print("  the load per 1,000,000 entries", loads, per_million, "s");
  std::printf("%-46s %10.1f MiB\n", "heap of the walked tree (cached scan)", walked_heap / (1024.0 * 1024.0));
  print("heap of the loaded tree", loaded_heap, 1.0 / (1024.0 * 1024.0), "MiB");
  std::printf("%-46s %10.2f\n", "  loaded / walked (goal <= 1.00)", loaded_heap.median() / walked_heap);
  std::fflush(stdout);
  std::filesystem::remove_all(home);
  // The cached tree is the program's until it ends; taking it apart is no part of any measure.
  std::_Exit(0);
}
