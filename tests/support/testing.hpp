#pragma once
// Shared test helpers: temporary folders and scoped environment variables.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at a temp folder.
class IsolatedHome {
 public:
  IsolatedHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return dir_.path() / "data" / "Quillvane"; }
  std::filesystem::path config_dir() const { return dir_.path() / "config" / "Quillvane"; }

 private:
  TempDir dir_;
  ScopedEnv data_, config_, cache_;
};

// One isolated home for the whole test process, for tests that read the
// application log: its path is set once per process.
IsolatedHome& process_home();

void write_file(const std::filesystem::path& p, const std::string& content);
// A fifo at `p`, its folders made.
void make_fifo(const std::filesystem::path& p);
// Runs `call` on a thread of its own; true when it returns while nobody
// opens the other end of the fifos. One that still waits after a generous
// while is let go (the fifos' other ends are opened, again and again, until
// it returns), so a call that blocks on a fifo fails its test, not hangs it.
bool returns_without_a_peer(const std::vector<std::filesystem::path>& fifos, const std::function<void()>& call);
// How often `what` stands in `text` (overlapping places too).
size_t count_of(const std::string& text, const std::string& what);
std::string read_file(const std::filesystem::path& p);

// Runs body in a child process that has its own mount namespace; the body's
// text comes back. Skipped (with the reason in `output`) when the system
// refuses the namespace.
struct ChildRun {
  bool skipped = false;
  std::string output;
};
ChildRun in_mount_namespace(const std::function<std::string()>& body);
// Inside the body: bind and tmpfs mounts; false when refused.
bool bind_mount(const std::filesystem::path& source, const std::filesystem::path& target);
bool tmpfs_mount(const std::filesystem::path& target, const std::string& size = "4m");
void unmount(const std::filesystem::path& target);
// The text a body returns when a mount was refused.
inline constexpr const char* kMountRefused = "SKIP: mount refused";

// Fills the file system that holds `folder` until not a byte is left.
void fill_file_system(const std::filesystem::path& folder);

}  // namespace quillvane::test
