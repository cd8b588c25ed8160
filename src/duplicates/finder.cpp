#include "duplicates/finder.hpp"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "base/hex.hpp"
#include "duplicates/duplicate_buckets.hpp"
#include "duplicates/saved.hpp"
#include "platform/drives.hpp"
#include "platform/files.hpp"
#include "platform/fs_at.hpp"
#include "scanner/orderings.hpp"
#include "system/locations.hpp"

namespace quillvane::duplicates {
namespace {

using records::DuplicateReport;
using records::FileEntry;
using records::FolderEntry;
using Digest = std::array<unsigned char, 32>;

const EVP_MD* sha256() {
  // Fetched once: an implicit fetch on every init costs a provider lookup.
  static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched ? fetched : EVP_sha256();
}

// One digest context and read buffer per thread, reused by every file it
// hashes: the work pool's threads hash thousands of files each.
struct Hasher {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::unique_ptr<unsigned char[]> buffer = std::make_unique<unsigned char[]>(kHashBufferBytes);
  Hasher() = default;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  ~Hasher() { EVP_MD_CTX_free(ctx); }
};

Hasher& thread_hasher() {
  thread_local Hasher hasher;
  return hasher;
}

// The drive's mount point, opened once per search so that each file costs
// one resolution below it.
struct DriveRoot {
  char letter = 0;
  platform::UniqueFd fd;
};

DriveRoot open_drive_root(std::string_view key) {
  DriveRoot root;
  if (auto where = platform::parse_drive_path(std::string(key) + ":")) {
    auto fd = platform::open_root(where->mount_point);
    if (fd.ok()) {
      root.letter = where->letter;
      root.fd = std::move(fd.value);
    }
  }
  return root;
}

platform::UniqueFd open_scanned_file(std::string_view path, const DriveRoot* root) {
  auto where = platform::parse_drive_path(path);
  if (!where || where->names.empty()) return {};
  platform::UniqueFd own;
  int dir = -1;
  if (root && root->fd.valid() && root->letter == where->letter) {
    dir = root->fd.get();
  } else {
    auto opened = platform::open_root(where->mount_point);
    if (!opened.ok()) return {};
    own = std::move(opened.value);
    dir = own.get();
  }
  // Names the scan could only show with U+FFFD are found again by their bytes.
  auto names = platform::names_on_disk(dir, where->names);
  if (!names.ok()) return {};
  auto file = platform::open_regular_file_beneath(dir, names.value);
  return file.ok() ? std::move(file.value) : platform::UniqueFd();
}

using platform::FileId;
using platform::FileIdHash;

struct Hashed {
  Digest digest{};
  FileId id;
};

std::atomic<uint64_t> g_bytes_read{0};

void count_read(size_t bytes) { g_bytes_read.fetch_add(bytes, std::memory_order_relaxed); }

// Reads at most `limit` bytes from where the descriptor stands into the
// digest; `read` tells how many there were.
std::optional<Digest> hash_descriptor(int fd, uint64_t limit, uint64_t& read) {
  Hasher& h = thread_hasher();
  if (!h.ctx || EVP_DigestInit_ex(h.ctx, sha256(), nullptr) != 1) return std::nullopt;
  uint64_t done = 0;
  while (done < limit) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kHashBufferBytes, limit - done));
    const auto got = platform::read_some(fd, h.buffer.get(), want);
    if (!got.ok()) return std::nullopt;
    count_read(got.value);
    if (got.value == 0) break;
    if (EVP_DigestUpdate(h.ctx, h.buffer.get(), got.value) != 1) return std::nullopt;
    done += got.value;
  }
  Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(h.ctx, out.data(), &len) != 1 || len != out.size()) return std::nullopt;
  read = done;
  return out;
}

