// Stored files made to take the machine's memory: streams that decompress to
// far more than their size, and streams of tiny records that take many times
// their bytes once decoded. Each is refused with "Snapshot is too large: ...".
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "duplicates/saved.hpp"
#include "records/json.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "snapshots/snapshot.hpp"
#include "support/testing.hpp"
#include "support/zstd_stream.hpp"

using namespace quillvane;
using quillvane::test::be32;
using quillvane::test::IsolatedHome;
using quillvane::test::write_file;

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr std::string_view kTooLarge = "Snapshot is too large: ";

// One zstd frame that does not record its size: head, `times` copies of
// `block`, tail.
std::string compress_stream(const std::string& head, const std::string& block, uint64_t times,
                            const std::string& tail) {
  test::ZstdStream z;
  z.add(head);
  for (uint64_t i = 0; i < times; ++i) z.add(block);
  return z.finish(tail);
}

// About one MiB of the smallest file nodes: ["file", "", "", 0, nil, 8, nil,
// nil, nil, false, false, false, 0, false], 19 bytes each.
const std::string kNode(
    "\x9e\xa4"
    "file"
    "\xa0\xa0\x00\xc0\x08\xc0\xc0\xc0\xc2\xc2\xc2\x00\xc2",
    19);
constexpr uint32_t kNodesPerBlock = kMiB / 19;
std::string node_block() {
  std::string b;
  for (uint32_t i = 0; i < kNodesPerBlock; ++i) b += kNode;
  return b;
}

// A snapshot whose root holds `mib` MiB of tiny file nodes.
std::string tiny_records_snapshot(uint64_t mib) {
  const std::string head = std::string(
                               "\x99\x9d\xa3"
                               "C:/\xa3"
                               "C:/\x00\x00\x00\xdd",
                               14) +
                           be32(static_cast<uint32_t>(kNodesPerBlock * mib));
  const std::string tail("\xc3\xc3\xc0\xc0\xc0\x00\x00\x00\x00\x00\x00\x90\x90\x90\xc3", 15);
  return compress_stream(head, node_block(), mib, tail);
}

// Zeros, decompressing to `mib` MiB.
std::string zero_bomb(uint64_t mib) { return compress_stream("", std::string(kMiB, '\0'), mib, ""); }

// A saved duplicate report of `mib` MiB of groups of one tiny file each.
std::string tiny_groups_report(uint64_t mib) {
  const std::string group = std::string("\x93\x00\x00\x91\x9d\xa0\xa0\x00\xc0\x08\xc0\xc0\xc0\xc2\xc2\xc2\x00\xc2", 18);
  std::string block;
  for (uint64_t i = 0; i < kMiB / group.size(); ++i) block += group;
  const std::string head = std::string("\x93\x00\x94\xdd", 4) + be32(static_cast<uint32_t>(kMiB / group.size() * mib));
  return compress_stream(head, block, mib, std::string("\x00\x00\xc2\xc2", 4));
}

std::string load_error(const char* key) {
  auto r = snapshots::load_snapshot_file(key);
  if (!r.ok()) return r.error();
  return r->has_value() ? "loaded" : "none";
}

}  // namespace

TEST(HostileFiles, RecordsThatWouldTakeTooMuchMemoryAreRefusedWhileDecoding) {
  IsolatedHome home;
  const auto dir = home.data_dir() / "snapshots";
  write_file(dir / "C.snapshot", tiny_records_snapshot(6));  // 330,000 records
  write_file(dir / "D.snapshot", zero_bomb(64));
  write_file(home.data_dir() / "duplicates" / "C.dupes", tiny_groups_report(6));
  // The records alone would take several times the 6 MiB they are stored in.
  snapshots::set_snapshot_memory_limit_for_testing(16 * kMiB);
  EXPECT_EQ(load_error("C").rfind(kTooLarge, 0), 0u) << load_error("C");
  EXPECT_EQ(load_error("D").rfind(kTooLarge, 0), 0u) << load_error("D");
  EXPECT_FALSE(duplicates::load_saved_duplicates("C"));
  // With room enough the same files decode (the zeros are no scan).
  snapshots::set_snapshot_memory_limit_for_testing(512 * kMiB);
  EXPECT_EQ(load_error("C"), "loaded");
  EXPECT_NE(load_error("D").rfind(kTooLarge, 0), 0u);
  EXPECT_TRUE(duplicates::load_saved_duplicates("C"));
  snapshots::set_snapshot_memory_limit_for_testing(0);
}

