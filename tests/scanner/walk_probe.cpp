// Walks a folder under conditions a test cannot set up in its own process
// and prints {"root": folder, "errors": [...], "files": n, "folders": n}.
//   walk_probe [--bind SRC DST] [--nofile N] [--drop-user UID] ROOT
// --bind mounts SRC on DST inside a private mount namespace first (exit 77
// when the system refuses); --drop-user walks as that user, reaching ROOT
// through the working folder so that its parents need not be searchable.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/drives.hpp"
#include "platform/work_pool.hpp"
#include "records/json.hpp"
#include "scanner/walk.hpp"

using namespace quillvane;

namespace {
[[noreturn]] void fail(const char* what, int code = 2) {
  std::fprintf(stderr, "walk_probe: %s: %s\n", what, std::strerror(errno));
  std::exit(code);
}
}  // namespace

int main(int argc, char** argv) {
  const char* bind_src = nullptr;
  const char* bind_dst = nullptr;
  long nofile = 0;
  long drop_uid = -1;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bind" && i + 2 < argc) {
      bind_src = argv[++i];
      bind_dst = argv[++i];
    } else if (a == "--nofile" && i + 1 < argc) {
      nofile = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--drop-user" && i + 1 < argc) {
      drop_uid = std::strtol(argv[++i], nullptr, 10);
    } else {
      root = a;
    }
  }
  if (root.empty()) return 2;

  if (bind_src) {
    if (::unshare(CLONE_NEWNS) != 0) fail("unshare", 77);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("mount private", 77);
    if (::mount(bind_src, bind_dst, nullptr, MS_BIND, nullptr) != 0) fail("bind mount", 77);
  }
  std::string drive_root = root;
  if (drop_uid >= 0) {
    if (::chdir(root.c_str()) != 0) fail("chdir");
    const gid_t gid = static_cast<gid_t>(drop_uid);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(static_cast<uid_t>(drop_uid)) != 0)
      fail("drop user");
    drive_root = "/proc/self/cwd";
  }
  if (nofile > 0) {
    struct rlimit lim {
      static_cast<rlim_t>(nofile), static_cast<rlim_t>(nofile)
    };
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) fail("setrlimit");
  }

  ::setenv("QUILLVANE_DRIVES", ("W=" + drive_root).c_str(), 1);
  platform::reset_drive_table_for_testing();
  if (!platform::configure_work_pool()) fail("work pool");
  auto scan = std::make_shared<scanner::ActiveScan>(scanner::volume_cluster_size("W:/"));
  const records::FolderEntry tree = scanner::scan_directory("W:/", scan, 0);

  std::string out = "{\"root\":";
  records::write_folder_entry_json(tree, out);
  out += ",\"errors\":";
  records::write_list_json(*scan->errors.lock(), out, records::write_scan_error_json);
  out += ",\"files\":" + std::to_string(scan->files_scanned.load());
  out += ",\"folders\":" + std::to_string(scan->folders_scanned.load()) + "}";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