// The prefix: at most `limit` bytes, however long the file is now.
std::optional<Hashed> hash_file(std::string_view path, uint64_t limit, const DriveRoot* root) {
  const platform::UniqueFd fd = open_scanned_file(path, root);
  if (!fd.valid()) return std::nullopt;
  // Read from the descriptor, so the identity is that of the bytes hashed.
  const auto info = platform::stat_descriptor(fd.get());
  if (!info.ok()) return std::nullopt;
  uint64_t read = 0;
  auto digest = hash_descriptor(fd.get(), limit, read);
  if (!digest) return std::nullopt;
  return Hashed{*digest, FileId{info.value.dev, info.value.ino}};
}

// The whole file, when it still holds exactly its scanned `size`: a file
// that grew since the scan (to any size, holes too) is read no further
// than the one byte past `size` that tells it, and like one that shrank it
// has no digest.
std::optional<Hashed> hash_whole_file(std::string_view path, uint64_t size, const DriveRoot* root) {
  const platform::UniqueFd fd = open_scanned_file(path, root);
  if (!fd.valid()) return std::nullopt;
  const auto info = platform::stat_descriptor(fd.get());
  if (!info.ok() || info.value.size != size) return std::nullopt;
  uint64_t read = 0;
  const uint64_t limit = size == UINT64_MAX ? size : size + 1;
  auto digest = hash_descriptor(fd.get(), limit, read);
  if (!digest || read != size) return std::nullopt;
  return Hashed{*digest, FileId{info.value.dev, info.value.ino}};
}

std::string digest_text(const Digest& d) { return base::hex_text(d.data(), d.size()); }

uint64_t prefix_length(uint64_t size) { return std::min(size, kPrefixHashBytes); }

// Runs tasks 0..count-1 on the work pool, handed out one at a time, the
// costliest first, to whichever thread is free: split into ranges up front,
// a few large files in one range kept most threads idle until it ended.
template <class Cost, class Run>
void run_costliest_first(size_t count, Cost cost, Run run) {
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost(a) > cost(b); });
  std::atomic<size_t> next{0};
  const auto drain = [&](size_t) {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) run(order[k]);
  };
  const size_t workers =
      std::min(count, static_cast<size_t>(std::max(1, oneapi::tbb::this_task_arena::max_concurrency())));
  if (workers) oneapi::tbb::parallel_for(size_t{0}, workers, drain, oneapi::tbb::simple_partitioner());
}

// A file's bucket within its size: a digest text, or for files compared
// whole the bucket and the first file of its class.
struct Keyed {
  std::string key;
  FileId id;
};

// The prefix digest of every file, on the work pool; results stand at the
// files' indexes, whichever thread made them, their texts made there too.
std::vector<std::optional<Keyed>> hash_prefixes(const std::vector<FileEntry>& files, const DriveRoot* root) {
  std::vector<std::optional<Keyed>> out(files.size());
  run_costliest_first(
      files.size(), [&](size_t i) { return prefix_length(files[i].size); },
      [&](size_t i) {
        if (auto d = hash_file(files[i].path(), prefix_length(files[i].size), root))
          out[i] = Keyed{digest_text(d->digest), d->id};
      });
  return out;
}

// The whole-file pass. A bucket of a few files whose prefixes matched is
// compared byte by byte: exact, as equal digests are, and far cheaper (the
// digests took two thirds of the processor time), and it stops once every
// file differs from every other. Each file is split in ranges compared in
// parallel, so a few large files keep every thread busy to the end. A bucket
// of more files, where each file would be compared with many, is hashed file
// by file. No digest of this pass is shown or kept: it only tells the groups.
constexpr size_t kCompareMaxFiles = 8;
constexpr uint64_t kCompareRangeBytes = uint64_t{4} << 20;

struct CompareBucket {
  size_t serial = 0;
  uint64_t size = 0;
  std::vector<size_t> files;  // indexes into the pass's list
  size_t ranges = 1;
  std::once_flag opened;
  // Invalid: could not be opened, or no longer of the bucket's size.
  std::vector<platform::UniqueFd> fds;
  std::vector<FileId> ids;
  std::unique_ptr<std::atomic<bool>[]> failed;  // a read failed or ended early
  // Per range and file, the first file of the file's class in that range;
  // each range's task writes only its own row.
  std::vector<uint32_t> labels;
  std::atomic<size_t> ranges_left{0};
  std::atomic<bool> settled{false};  // every file differs from every other
};