// The faults as found: under a 2 GiB address space, a snapshot of 1.9 GB of
// tiny records and a bomb of zeros were decoded until memory ran out.
TEST(HostileFiles, RefusedUnderATwoGibAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit into an address-space limit";
#else
  IsolatedHome home;
  const auto dir = home.data_dir() / "snapshots";
  write_file(dir / "C.snapshot", tiny_records_snapshot(1800));  // 1.9 GB of records in 173 KB
  write_file(dir / "D.snapshot", zero_bomb(1024));              // 1 GiB of zeros in 32 KB
  // Within a quarter of the address space as a stream, but not its records.
  write_file(dir / "E.snapshot", tiny_records_snapshot(450));
  write_file(home.data_dir() / "duplicates" / "C.dupes", tiny_groups_report(450));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    rlimit as{2ull << 30, 2ull << 30};
    ::setrlimit(RLIMIT_AS, &as);
    std::string out;
    try {
      for (const char* key : {"C", "D", "E"}) out += load_error(key) + "\n";
      out += duplicates::load_saved_duplicates("C") ? "report loaded\n" : "no report\n";
    } catch (const std::exception& e) {
      out += std::string("exception: ") + e.what() + "\n";
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the loading process died: " << status << "\n" << out;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 4u) << out;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].rfind(kTooLarge, 0), 0u) << lines[i];
  EXPECT_EQ(lines[3], "no report");
#endif
}

namespace {

// The resident memory this process has reached since the last reset, in
// bytes; none where the kernel does not keep it.
std::optional<uint64_t> peak_since_reset(bool reset) {
  if (reset) {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return std::nullopt;
    const bool ok = std::fputs("5", f) >= 0;
    if (std::fclose(f) != 0 || !ok) return std::nullopt;
  }
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<uint64_t> kib;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, reset ? "VmRSS:" : "VmHWM:", 6) == 0) kib = std::strtoull(line + 6, nullptr, 10);
  std::fclose(f);
  if (!kib) return std::nullopt;
  return *kib * 1024;
}

constexpr uint32_t kMillion = 1'000'000;

// A sanitizer's shadow memory makes the resident size say nothing of ours.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMeasured = false;
#else
constexpr bool kResidentMeasured = true;
#endif

// A thousand of the smallest file nodes (kNode).
std::string thousand_nodes() {
  std::string b;
  for (int i = 0; i < 1000; ++i) b += kNode;
  return b;
}

// A snapshot of a million tiny files directly under the root.
std::string flat_million_snapshot() {
  const std::string head = std::string(
                               "\x99\x9d\xa3"
                               "C:/\xa3"
                               "C:/\x00\x00\x00\xdd",
                               14) +
                           be32(kMillion);
  const std::string tail("\xc3\xc3\xc0\xc0\xc0\x00\x00\x00\x00\x00\x00\x90\x90\x90\xc3", 15);
  return compress_stream(head, thousand_nodes(), 1000, tail);
}

// A saved report of one group of a million tiny files.
std::string one_group_million_report() {
  const std::string file("\x9d\xa0\xa0\x00\xc0\x08\xc0\xc0\xc0\xc2\xc2\xc2\x00\xc2", 14);
  std::string block;
  for (int i = 0; i < 1000; ++i) block += file;
  const std::string head =
      std::string("\x93\x00\x94\xdd", 4) + be32(1) + std::string("\x93\x00\x00\xdd", 4) + be32(kMillion);
  return compress_stream(head, block, 1000, std::string("\x00\x00\xc2\xc2", 4));
}

}  // namespace

