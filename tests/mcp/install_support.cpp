/*
 * Lets tests run stub programs in place of real tools, read what the application logged, and
 * unpack a zip held in memory. A stub is a shell script in a temporary folder that is the whole
 * PATH; answer() leaves files beside it that the script looks up when run, and calls() parses the
 * record the scripts append to. The log file is shared by the whole process, so each LogTail
 * remembers the size it found and returns only what came later.
 */
#include "install_support.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "app/logging.hpp"

namespace quillvane::test {
namespace {

// Called as "tool mcp add", it takes "add" as its step and looks for tool.add.out, .err, .kill and
// .code. Output comes first, so even a killed stub has printed. Without such files it exits 0. cat
// needs its full path because PATH holds only stubs.
constexpr const char* kStub = R"SH(#!/bin/sh
d=${0%/*}
n=${0##*/}
{
  printf '%s' "$n"
  for a in "$@"; do printf '\037%s' "$a"; done
  printf '\n'
} >> "$d/calls"
case "$1" in --version) s=version ;; *) s=$2 ;; esac
[ -f "$d/$n.$s.out" ] && /bin/cat "$d/$n.$s.out"
[ -f "$d/$n.$s.err" ] && /bin/cat "$d/$n.$s.err" >&2
[ -f "$d/$n.$s.kill" ] && kill -9 $$
[ -f "$d/$n.$s.code" ] && exit "$(/bin/cat "$d/$n.$s.code")"
exit 0
)SH";

// The log's folder outlives every test of the process and goes with it.
class LogFolder : public ::testing::Environment {
 public:
  // Made before any test runs: a folder made first inside a test that
  // points TMPDIR at its own temporary folder would go with that folder.
  void SetUp() override { (void)log_file(); }
  void TearDown() override { dir_.reset(); }
  static const std::filesystem::path& log_file() {
    // The static makes this run once; later calls return the same path.
    static const std::filesystem::path file = [] {
      dir_ = std::make_unique<TempDir>();
      ScopedEnv data("XDG_DATA_HOME", dir_->path().string());
      app::init_logging();
      return *app::app_log_path();
    }();
    return file;
  }

 private:
  static inline std::unique_ptr<TempDir> dir_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_log_folder = ::testing::AddGlobalTestEnvironment(new LogFolder);

}  // namespace

// dir_ is declared before path_ and so exists when its path is read here.
StubTools::StubTools() : path_("PATH", dir_.path().string()) {}

void StubTools::install(const std::string& program) {
  const auto file = dir_ / program;
  write_file(file, kStub);
  std::filesystem::permissions(file, std::filesystem::perms(0755));
}

// The same script without execute permission, so the file is found but cannot be started.
void StubTools::install_not_executable(const std::string& program) {
  const auto file = dir_ / program;
  write_file(file, kStub);
  std::filesystem::permissions(file, std::filesystem::perms(0644));
}

// Writes all three files each time, so a later answer for the same step fully replaces the earlier
// one.
void StubTools::answer(const std::string& program, const std::string& step, int code, const std::string& out,
                       const std::string& err) {
  const std::string base = program + "." + step;
  write_file(dir_ / (base + ".code"), std::to_string(code));
  write_file(dir_ / (base + ".out"), out);
  write_file(dir_ / (base + ".err"), err);
}

std::vector<std::vector<std::string>> StubTools::calls() const {
  std::vector<std::vector<std::string>> out;
  std::istringstream lines(read_file(dir_ / "calls"));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> call;
    size_t start = 0;
    // Two separators in a row give an empty string, so empty arguments are kept. The first element
    // is the program's name.
    for (size_t at; (at = line.find('\x1f', start)) != std::string::npos; start = at + 1)
      call.push_back(line.substr(start, at - start));
    call.push_back(line.substr(start));
    out.push_back(std::move(call));
  }
  return out;
}

LogTail::LogTail() {
  // Another test of this process may have set the log up in a folder it has removed since.
  std::error_code ec;
  std::filesystem::create_directories(LogFolder::log_file().parent_path(), ec);
  const auto size = std::filesystem::file_size(LogFolder::log_file(), ec);
  // A log file that does not exist yet counts as empty.
  start_ = ec ? 0 : size;
}

std::string LogTail::text() const {
  const std::string all = read_file(LogFolder::log_file());
  return all.size() > start_ ? all.substr(start_) : std::string();
}

std::vector<std::pair<std::string, std::string>> zip_entries(const std::string& archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  // On failure the source still belongs to the caller and is freed below; on success the archive
  // owns it.
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!za) {
    const std::string text = zip_error_strerror(&error);
    if (src) zip_source_free(src);
    zip_error_fini(&error);
    throw std::runtime_error("not a readable zip: " + text);
  }
  std::vector<std::pair<std::string, std::string>> out;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // Sized from the entry's uncompressed length; a shorter read throws.
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f || zip_fread(f, data.data(), data.size()) != static_cast<zip_int64_t>(data.size()))
      throw std::runtime_error(std::string("cannot read entry ") + st.name);
    zip_fclose(f);
    out.emplace_back(st.name, std::move(data));
  }
  zip_close(za);
  zip_error_fini(&error);
  return out;
}

}  // namespace quillvane::test