struct CompareBuffers {
  std::unique_ptr<unsigned char[]> bytes = std::make_unique<unsigned char[]>(kCompareMaxFiles * kHashBufferBytes);
};

unsigned char* thread_compare_buffers() {
  thread_local CompareBuffers buffers;
  return buffers.bytes.get();
}

void open_bucket(CompareBucket& b, const std::vector<FileEntry>& list, const DriveRoot* root) {
  const size_t n = b.files.size();
  b.fds.resize(n);
  b.ids.resize(n);
  for (size_t i = 0; i < n; ++i) {
    platform::UniqueFd fd = open_scanned_file(list[b.files[i]].path(), root);
    if (!fd.valid()) continue;
    const auto info = platform::stat_descriptor(fd.get());
    if (!info.ok()) continue;
    // Resized since the scan: out of the search, never read.
    if (info.value.size != b.size) continue;
    b.ids[i] = FileId{info.value.dev, info.value.ino};
    b.fds[i] = std::move(fd);
  }
}

void compare_range(CompareBucket& b, size_t range) {
  if (b.settled.load(std::memory_order_relaxed)) return;
  const size_t n = b.files.size();
  uint32_t* cls = b.labels.data() + range * n;
  std::array<bool, kCompareMaxFiles> alive{};
  for (size_t i = 0; i < n; ++i) alive[i] = b.fds[i].valid() && !b.failed[i].load(std::memory_order_relaxed);
  unsigned char* buf = thread_compare_buffers();
  const uint64_t begin = range * kCompareRangeBytes;
  const uint64_t end = std::min(b.size, begin + kCompareRangeBytes);
  for (uint64_t at = begin; at < end; at += kHashBufferBytes) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kHashBufferBytes, end - at));
    for (size_t i = 0; i < n; ++i) {
      if (!alive[i]) continue;
      const auto got = platform::read_at(b.fds[i].get(), buf + i * kHashBufferBytes, want, at);
      count_read(got.value);
      if (!got.ok() || got.value != want) {
        alive[i] = false;
        b.failed[i].store(true, std::memory_order_relaxed);
      }
    }
    std::array<uint32_t, kCompareMaxFiles> next{};
    size_t live = 0;
    bool distinct = true;
    for (size_t i = 0; i < n; ++i) {
      if (!alive[i]) continue;
      ++live;
      next[i] = static_cast<uint32_t>(i);
      // The first earlier file of its class whose bytes match is the first of its new class.
      for (size_t j = 0; j < i; ++j) {
        if (alive[j] && cls[j] == cls[i] &&
            std::memcmp(buf + j * kHashBufferBytes, buf + i * kHashBufferBytes, want) == 0) {
          next[i] = next[j];
          distinct = false;
          break;
        }
      }
    }
    for (size_t i = 0; i < n; ++i)
      if (alive[i]) cls[i] = next[i];
    if (live < 2 || distinct) {
      b.settled.store(true, std::memory_order_relaxed);
      return;
    }
    if (b.settled.load(std::memory_order_relaxed)) return;
  }
}

// Run by the task that finished the bucket's last range.
void finish_bucket(CompareBucket& b, std::vector<std::optional<Keyed>>& out) {
  const size_t n = b.files.size();
  const std::string stem = "=" + std::to_string(b.serial) + ":";
  for (size_t i = 0; i < n; ++i) {
    if (!b.fds[i].valid()) continue;
    if (b.failed[i].load(std::memory_order_relaxed)) continue;
    // A byte past the scanned size: the file grew while it was compared.
    unsigned char past = 0;
    const auto more = platform::read_at(b.fds[i].get(), &past, 1, b.size);
    count_read(more.value);
    if (!more.ok() || more.value != 0) b.failed[i].store(true, std::memory_order_relaxed);
  }
  for (size_t i = 0; i < n; ++i) {
    if (!b.fds[i].valid()) continue;
    if (b.failed[i].load(std::memory_order_relaxed)) continue;
    size_t first = i;
    if (!b.settled.load(std::memory_order_relaxed)) {
      for (size_t j = 0; j < i && first == i; ++j) {
        if (!b.fds[j].valid() || b.failed[j].load(std::memory_order_relaxed)) continue;
        bool same = true;
        for (size_t r = 0; r < b.ranges && same; ++r) same = b.labels[r * n + j] == b.labels[r * n + i];
        if (same) first = j;
      }
    }
    out[b.files[i]] = Keyed{stem + std::to_string(first), b.ids[i]};
  }
  b.fds.clear();
}