// The faults as found: a small file of a flat tree loaded within the bound,
// but its reply was one text of many times that.
TEST(HostileFiles, RepliesTooLargeForTheBoundAreRefusedBeforeTheyAreBuilt) {
  IsolatedHome home;
  write_file(home.data_dir() / "snapshots" / "C.snapshot", flat_million_snapshot());
  write_file(home.data_dir() / "duplicates" / "C.dupes", one_group_million_report());
  constexpr uint64_t kBound = 256 * kMiB;
  snapshots::set_snapshot_memory_limit_for_testing(kBound);
  scanner::ScannerState state;

  const auto before = peak_since_reset(true);
  auto loaded = scanner::load_snapshot_blocking(state, "C");
  const auto peak = peak_since_reset(false);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Folder is too large to list: C:/ holds 1000000 items");
  // Refused whole: nothing was cached.
  EXPECT_FALSE(scanner::get_cached_scan(state, "C"));
  if (kResidentMeasured && before && peak) {
    EXPECT_LE(*peak - *before, kBound);
  }

  const auto dupes_before = peak_since_reset(true);
  auto saved = duplicates::load_saved_duplicates("C");
  ASSERT_TRUE(saved);
  const auto fits = duplicates::check_report_reply(saved->report, records::saved_duplicates_json_size(*saved));
  const auto dupes_peak = peak_since_reset(false);
  ASSERT_FALSE(fits.ok());
  EXPECT_EQ(fits.error(), "Duplicate report is too large: 1000000 files");
  if (kResidentMeasured && dupes_before && dupes_peak) {
    EXPECT_LE(*dupes_peak - *dupes_before, kBound);
  }
  saved.reset();

  // With the bound as it is, the same snapshot loads and answers its summary.
  snapshots::set_snapshot_memory_limit_for_testing(0);
  if (snapshots::snapshot_memory_limit() >= 2 * kBound) {
    auto summary = scanner::load_snapshot_blocking(state, "C");
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->root.children.size(), kMillion);
  }
}

namespace {

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A zstd frame written by hand: `head` as a raw block, `zeros` bytes of
// zeros as RLE blocks of 128 KiB (4 bytes each), `tail` as a raw block.
// With `claimed`, the frame header records that size instead of none.
std::string rle_frame(const std::string& head, uint64_t zeros, const std::string& tail,
                      std::optional<uint64_t> claimed = std::nullopt) {
  std::string out("\x28\xb5\x2f\xfd", 4);
  out.push_back(claimed ? '\xc0' : '\x00');  // 8 bytes of content size, or none
  out.push_back('\x38');                     // a window of 128 KiB
  if (claimed) put_le(out, *claimed, 8);
  auto block = [&](uint32_t type, uint32_t size, bool last) { put_le(out, (size << 3) | (type << 1) | last, 3); };
  block(0, static_cast<uint32_t>(head.size()), false);
  out += head;
  for (uint64_t left = zeros; left > 0;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, 128 << 10));
    block(1, n, false);
    out.push_back('\0');
    left -= n;
  }
  block(0, static_cast<uint32_t>(tail.size()), true);
  out += tail;
  return out;
}

// A snapshot whose root's name is one text of `bytes` zeros.
std::string long_root_name_snapshot(uint64_t bytes) {
  const std::string head = std::string("\x99\x9d\xdb", 3) + be32(static_cast<uint32_t>(bytes));
  return rle_frame(head, bytes,
                   std::string("\xa3"
                               "C:/\x00\x00\x00\x90\xc2\xc3\xc0\xc0\xc0",
                               14));
}

// Sparse: `bytes` long, nothing of it on the disk.
void write_sparse(const std::filesystem::path& path, uint64_t bytes) {
  std::filesystem::create_directories(path.parent_path());
  write_file(path, "");
  std::filesystem::resize_file(path, bytes);
}

}  // namespace

