#include "duplicates/finder.hpp"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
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

// Reads at most `limit` bytes (all of the file when none) into the digest.
std::optional<Hashed> hash_file(std::string_view path, std::optional<uint64_t> limit, const DriveRoot* root) {
  const platform::UniqueFd fd = open_scanned_file(path, root);
  if (!fd.valid()) return std::nullopt;
  // Read from the descriptor, so the identity is that of the bytes hashed.
  const auto info = platform::stat_descriptor(fd.get());
  if (!info.ok()) return std::nullopt;
  Hashed out;
  out.id = FileId{info.value.dev, info.value.ino};
  Hasher& h = thread_hasher();
  if (!h.ctx || EVP_DigestInit_ex(h.ctx, sha256(), nullptr) != 1) return std::nullopt;
  uint64_t done = 0;
  while (!limit || done < *limit) {
    const size_t want =
        limit ? static_cast<size_t>(std::min<uint64_t>(kHashBufferBytes, *limit - done)) : kHashBufferBytes;
    const auto got = platform::read_some(fd.get(), h.buffer.get(), want);
    if (!got.ok()) return std::nullopt;
    if (got.value == 0) break;
    if (EVP_DigestUpdate(h.ctx, h.buffer.get(), got.value) != 1) return std::nullopt;
    done += got.value;
  }
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(h.ctx, out.digest.data(), &len) != 1 || len != out.digest.size()) return std::nullopt;
  return out;
}

std::string digest_text(const Digest& d) { return base::hex_text(d.data(), d.size()); }

uint64_t prefix_length(uint64_t size) { return std::min(size, kPrefixHashBytes); }

// Hashes every file on the work pool; results stand at the files' indexes,
// whichever thread made them. Files are handed out one at a time, largest
// first, to whichever thread is free: split into ranges up front, a few
// large files in one range kept most threads idle until that range ended.
template <class Hash>
std::vector<std::optional<Hashed>> hash_all(const std::vector<FileEntry>& files, Hash hash) {
  std::vector<std::optional<Hashed>> out(files.size());
  std::vector<size_t> order(files.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return files[a].size > files[b].size; });
  std::atomic<size_t> next{0};
  const auto drain = [&](size_t) {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();)
      out[order[k]] = hash(files[order[k]]);
  };
  const size_t workers =
      std::min(order.size(), static_cast<size_t>(std::max(1, oneapi::tbb::this_task_arena::max_concurrency())));
  oneapi::tbb::parallel_for(size_t{0}, workers, drain, oneapi::tbb::simple_partitioner());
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

std::optional<std::string> full_file_hash(std::string_view path) {
  auto d = hash_file(path, std::nullopt, nullptr);
  if (!d) return std::nullopt;
  return digest_text(d->digest);
}

Result<DuplicateReport> find_duplicates_in_cache(scanner::ScannerState& state, std::string_view drive,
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
  const auto prefixes =
      hash_all(candidates, [&](const FileEntry& f) { return hash_file(f.path(), prefix_length(f.size), &root); });
  ContentBuckets by_prefix;
  FirstLinks prefix_links;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!prefixes[i] || !prefix_links.first(prefixes[i]->id)) continue;
    const uint64_t size = candidates[i].size;
    by_prefix[{size, digest_text(prefixes[i]->digest)}].push_back(std::move(candidates[i]));
  }
  candidates = {};

  // Up to 16 KiB the prefix covered the whole recorded size; larger files
  // whose prefixes matched are read again, whole.
  ContentBuckets by_content;
  std::vector<FileEntry> to_read;
  for (auto& [k, files] : by_prefix) {
    if (files.size() < 2) continue;
    if (k.size <= kPrefixHashBytes) {
      by_content.emplace(k, std::move(files));
    } else {
      std::move(files.begin(), files.end(), std::back_inserter(to_read));
    }
  }
  by_prefix = {};
  const auto wholes = hash_all(to_read, [&](const FileEntry& f) { return hash_file(f.path(), std::nullopt, &root); });
  // A file may have become a link of another since the first pass.
  FirstLinks whole_links;
  for (size_t i = 0; i < to_read.size(); ++i) {
    if (!wholes[i] || !whole_links.first(wholes[i]->id)) continue;
    const uint64_t size = to_read[i].size;
    by_content[{size, digest_text(wholes[i]->digest)}].push_back(std::move(to_read[i]));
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

}  // namespace quillvane::duplicates
