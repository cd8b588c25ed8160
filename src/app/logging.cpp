#include "app/logging.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/data_dirs.hpp"
#include "base/csv.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/log_sink.hpp"

namespace quillvane::app {
namespace {

// Where the logs go: set once per process, then only read; the tests make
// them anew (reset_logging_for_testing).
struct LogPaths {
  std::once_flag log_once;
  std::optional<std::filesystem::path> log;
  std::once_flag deletion_once;
  std::optional<std::filesystem::path> deletion;
};
constinit std::optional<LogPaths> g_paths{std::in_place};
// Rows of this process go one at a time, so that a row taken back is the last.
std::mutex g_deletion_mutex;
void (*g_observer)(std::string_view) = nullptr;
// The application log's size check and roll-over happen under this one
// process-wide lock, so that no line is lost or doubled across the rename.
std::mutex g_log_mutex;
std::atomic<uint64_t> g_log_limit{kAppLogMaxBytes};

bool append_log_line(std::string_view message) {
  const std::optional<std::filesystem::path>& log_path = g_paths->log;
  if (!log_path) return false;
  std::string line;
  line.reserve(message.size() + 32);
  line.push_back('[');
  line.append(platform::local_timestamp());
  line.append("] ");
  line.append(message);
  line.push_back('\n');
  const std::string path = log_path->string();
  std::lock_guard lock(g_log_mutex);
  return platform::append_whole_rolling(path, line, g_log_limit.load(), path + ".1");
}

[[noreturn]] void on_terminate() {
  std::optional<std::string> msg;
  if (auto e = std::current_exception()) msg = exception_text(e);
  log_panic("std::terminate", msg ? std::optional<std::string_view>(*msg) : std::nullopt);
  std::_Exit(101);
}

}  // namespace

void init_logging() {
  std::call_once(g_paths->log_once, [] { g_paths->log = local_data_dir() / "quillvane.log"; });
  std::set_terminate(on_terminate);
  platform::set_log_sink(write_log);
  write_log("=== Quillvane backend started ===");
  write_log("Log file: " + g_paths->log->string());
}

std::optional<std::filesystem::path> app_log_path() { return g_paths->log; }

void write_log(std::string_view message) {
  if (g_observer) g_observer(message);
  (void)append_log_line(message);
}

void set_app_log_limit_for_testing(uint64_t bytes) { g_log_limit.store(bytes ? bytes : kAppLogMaxBytes); }

void set_log_observer_for_testing(void (*observer)(std::string_view message)) { g_observer = observer; }

void reset_logging_for_testing() {
  g_paths.emplace();
  g_log_limit.store(kAppLogMaxBytes);
  g_observer = nullptr;
}

void log_panic(std::string_view location, std::optional<std::string_view> message) {
  std::string line = "PANIC at ";
  line.append(location);
  line.append(": ");
  line.append(message ? *message : std::string_view("unknown panic payload"));
  write_log(line);
}

std::optional<std::string> exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string(ex.what());
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return std::string(s);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> log_caught_exception(std::exception_ptr e, SourceSite where) {
  auto msg = exception_text(e);
  std::string loc = where.file;
  loc.push_back(':');
  loc.append(std::to_string(where.line));
  log_panic(loc, msg ? std::optional<std::string_view>(*msg) : std::nullopt);
  return msg;
}

std::filesystem::path deletion_log_path() {
  LogPaths& paths = *g_paths;
  std::call_once(paths.deletion_once, [&paths] { paths.deletion = local_data_dir() / "deletions.log"; });
  return *paths.deletion;
}

void write_deletion_log(std::string_view mode, bool success, uint64_t size, std::string_view path,
                        std::string_view error) {
  const std::string file = deletion_log_path().string();
  std::lock_guard lock(g_deletion_mutex);
  const bool existed = platform::exists(file);
  std::string text;
  if (!existed) text.append("timestamp,mode,result,sizeBytes,path,error\n");
  text.append(platform::local_timestamp());
  text.push_back(',');
  text.append(base::csv_field(mode));
  text.append(success ? ",success," : ",failed,");
  text.append(std::to_string(size));
  text.push_back(',');
  // A name's control characters would replay in the terminal of whoever
  // reads the log: they are written as visible marks.
  text.append(base::csv_field(text::mark_code_points(path, text::is_control_code_point)));
  text.push_back(',');
  text.append(base::csv_field(text::mark_code_points(error, text::is_control_code_point)));
  text.push_back('\n');
  // A row written short is taken back, so the log never holds half a row;
  // the row itself is kept where it can still go.
  if (auto failure = platform::append_whole_or_nothing(file, text)) {
    text.pop_back();
    const std::string message = "Could not write to the deletion log (" + *failure + "): " + text;
    if (!append_log_line(message)) std::fprintf(stderr, "quillvane: %s\n", message.c_str());
  }
}

void log_delete_confirmation(std::string_view mode, std::optional<std::string_view> confirmation) {
  const std::string_view given = confirmation ? *confirmation : std::string_view("Confirmed in the delete dialog");
  std::string kept;
  size_t count = 0;
  for (char32_t c : text::decode_utf8(given)) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (count == 300) break;
    text::append_utf8(kept, c);
    ++count;
  }
  write_deletion_log(std::string(mode) + "Confirmed", true, 0, kept, "");
}

}  // namespace quillvane::app
