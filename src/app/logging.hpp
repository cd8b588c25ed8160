#pragma once
// The application log and the deletion log. Logging never fails towards its
// caller; each call opens, appends one write() and closes, so concurrent
// writers never interleave inside a line. Any thread may call. The
// application log rolls over to "quillvane.log.1" (one old file kept) before
// a line would take it past 10 MiB; the deletion log, the record of what was
// deleted, is never rolled or cut.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillvane::app {

// Where something happened, as the call site gives it when taken as a
// default argument. Our own, since the clang 14 that builds the fuzz targets
// lacks std::source_location.
struct SourceSite {
  SourceSite(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) : file(file), line(line) {}
  const char* file;
  unsigned line;
};

// Sets the log path once, installs the failure handler, writes the banner.
void init_logging();
std::optional<std::filesystem::path> app_log_path();

inline constexpr uint64_t kAppLogMaxBytes = uint64_t{10} << 20;

void write_log(std::string_view message);
// Rolls the application log past `bytes` instead (tests only); 0 restores.
void set_app_log_limit_for_testing(uint64_t bytes);
// Sees every message write_log is given, before it is written, whether or
// not a log file is set (tests only; not synchronised, set it before use).
void set_log_observer_for_testing(void (*observer)(std::string_view message));
// Forgets both logs' paths, the limit and the observer, as a new process
// starts (tests only; no other thread may log meanwhile).
void reset_logging_for_testing();

// "PANIC at {location}: {message}"; no message gives "unknown panic payload".
void log_panic(std::string_view location, std::optional<std::string_view> message);

// Logs an exception caught at a command's or a thread's top, with the
// location where it was caught. Returns its message, if it had text.
std::optional<std::string> log_caught_exception(std::exception_ptr e, SourceSite where = {});
std::optional<std::string> exception_text(std::exception_ptr e);

// Runs f and logs any exception; for every thread's entry.
template <class F>
void guarded(F&& f, SourceSite where = {}) noexcept {
  try {
    f();
  } catch (...) {
    log_caught_exception(std::current_exception(), where);
  }
}

// A row that cannot be written whole is taken back and goes, with the
// failure, to the application log, or to standard error when that fails too.
void write_deletion_log(std::string_view mode, bool success, uint64_t size, std::string_view path,
                        std::string_view error);
void log_delete_confirmation(std::string_view mode, std::optional<std::string_view> confirmation);

std::filesystem::path deletion_log_path();

}  // namespace quillvane::app
