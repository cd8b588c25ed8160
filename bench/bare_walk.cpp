// The physical line: the least a walker must ask the kernel. One getdents64
// pass per folder and one statx per entry, on as many threads as this process
// may run on, building nothing.
//   bare_walk FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by the workers: the mutex guards folders and busy, while the two totals are atomic and
// are added to outside it.
struct Work {
  std::mutex mutex;
  std::condition_variable more;
  std::vector<std::string> folders;
  // Workers now reading a folder. Only they can add folders, so an empty list ends the walk only
  // once this is 0.
  unsigned busy = 0;
  std::atomic<uint64_t> entries{0}, bytes{0};
};

void worker(Work& w) {
  auto buffer = std::make_unique<char[]>(32768);
  std::vector<std::string> found;
  for (;;) {
    std::string folder;
    {
      std::unique_lock lock(w.mutex);
      w.more.wait(lock, [&] { return !w.folders.empty() || w.busy == 0; });
      if (w.folders.empty()) return;
      folder = std::move(w.folders.back());
      w.folders.pop_back();
      ++w.busy;
    }
    uint64_t entries = 0, bytes = 0;
    // A folder that cannot be opened adds nothing, but still reaches the decrement of busy below,
    // without which the others would wait forever.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      for (long n; (n = ::getdents64(fd, buffer.get(), 32768)) > 0;) {
        for (long pos = 0; pos < n;) {
          const auto* d = reinterpret_cast<const struct dirent64*>(buffer.get() + pos);
          // Advanced before any continue, so a skipped entry cannot stall the loop.
          pos += d->d_reclen;
          const char* name = d->d_name;
          if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
          struct statx s {};
          if (::statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BLOCKS, &s) != 0) continue;
          ++entries;
          // Blocks count 512 bytes each whatever the file system's block size: 8 blocks add 4096.
          if (S_ISDIR(s.stx_mode))
            found.push_back(folder + "/" + name);
          else
            bytes += s.stx_blocks * 512;
        }
      }
      ::close(fd);
    }
    w.entries += entries;
    w.bytes += bytes;
    std::lock_guard lock(w.mutex);
    // Queued under the same lock that lowers busy, or a waiting worker could see no folders and
    // none busy, and leave early.
    for (std::string& f : found) w.folders.push_back(std::move(f));
    found.clear();
    --w.busy;
    w.more.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  cpu_set_t set;
  CPU_ZERO(&set);
  const unsigned threads = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  Work w;
  // Queued before the threads start, as a worker finding the list empty and busy 0 returns at
  // once.
  w.folders.push_back(argv[1]);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker, std::ref(w));
  for (auto& t : pool) t.join();
  // The extra 1 is the starting folder, which no listing names.
  std::printf("entries %llu bytes %llu threads %u\n", static_cast<unsigned long long>(w.entries + 1),
              static_cast<unsigned long long>(w.bytes), threads);
  return 0;
}