// The faults as found: a 135 KB snapshot whose root name is a 4 GB text
// took the loader to 12.6 GB before it was refused, and a 25-byte report
// whose frame claims 6 GB had that much allocated before anything was
// decompressed. Both are refused with the decoding's own count far under
// the bound, the real one and a low one.
TEST(HostileFiles, LengthsAndRecordedSizesAreRefusedBeforeMemoryIsAskedForThem) {
  IsolatedHome home;
  const auto dir = home.data_dir() / "snapshots";
  const std::string name_bomb = long_root_name_snapshot(4'294'000'000);
  ASSERT_LT(name_bomb.size(), 140'000u);
  write_file(dir / "C.snapshot", name_bomb);
  // 25 bytes: a frame that says it holds 6 GB and holds three bytes.
  const std::string claims = rle_frame(std::string("\x93\x00", 2), 0, std::string("\x94\x90\x00", 3), 6'000'000'000);
  ASSERT_EQ(claims.size(), 25u);
  write_file(dir / "D.snapshot", claims);
  write_file(home.data_dir() / "duplicates" / "C.dupes", claims);
  for (const uint64_t bound : {uint64_t{0}, 64 * kMiB}) {
    SCOPED_TRACE(bound);
    snapshots::set_snapshot_memory_limit_for_testing(bound);
    const uint64_t limit = snapshots::snapshot_memory_limit();
    const auto before = peak_since_reset(true);
    EXPECT_EQ(load_error("C"), "Snapshot is damaged: a name of 4294000000 bytes, longer than 1024");
    EXPECT_LT(snapshots::last_load_memory_peak_for_testing(), 2 * kMiB);
    EXPECT_NE(load_error("D"), "loaded");
    EXPECT_LT(snapshots::last_load_memory_peak_for_testing(), 2 * kMiB);
    EXPECT_FALSE(duplicates::load_saved_duplicates("C"));
    EXPECT_LT(snapshots::last_load_memory_peak_for_testing(), 2 * kMiB);
    const auto peak = peak_since_reset(false);
    if (kResidentMeasured && before && peak) {
      EXPECT_LT(*peak - *before, std::min<uint64_t>(limit, 64 * kMiB));
    }
  }
  snapshots::set_snapshot_memory_limit_for_testing(0);
}

// The faults as found: a sparse 1.5 GB file of each stored kind was read
// whole first. The snapshot and the report are read a window at a time
// (refused as soon as their bytes are no zstd frame); metadata and the
// assistant settings larger than such a file can be are not read at all.
TEST(HostileFiles, SparseStoredFilesAreNeverReadWhole) {
  IsolatedHome home;
  constexpr uint64_t kSparse = uint64_t{1500} << 20;
  const auto snapshots_dir = home.data_dir() / "snapshots";
  write_sparse(snapshots_dir / "C.snapshot", kSparse);
  write_sparse(snapshots_dir / "C.meta.json", kSparse);
  write_sparse(home.data_dir() / "duplicates" / "C.dupes", kSparse);
  // The bound of a metadata file: a valid one padded to it reads, one byte
  // more is damaged.
  std::string meta;
  records::write_snapshot_meta_json(records::SnapshotMeta{1, 2, 3, 4, 5}, meta);
  write_file(snapshots_dir / "D.meta.json", meta + std::string(snapshots::kMaxMetaBytes - meta.size(), ' '));
  write_file(snapshots_dir / "E.meta.json", meta + std::string(snapshots::kMaxMetaBytes + 1 - meta.size(), ' '));

  const auto before = peak_since_reset(true);
  const std::string error = load_error("C");
  EXPECT_NE(error, "loaded");
  EXPECT_NE(error, "none");
  EXPECT_LT(snapshots::last_load_memory_peak_for_testing(), 2 * kMiB);
  EXPECT_FALSE(duplicates::load_saved_duplicates("C"));
  EXPECT_FALSE(snapshots::read_snapshot_meta("C"));
  const auto peak = peak_since_reset(false);
  if (kResidentMeasured && before && peak) {
    EXPECT_LT(*peak - *before, 64 * kMiB);
  }
  ASSERT_TRUE(snapshots::read_snapshot_meta("D"));
  EXPECT_EQ(snapshots::read_snapshot_meta("D")->file_count, 4u);
  EXPECT_FALSE(snapshots::read_snapshot_meta("E"));
}

// A fifo in place of a stored file: opening it for reading waited for a
// writer that never came, and the command with it. Each reader answers as
// for a file it cannot read, and a save replaces the fifo.
TEST(HostileFiles, AFifoInPlaceOfAStoredFileIsUnreadableAndASaveReplacesIt) {
  struct Case {
    const char* file;
    std::function<std::string()> read;
    const char* answer;
  };
  const Case cases[] = {
      {"snapshots/C.snapshot", [] { return load_error("C"); }, "Invalid argument (os error 22)"},
      {"snapshots/C.meta.json", [] { return std::string(snapshots::read_snapshot_meta("C") ? "read" : "none"); },
       "none"},
      {"duplicates/C.dupes", [] { return std::string(duplicates::load_saved_duplicates("C") ? "read" : "none"); },
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    IsolatedHome home;
    const auto fifo = home.data_dir() / c.file;
    test::make_fifo(fifo);
    std::string answer;
    EXPECT_TRUE(test::returns_without_a_peer({fifo}, [&] { answer = c.read(); }));
    EXPECT_EQ(answer, c.answer);
    records::ScanResult scan;
    scan.root = records::make_folder_entry("C:/", "C:/");
    EXPECT_TRUE(test::returns_without_a_peer({fifo}, [&] {
      EXPECT_TRUE(snapshots::save_snapshot_file("C", scan).ok());
      EXPECT_TRUE(duplicates::save_saved_duplicates("C", 1, false, {}).ok());
    }));
    EXPECT_TRUE(std::filesystem::is_regular_file(fifo));
    EXPECT_EQ(c.read(), std::string(c.answer) == "none" ? "read" : "loaded");
  }
}

namespace {

// A scan of `files` files of 30- to 32-byte names in folders of 500, the
// shape whose count once left out about 21 bytes of each record.
records::ScanResult many_short_names(int files) {
  records::ScanResult r;
  r.root = records::make_folder_entry("C:/", "C:/");
  for (int d = 0; d * 500 < files; ++d) {
    const std::string dir = "C:/d" + std::to_string(d);
    records::FolderEntry folder = records::make_folder_entry(dir, "d" + std::to_string(d));
    for (int k = 0; k < 500 && d * 500 + k < files; ++k) {
      std::string name = "report-" + std::to_string(d * 500 + k) + "-";
      name.resize(30 + k % 3, 'x');
      folder.children.emplace_back(scanner::make_file_entry(dir + "/" + name, name, 1));
    }
    folder.has_children = true;
    r.root.children.emplace_back(std::move(folder));
  }
  r.root.has_children = true;
  r.size_on_disk_measured = true;
  return r;
}

// What the heap holds in all, by the C library's own count; none under a
// sanitizer or another C library.
std::optional<uint64_t> heap_in_use() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  return std::nullopt;
#endif
}

}  // namespace

// The fault as found: a snapshot of 34,000,000 files of 30- to 32-byte names
// peaked at 1.107 times the bound, its count leaving out what the allocator
// holds beside each block. The count is what the heap really holds, so a
// bound between the bytes asked for and the bytes held refuses the file.
TEST(HostileFiles, TheLoadCountsWhatTheAllocatorHoldsForEachBlock) {
  IsolatedHome home;
  constexpr int kFiles = 100'000;
  ASSERT_TRUE(snapshots::save_snapshot_file("C", many_short_names(kFiles)).ok());
  const std::string file = test::read_file(home.data_dir() / "snapshots" / "C.snapshot");

  // The same records counted by the bytes asked for alone.
  auto stream = snapshots::decompress_bounded(file, uint64_t{1} << 32);
  ASSERT_TRUE(stream.ok()) << stream.error();
  records::MsgpackDecoder asked(*stream);
  ASSERT_TRUE(records::read_scan_result_msgpack(asked).ok());

  uint64_t counted = 0;
  const auto before = heap_in_use();
  {
    auto loaded = snapshots::load_snapshot_file("C", &counted);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const auto during = heap_in_use();
    if (before && during) {
      // Everything the loaded scan keeps is in the count (and a little the
      // heap keeps for blocks freed meanwhile).
      EXPECT_LE(*during - *before, counted + 256 * 1024);
      EXPECT_GT(*during - *before, asked.memory_used() + 8 * uint64_t{kFiles});
    }
  }
  // At least the allocator's header beside each file's texts.
  EXPECT_GE(counted, asked.memory_used() + 8 * uint64_t{kFiles});
  const uint64_t peak = snapshots::last_load_memory_peak_for_testing();

  // Counted by the bytes asked for, the load would peak below this bound.
  snapshots::set_snapshot_memory_limit_for_testing(peak - (counted - asked.memory_used()) / 2);
  EXPECT_EQ(load_error("C").rfind(kTooLarge, 0), 0u) << load_error("C");
  snapshots::set_snapshot_memory_limit_for_testing(peak);
  EXPECT_EQ(load_error("C"), "loaded");
  snapshots::set_snapshot_memory_limit_for_testing(0);
}

namespace {

// A file of `bytes` whose given pieces stand at their offsets and all the
// rest is holes.
void write_with_holes(const std::filesystem::path& path, const std::vector<std::pair<uint64_t, std::string>>& pieces,
                      uint64_t bytes) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [at, piece] : pieces) {
      out.seekp(static_cast<std::streamoff>(at));
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
  }
  std::filesystem::resize_file(path, bytes);
}

}  // namespace

// The fault as found: a stored file of a zstd frame header followed by holes
// (nothing of it on the disk) was read to its apparent end: 52 s for an
// 8 GiB report, 94 s for a 16 GiB snapshot. Holes read as zeros, which are
// empty blocks; input that yields nothing is damage, found after a MiB of it.
TEST(HostileFiles, InputThatYieldsNothingIsDamageFoundWithinAFewMiB) {
  IsolatedHome home;
  constexpr uint64_t kApparent = uint64_t{4} << 30;
  const std::string frame_header("\x28\xb5\x2f\xfd\x00\x38", 6);
  // A raw block of three bytes: the zeros before it are whole empty blocks.
  const std::string three_bytes("\x18\x00\x00\xc0\xc0\xc0", 6);
  std::vector<std::pair<uint64_t, std::string>> a_little_each_mib{{0, frame_header}};
  for (uint64_t at = 6 + 3 * ((kMiB - 6) / 3); at < 64 * kMiB; at += 3 * (kMiB / 3) + 6)
    a_little_each_mib.emplace_back(at, three_bytes);
  const std::string skippable_frame("\x50\x2a\x4d\x18\xff\xff\xff\xff", 8);
  enum class Kind { Snapshot, Report };
  const struct Case {
    const char* what;
    Kind kind;
    std::vector<std::pair<uint64_t, std::string>> pieces;
  } cases[] = {
      {"a frame header, then holes", Kind::Snapshot, {{0, frame_header}}},
      {"a report: a frame header, then holes", Kind::Report, {{0, frame_header}}},
      {"holes with a few bytes of output each MiB", Kind::Snapshot, a_little_each_mib},
      {"a report: holes with a few bytes each MiB", Kind::Report, a_little_each_mib},
      {"a skippable frame of 4 GiB of holes", Kind::Snapshot, {{0, skippable_frame}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind == Kind::Snapshot) {
      write_with_holes(home.data_dir() / "snapshots" / "C.snapshot", c.pieces, kApparent);
      EXPECT_EQ(load_error("C"), "Snapshot is damaged: more than 1 MiB of its data decompresses to nothing");
    } else {
      write_with_holes(home.data_dir() / "duplicates" / "C.dupes", c.pieces, kApparent);
      EXPECT_FALSE(duplicates::load_saved_duplicates("C"));
    }
    EXPECT_LE(snapshots::last_load_input_bytes_for_testing(), 4 * kMiB);
  }

  // A value no field takes is read past, not held, but what it decompresses
  // to still counts toward the bound of the stream.
  const std::string junk_key = std::string("\x81\xa4junk\xdb", 7) + be32(64 << 20);
  write_file(home.data_dir() / "snapshots" / "D.snapshot", rle_frame(junk_key, 64 * kMiB, ""));
  snapshots::set_snapshot_memory_limit_for_testing(16 * kMiB);
  EXPECT_EQ(load_error("D").rfind(kTooLarge, 0), 0u) << load_error("D");
  snapshots::set_snapshot_memory_limit_for_testing(256 * kMiB);
  EXPECT_EQ(load_error("D"), "missing field `root`");
  snapshots::set_snapshot_memory_limit_for_testing(0);
}
