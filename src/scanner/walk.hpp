#pragma once
// The directory walk: one folder of a drive, with everything below it, as a
// FolderEntry, its subfolders walked in parallel on the work pool.
//
// Paths are drive paths ("C:/", "C:/Users"), turned into native paths only
// where the walk asks the file system. Folders are read through
// platform::directory_reader_factory(), which tests may replace.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/poison_mutex.hpp"
#include "platform/walk.hpp"
#include "records/records.hpp"

namespace quillvane::scanner {

// The state of one running scan, shared by the scan body, every walker and
// the progress thread. The counters and flags are read without a lock.
struct ActiveScan {
  base::PoisonMutex<std::string> current_path;
  base::PoisonMutex<std::vector<records::ScanError>> errors;
  // The counters every walker adds to sit on a cache line of their own:
  // beside them, the flag read before each entry missed the cache nearly
  // every time another thread had counted.
  alignas(64) std::atomic<uint64_t> files_scanned{0};
  std::atomic<uint64_t> folders_scanned{0};
  std::atomic<uint64_t> bytes_scanned{0};
  alignas(64) uint64_t cluster_size = 1;
  std::atomic<bool> cancelled{false};

  explicit ActiveScan(uint64_t cluster = 1) : cluster_size(cluster) {}
};

inline constexpr unsigned kMaxScanDepth = 100;

// Walks `path` (a drive path) at `depth` (0 for a drive root). Never fails:
// a folder that cannot be read carries its error, which also goes into the
// scan's errors. After a cancel request the tree is partial.
// The blocks of a file with several links inside the tree count once: the
// first link met depth first in stored order keeps its size on disk, the
// others get 0, and their folders' totals follow; logical sizes stay.
// `links`, when given, gets the index of those files (emptied first), by
// which a prune moves their blocks; it stays empty after a cancel.
// Blocking; call it from a thread that may wait (not from inside a task of
// the work pool that must not block, though nested calls are safe). The walk
// holds up to every thread of the pool until it ends, idle ones asleep.
// The root comes marked `paths_follow_tree`.
records::FolderEntry scan_directory(std::string_view path, const std::shared_ptr<ActiveScan>& scan, unsigned depth,
                                    records::LinkIndex* links = nullptr);

// Cluster size of the volume holding a drive root ("C:/"), in bytes; 4096
// when it cannot be had.
uint64_t volume_cluster_size(std::string_view root);

// The stored text form of a path: invalid UTF-8 becomes U+FFFD. '\' is an
// ordinary character in a Linux name and stays.
std::string path_to_slash_string(std::string_view path);

// Rounded up to a whole number of clusters; cluster 0 or 1 and value 0 stay
// as they are; saturates at the largest 64-bit value.
uint64_t round_to_cluster(uint64_t value, uint64_t cluster);

// A file's size on disk: 0 for online-only files, the occupied bytes of a
// compressed or sparse file, else the logical size; rounded to the cluster.
uint64_t size_on_disk(const platform::DirEntry& entry, uint64_t cluster);

}  // namespace quillvane::scanner
