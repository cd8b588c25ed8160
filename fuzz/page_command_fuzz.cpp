// The page's commands with their arguments as they arrive from the page: a
// message text, read as the window reads it (nesting bounded at 512),
// handed to the dispatcher over fixture drives and a cached scan. Every
// command answers exactly once; a value is JSON, an error text is UTF-8;
// nothing outside the fixture drives changes.
//
// Commands that reach the network, start programs or write where the page
// says (the connector's switches and registrations, export_scan) are left
// out; deletions run on fixture drives that are made afresh for each input.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/handle.hpp"
#include "app/invocation.hpp"
#include "base/text.hpp"
#include "commands/dispatch.hpp"
#include "commands/page_message.hpp"
#include "commands/state.hpp"
#include "platform/desktop.hpp"
#include "scanner/cache.hpp"
#include "scanner/scan_run.hpp"

using namespace quillvane;
namespace fs = std::filesystem;

namespace {

const std::set<std::string> kCommands = {
    "open_file",           "open_in_explorer",
    "copy_to_clipboard",   "log_frontend",
    "is_portable",         "get_cached_scan",
    "get_snapshot_info",   "get_saved_duplicates",
    "cancel_scan",         "mcp_status",
    "mcp_sync_queue",      "scan_drive",
    "list_drives",         "save_snapshot",
    "load_snapshot",       "prune_cache",
    "list_largest_files",  "list_category_files",
    "search_scan",         "get_subtree",
    "get_folder_children", "delete_to_recycle_bin",
    "delete_permanently",  "find_duplicates",
};

class NoEvents final : public app::EventSink {
 public:
  Status emit(std::string_view, std::string) override { return {}; }
};

void put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

struct Fixture {
  fs::path root;
  app::AppHandle app;
  std::shared_ptr<scanner::ScannerState> scanner;
  std::shared_ptr<const records::ScanResult> scan;

  Fixture() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) abort();
    root = tmpl;
    for (const char* sub : {"home", "data", "config", "cache", "tmp"}) fs::create_directories(root / sub);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("QUILLVANE_DRIVES", ("C=" + (root / "c").string() + ",D=" + (root / "d").string()).c_str(), 1);
    put(root / "outside/keep", "keep");
    reset_drives();
    app.events = std::make_shared<NoEvents>();
    app.desktop = std::make_shared<platform::RecordingDesktop>();
    commands::manage_command_state(*app.state);
    scanner = app.state->get<scanner::ScannerState>();
    if (!scanner::scan_drive_blocking(app, *scanner, "C").ok()) abort();
    auto cache = scanner->scan_cache.lock();
    scan = (*cache)["C"];
  }

  // The drives as every input finds them: deletions and scans of the last
  // input leave nothing behind.
  void reset_drives() {
    std::error_code ec;
    for (const char* sub : {"c", "d", "data/Trash"}) fs::remove_all(root / sub, ec);
    put(root / "c/docs/report.pdf", std::string(300, 'r'));
    put(root / "c/docs/notes.txt", "notes");
    put(root / "c/docs/copy.txt", "notes");
    put(root / "c/media/song.mp3", std::string(700, 's'));
    put(root / "c/bad\xff/x y.txt", "x");
    put(root / "c/Windows/sys.dll", "dll");
    put(root / "d/a.txt", "a");
    put(root / "d/dir/b.txt", "b");
  }

  void restore_cache() {
    auto cache = scanner->scan_cache.lock();
    (*cache)["C"] = std::make_shared<records::ScanResult>(*scan);
    cache->erase("D");
  }
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fixture().root, ec);
    });
    return made;
  }();
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  // Read as the window reads a page's message (a mirror's items read ahead).
  auto message = commands::read_page_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!message || !kCommands.count(message->command)) return 0;

  f.restore_cache();
  f.reset_drives();
  app::Invocation inv;
  inv.command = std::move(message->command);
  inv.args = std::move(message->args);
  inv.prepared = std::move(message->prepared);

  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    app::Reply reply;
  };
  auto answer = std::make_shared<Answer>();
  inv.resolve = [answer](app::Reply r) {
    std::lock_guard lock(answer->m);
    if (++answer->count == 1) answer->reply = std::move(r);
    answer->cv.notify_all();
  };
  if (!commands::invoke_handler(std::move(inv), f.app)) __builtin_trap();  // every name above is in the table
  {
    std::unique_lock lock(answer->m);
    if (!answer->cv.wait_for(lock, std::chrono::seconds(20), [&] { return answer->count > 0; })) __builtin_trap();
    if (answer->reply.ok) {
      if (nlohmann::json::parse(answer->reply.body, nullptr, false).is_discarded()) __builtin_trap();
    } else if (!text::is_valid_utf8(answer->reply.body)) {
      __builtin_trap();
    }
  }
  if (answer->count != 1) __builtin_trap();
  if (!fs::exists(f.root / "outside/keep")) __builtin_trap();
  return 0;
}