// `buckets` are [begin, end) runs of `list`, each of one size and prefix.
std::vector<std::optional<Keyed>> read_whole(const std::vector<FileEntry>& list,
                                             const std::vector<std::pair<size_t, size_t>>& buckets,
                                             const DriveRoot* root) {
  std::vector<std::optional<Keyed>> out(list.size());
  std::vector<std::unique_ptr<CompareBucket>> compared;
  struct Task {
    uint64_t cost = 0;
    CompareBucket* bucket = nullptr;  // none: hash list[item] whole
    size_t item = 0;                  // the range of the bucket
  };
  std::vector<Task> tasks;
  for (const auto& [begin, end] : buckets) {
    const uint64_t size = list[begin].size;
    if (end - begin > kCompareMaxFiles) {
      for (size_t i = begin; i < end; ++i) tasks.push_back({size, nullptr, i});
      continue;
    }
    auto b = std::make_unique<CompareBucket>();
    b->serial = compared.size();
    b->size = size;
    for (size_t i = begin; i < end; ++i) b->files.push_back(i);
    b->ranges = static_cast<size_t>(std::max<uint64_t>(1, (size + kCompareRangeBytes - 1) / kCompareRangeBytes));
    b->failed = std::make_unique<std::atomic<bool>[]>(end - begin);
    b->labels.assign(b->ranges * (end - begin), 0);
    b->ranges_left.store(b->ranges, std::memory_order_relaxed);
    const uint64_t range_cost = std::min(size, kCompareRangeBytes) * (end - begin);
    for (size_t r = 0; r < b->ranges; ++r) tasks.push_back({range_cost, b.get(), r});
    compared.push_back(std::move(b));
  }
  run_costliest_first(
      tasks.size(), [&](size_t t) { return tasks[t].cost; },
      [&](size_t t) {
        const Task& task = tasks[t];
        if (!task.bucket) {
          if (auto d = hash_whole_file(list[task.item].path(), list[task.item].size, root))
            out[task.item] = Keyed{digest_text(d->digest), d->id};
          return;
        }
        CompareBucket& b = *task.bucket;
        std::call_once(b.opened, [&] { open_bucket(b, list, root); });
        compare_range(b, task.item);
        if (b.ranges_left.fetch_sub(1, std::memory_order_acq_rel) == 1) finish_bucket(b, out);
      });
  return out;
}

// Of several links of one file only the first in candidate order stays:
// deleting one link frees nothing, so they are one file here.
class FirstLinks {
 public:
  bool first(const FileId& id) { return seen_.insert(id).second; }

 private:
  std::unordered_set<FileId, FileIdHash> seen_;
};

// Files meet the buckets in the order of the explicit-stack walk: the most
// recently pushed folder next, its children in stored order.
void collect_by_size(const FolderEntry& root, uint64_t min_size, bool include_system, SizeBuckets& out) {
  std::vector<const FolderEntry*> stack{&root};
  while (!stack.empty()) {
    const FolderEntry* folder = stack.back();
    stack.pop_back();
    for (const records::TreeNode& child : folder->children) {
      if (const FileEntry* f = child.as_file()) {
        if (f->size >= min_size && (include_system || !f->is_system)) out[f->size].push_back(*f);
      } else if (const FolderEntry* sub = child.as_folder()) {
        if (include_system || !system::classify_system_folder(sub->path())) stack.push_back(sub);
      }
    }
  }
}

}  // namespace

std::optional<std::string> partial_file_hash(std::string_view path, uint64_t size) {
  auto d = hash_file(path, prefix_length(size), nullptr);
  if (!d) return std::nullopt;
  return digest_text(d->digest);
}

std::optional<std::string> full_file_hash(std::string_view path, uint64_t size) {
  auto d = hash_whole_file(path, size, nullptr);
  if (!d) return std::nullopt;
  return digest_text(d->digest);
}

uint64_t bytes_read_for_testing() { return g_bytes_read.load(std::memory_order_relaxed); }

Result<DuplicateReport> find_duplicates_in_cache(scanner::ScannerState& state, const scanner::DriveKey& drive,
                                                 uint64_t min_size, uint64_t limit_groups, bool include_system) {
  std::string key;
  SizeBuckets by_size;
  // The lock covers the walk and the copies only; no file is opened under it.
  const Status walked =
      scanner::with_cached_scan(state, drive, [&](const std::string& k, std::shared_ptr<records::ScanResult>& scan) {
        key = k;
        collect_by_size(scan->root, min_size, include_system, by_size);
        return Status{};
      });
  if (!walked) return Err{walked.error()};

  const DriveRoot root = open_drive_root(key);
  std::vector<FileEntry> candidates = collect_size_candidates(std::move(by_size));
  auto prefixes = hash_prefixes(candidates, &root);
  ContentBuckets by_prefix;
  by_prefix.reserve(candidates.size());
  FirstLinks prefix_links;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!prefixes[i] || !prefix_links.first(prefixes[i]->id)) continue;
    const uint64_t size = candidates[i].size;
    by_prefix[{size, std::move(prefixes[i]->key)}].push_back(std::move(candidates[i]));
  }
  candidates = {};

  // Up to 16 KiB the prefix covered the whole recorded size; larger files
  // whose prefixes matched are read again, whole.
  ContentBuckets by_content;
  std::vector<FileEntry> to_read;
  std::vector<std::pair<size_t, size_t>> runs;
  for (auto& [k, files] : by_prefix) {
    if (files.size() < 2) continue;
    if (k.size <= kPrefixHashBytes) {
      by_content.emplace(k, std::move(files));
    } else {
      const size_t begin = to_read.size();
      std::move(files.begin(), files.end(), std::back_inserter(to_read));
      runs.emplace_back(begin, to_read.size());
    }
  }
  by_prefix = {};
  auto wholes = read_whole(to_read, runs, &root);
  // A file may have become a link of another since the first pass.
  FirstLinks whole_links;
  for (size_t i = 0; i < to_read.size(); ++i) {
    if (!wholes[i] || !whole_links.first(wholes[i]->id)) continue;
    const uint64_t size = to_read[i].size;
    by_content[{size, std::move(wholes[i]->key)}].push_back(std::move(to_read[i]));
  }
  to_read = {};

  DuplicateReport report;
  report.groups = collect_duplicate_groups(std::move(by_content));
  for (const auto& g : report.groups) {
    report.total_wasted += g.wasted;
    report.redundant_files += g.files.size() - 1;
  }
  scanner::sort_duplicate_groups(report.groups);
  report.truncated = report.groups.size() > limit_groups;
  if (report.truncated) report.groups.resize(static_cast<size_t>(limit_groups));
  // The answer stands whether or not it could be kept.
  (void)save_saved_duplicates(key, min_size, include_system, report);
  return report;
}

Result<DuplicateReport> find_duplicates_in_cache(scanner::ScannerState& state, std::string_view drive,
                                                 uint64_t min_size, uint64_t limit_groups, bool include_system) {
  return scanner::with_drive_key(drive, [&](const scanner::DriveKey& key) {
    return find_duplicates_in_cache(state, key, min_size, limit_groups, include_system);
  });
}

}  // namespace quillvane::duplicates
