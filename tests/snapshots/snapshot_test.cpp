/*
 * Saves scans to a temporary home, reads them back and checks both the result and the files on
 * disk. Most tests build a ScanResult with sample(), big_scan() or generated_scan(), pass it to
 * save_snapshot_file, and then load it or unpack the stored zstd stream to compare it with what
 * MsgpackEncoder gives. Others write damaged or older files by hand, or fork a child that dies
 * during its save so that the parent can look at what it left. Limits, chunk sizes and write hooks
 * set for testing are process-wide state: a test puts them back after use, or sets them only in a
 * child that ends. The last tests cover the parsing of the meta file and the path through
 * ScannerState's cache.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zstd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <set>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "records/msgpack.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"
#include "snapshots/snapshot.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::records;
using namespace quillvane::scanner;
using quillvane::test::IsolatedHome;
using quillvane::test::read_file;
using quillvane::test::write_file;

namespace {
std::string sanitize_for_test(const std::string& s) { return text::sanitize_utf8(s); }

// One file of 100 bytes in one folder, with totals that agree at each level. The allocated size of
// 4096 differs from the size, so a mix-up of the two shows in a comparison.
ScanResult sample() {
  ScanResult r;
  r.root = make_folder_entry("C:/", "C:/");
  FolderEntry docs = make_folder_entry("C:/docs", "docs");
  FileEntry a = make_file_entry("C:/docs/a.txt", "a.txt", 100);
  a.allocated_size = 4096;
  // A negative time, before the epoch, checks that the sign survives the round trip.
  a.set_modified(-5);
  docs.children.emplace_back(a);
  docs.total_size = 100;
  docs.file_count = 1;
  docs.allocated_size = 4096;
  docs.has_children = true;
  r.root.children.emplace_back(std::move(docs));
  r.root.total_size = 100;
  r.root.file_count = 1;
  r.root.subfolder_count = 1;
  r.root.allocated_size = 4096;
  r.root.has_children = true;
  r.drive_total = 1000;
  r.drive_used = 400;
  r.drive_free = 600;
  r.largest_files.push_back(a);
  r.category_totals.push_back({FileCategory::Document, 100, 1, 4096});
  r.size_on_disk_measured = true;
  return r;
}
}  // namespace

TEST(Snapshot, SaveThenLoadGivesAnEqualScanAndMeta) {
  IsolatedHome home;
  const ScanResult scan = sample();
  // Taken before the save, so the saved_at read back cannot be smaller.
  const int64_t before = platform::unix_millis_now();
  ASSERT_TRUE(snapshots::save_snapshot_file("C", scan).ok());
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "snapshots" / "C.snapshot"));
  auto loaded = snapshots::load_snapshot_file("C");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, scan);
  const auto meta = snapshots::read_snapshot_meta("C");
  ASSERT_TRUE(meta);
  EXPECT_GE(meta->saved_at, before);
  EXPECT_EQ(meta->drive_total, 1000u);
  EXPECT_EQ(meta->drive_used, 400u);
  EXPECT_EQ(meta->file_count, 1u);
  // The root itself is not counted: sample() has a root and one folder below it, which gives 1.
  EXPECT_EQ(meta->folder_count, 1u);
  const std::string text = read_file(home.data_dir() / "snapshots" / "C.meta.json");
  // The text ends at the closing brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
  // No temporary files stay behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(home.data_dir() / "snapshots")) files += e.is_regular_file();
  // The two are C.snapshot and C.meta.json.
  EXPECT_EQ(files, 2u);
}

TEST(Snapshot, MissingDamagedAndNonLetterKeys) {
  IsolatedHome home;
  auto none = snapshots::load_snapshot_file("D");
  // A snapshot that was never saved is no error: the result is ok and holds an empty optional. A
  // file that exists but cannot be read as a snapshot, as below, is an error.
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // Three kinds of damage: an empty file, bytes that are no zstd frame, and a sound frame whose
  // content is no scan.
  for (const std::string& bytes : {std::string(), std::string("not zstd"), *snapshots::compress_zstd("x")}) {
    write_file(home.data_dir() / "snapshots" / "D.snapshot", bytes);
    EXPECT_FALSE(snapshots::load_snapshot_file("D").ok());
  }
  // Half of a valid frame: decompression starts well and then runs out of input, which must not
  // pass for a shorter scan.
  auto full = *snapshots::compress_zstd(std::string(100000, 'x'));
  write_file(home.data_dir() / "snapshots" / "D.snapshot", full.substr(0, full.size() / 2));
  EXPECT_FALSE(snapshots::load_snapshot_file("D").ok());
  // A key that is not a letter names no file.
  for (const char* key : {"1", "*", "/", "."}) {
    // A save with such a key fails with a message, while a load answers as it does for a snapshot
    // that does not exist.
    EXPECT_EQ(snapshots::save_snapshot_file(key, sample()).error(), std::string("Invalid drive letter: ") + key);
    auto r = snapshots::load_snapshot_file(key);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
  }
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(home.data_dir() / "snapshots")) files += !!e.is_regular_file();
  EXPECT_EQ(files, 1u);  // only D.snapshot
}

TEST(Snapshot, NamesAndPathsLongerThanTheProgramWritesMakeTheFileDamaged) {
  IsolatedHome home;
  // The longest name a walk writes: 255 bytes, each invalid byte made U+FFFD.
  const std::string longest = sanitize_for_test(std::string(255, '\xff'));
  // 255 invalid bytes become 255 replacement characters of 3 bytes each in UTF-8, hence 765, which
  // is under the limit of 1,024.
  ASSERT_EQ(longest.size(), 765u);
  // Each round adds a slash and 765 letters, 766 bytes, so 171 rounds after the two bytes of "C:"
  // give 130,988. The cases below fill up with 84 or 85 letters x to land on the limit or one byte
  // past it.
  const std::string deep = [] {
    std::string p = "C:";
    for (int i = 0; i < 171; ++i) p += "/" + std::string(765, 'd');  // 131,057 bytes
    return p;
  }();
  struct Case {
    const char* what;
    std::string name, path;
    bool folder;
    std::string error;  // empty: it loads
  } cases[] = {
      {"a 765-byte name", longest, "C:/" + longest, false, ""},
      {"a 1,024-byte folder name", std::string(1024, 'f'), "C:/" + std::string(1024, 'f'), true, ""},
      {"a 1,025-byte name", std::string(1025, 'n'), "C:/" + std::string(1025, 'n'), false,
       "Snapshot is damaged: a name of 1025 bytes, longer than 1024"},
      {"a 1,025-byte folder name", std::string(1025, 'f'), "C:/f", true,
       "Snapshot is damaged: a name of 1025 bytes, longer than 1024"},
      {"a path of 131,072 bytes", "x", deep + std::string(131072 - deep.size(), 'x'), false, ""},
      {"a path of 131,073 bytes", "x", deep + std::string(131073 - deep.size(), 'x'), false,
       "Snapshot is damaged: a path of 131073 bytes, longer than 131072"},
      {"a folder's path of 131,073 bytes", "x", deep + std::string(131073 - deep.size(), 'x'), true,
       "Snapshot is damaged: a path of 131073 bytes, longer than 131072"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanResult scan = sample();
    if (c.folder)
      scan.root.children.emplace_back(make_folder_entry(c.path, c.name));
    else
      scan.root.children.emplace_back(make_file_entry(c.path, c.name, 1));
    // Saving does not check the lengths, so even the cases that must fail are written; the limits
    // are applied when the file is read.
    ASSERT_TRUE(snapshots::save_snapshot_file("C", scan).ok());
    auto loaded = snapshots::load_snapshot_file("C");
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      EXPECT_EQ(**loaded, scan);
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error(), c.error);
    }
  }
  // In the largest files too.
  ScanResult scan = sample();
  // The long name sits only in this list and not in the tree, so the error must come from reading
  // the list.
  scan.largest_files.push_back(make_file_entry("C:/n", std::string(1025, 'n'), 1));
  ASSERT_TRUE(snapshots::save_snapshot_file("C", scan).ok());
  EXPECT_EQ(snapshots::load_snapshot_file("C").error(), "Snapshot is damaged: a name of 1025 bytes, longer than 1024");
}

TEST(Snapshot, OversizedContentFailsCleanly) {
  IsolatedHome home;
  // 8 MiB of zeros compress to very little, so the file itself is small and only its unpacked
  // content passes the 1 MiB limit set next.
  write_file(home.data_dir() / "snapshots" / "E.snapshot", *snapshots::compress_zstd(std::string(8 << 20, '\0')));
  snapshots::set_snapshot_memory_limit_for_testing(1 << 20);
  auto r = snapshots::load_snapshot_file("E");
  // The limit is put back before the first assertion, since a failed ASSERT leaves the test at
  // once and would carry it over to later tests.
  snapshots::set_snapshot_memory_limit_for_testing(0);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("too large"), std::string::npos);
}

TEST(Snapshot, InterruptedSaveLeavesTheOldSnapshot) {
  IsolatedHome home;
  ASSERT_TRUE(snapshots::save_snapshot_file("C", sample()).ok());
  const std::string before = read_file(home.data_dir() / "snapshots" / "C.snapshot");
  // A child that dies in the middle of its save (killed right after it starts).
  ScanResult big = sample();
  for (int i = 0; i < 200000; ++i)
    big.root.children.emplace_back(make_file_entry("C:/f" + std::to_string(i), "f" + std::to_string(i), 1));
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGALRM ends the child after a second by its default action. The endless loop keeps it
    // saving until then, so the end can fall at any point of a save, also after some that
    // completed.
    alarm(1);
    for (;;) (void)snapshots::save_snapshot_file("C", big);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto loaded = snapshots::load_snapshot_file("C");
  // Either the old scan or the big one may be in place by now, so this asks only that a whole
  // snapshot loads.
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
}

TEST(Snapshot, ALaterSaveRemovesWhatKilledSavesOfItsDriveLeft) {
  IsolatedHome home;
  const auto folder = home.data_dir() / "snapshots";
  ScanResult big = sample();
  // The scan must take more than 4 KiB once compressed; otherwise the child would finish its save,
  // exit with 0 and fail the signal check below.
  for (int i = 0; i < 20000; ++i)
    big.root.children.emplace_back(make_file_entry("C:/f" + std::to_string(i * 7919), "f", 1));
  const pid_t pid = fork();
  if (pid == 0) {
    // A write past the limit raises SIGXFSZ, which kills the process by default, so the child gets
    // no chance to remove its temporary file.
    rlimit limit{4096, 4096};  // killed once the file passes 4 KiB
    setrlimit(RLIMIT_FSIZE, &limit);
    (void)snapshots::save_snapshot_file("C", big);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  write_file(folder / "D.snapshot.tmp-0123456789abcdef", "another drive's");
  auto names = [&] {
    std::set<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  // Only the killed save's file and the one planted for D: the child never got as far as giving
  // C.snapshot its name. The set is sorted, so C's file comes first and begin() finds it.
  ASSERT_EQ(names().size(), 2u);
  EXPECT_EQ(names().begin()->rfind("C.snapshot.tmp-", 0), 0u);
  // Only once it is older than another save's new file can be unlocked.
  const auto killed = folder / *names().begin();
  // The leftover is fresh here, so this save must spare it: by its age it could belong to a save
  // still running.
  ASSERT_TRUE(snapshots::save_snapshot_file("C", sample()).ok());
  EXPECT_TRUE(std::filesystem::exists(killed));
  // Setting the time back two minutes stands in for waiting, and makes the file old enough for the
  // next save to delete.
  std::filesystem::last_write_time(killed, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  ASSERT_TRUE(snapshots::save_snapshot_file("C", sample()).ok());
  // D's leftover stays, whatever C's saves do: a save cleans up only for its own drive.
  EXPECT_EQ(names(), (std::set<std::string>{"C.meta.json", "C.snapshot", "D.snapshot.tmp-0123456789abcdef"}));
}

TEST(Snapshot, EightElementScanGetsSizesOnDiskFilled) {
  IsolatedHome home;
  ScanResult old = sample();
  old.size_on_disk_measured = false;
  std::string bytes;
  MsgpackEncoder encoder(bytes);
  ASSERT_TRUE(write_scan_result_msgpack(old, encoder).ok());
  // Positional form ends with the flag (false = 0xc2): drop it and fix the header.
  ASSERT_EQ(static_cast<unsigned char>(bytes[0]), 0x99);
  ASSERT_EQ(static_cast<unsigned char>(bytes.back()), 0xc2);
  bytes[0] = static_cast<char>(0x98);
  bytes.pop_back();
  write_file(home.data_dir() / "snapshots" / "F.snapshot", *snapshots::compress_zstd(bytes));
  auto loaded = snapshots::load_snapshot_file("F");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const ScanResult& r = **loaded;
  EXPECT_FALSE(r.size_on_disk_measured);
  // The stream still carries the 4096 that sample() sets as allocated size. Without the flag the
  // loader replaces it by the plain size, so 100 is expected at each place below.
  EXPECT_EQ(r.root.allocated_size, r.root.total_size);
  EXPECT_EQ(r.root.children[0].folder().allocated_size, 100u);
  EXPECT_EQ(r.root.children[0].folder().children[0].file().allocated_size, 100u);
  EXPECT_EQ(r.largest_files[0].allocated_size, 100u);
  EXPECT_EQ(r.category_totals[0].allocated_size, 100u);
}

namespace {
// Nested folders of files with every kind of field: enough records that the
// stream passes through many windows and compressed pieces.
ScanResult big_scan(int folders, int files_each) {
  // The root keeps the counts and totals of sample(); the folders added below do not raise them.
  ScanResult r = sample();
  for (int d = 0; d < folders; ++d) {
    const std::string dir = "C:/d" + std::to_string(d);
    FolderEntry f = make_folder_entry(dir, "d" + std::to_string(d));
    for (int k = 0; k < files_each; ++k) {
      // Names with k divisible by 3 get no extension: "file 0", "file 1.txt", "file 2.txt", "file
      // 3".
      const std::string name = "file " + std::to_string(k) + (k % 3 ? ".txt" : "");
      FileEntry e = make_file_entry(dir + "/" + name, name, static_cast<uint64_t>(k) * 7919);
      e.allocated_size = e.size + 4096;
      // Only one file in five gets a time, negative or 0, so entries with and without one
      // alternate in the stream.
      if (k % 5 == 0) e.set_modified(-static_cast<int64_t>(k));
      e.cloud_only = k % 7 == 0;
      f.children.emplace_back(std::move(e));
    }
    if (d % 4 == 0) f.error = "Access is denied";
    f.has_children = !f.children.empty();
    r.root.children.emplace_back(std::move(f));
  }
  return r;
}
}  // namespace

TEST(Snapshot, LargeScanRoundTripsAsOneFrame) {
  IsolatedHome home;
  // 40 folders of 2,500 files make 100,000 file records.
  const ScanResult scan = big_scan(40, 2500);
  ASSERT_TRUE(snapshots::save_snapshot_file("C", scan).ok());
  const std::string file = read_file(home.data_dir() / "snapshots" / "C.snapshot");
  // The first frame is as long as the file, so no second frame or stray bytes follow it.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(file.data(), file.size()), file.size());
  auto loaded = snapshots::load_snapshot_file("C");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Compared as a bool, because EXPECT_EQ would print both scans on a failure.
  EXPECT_TRUE(**loaded == scan);
  // The stream decompresses to what the encoder makes of the scan.
  std::string encoded;
  MsgpackEncoder encoder(encoded);
  ASSERT_TRUE(write_scan_result_msgpack(scan, encoder).ok());
  auto raw = snapshots::decompress_bounded(file, uint64_t{1} << 32);
  ASSERT_TRUE(raw.ok());
  EXPECT_TRUE(*raw == encoded);
}

namespace {
// About `entries` records in the shapes that split a save into pieces
// differently: a flat folder far larger than a piece, a chain of nested
// folders, many small folders, big folders among small ones, a folder
// listed without its counts.
ScanResult generated_scan(uint64_t entries) {
  ScanResult r = sample();
  // Shared by all parts below and by the recursive calls; each stops adding once it reaches
  // `entries`.
  uint64_t made = 0;
  // A std::function, because the lambda has to call itself by name.
  std::function<FolderEntry(const std::string&, std::string_view, int, uint64_t)> folder =
      [&](const std::string& path, std::string_view name, int depth, uint64_t budget) {
        FolderEntry f = make_folder_entry(path, name);
        // For example, a budget of 9,000 at depth 0 gives 4,500 files and one subfolder with the
        // other 4,500; at depth 1 that makes 900 files and two subfolders with 1,800 each.
        const uint64_t files = depth % 3 == 0 ? budget / 2 : budget / 5;
        for (uint64_t k = 0; k < files && made < entries; ++k, ++made) {
          const std::string n = "f-" + std::to_string(k) + (k % 4 ? " é.dat" : "");
          FileEntry e = make_file_entry(path + "/" + n, n, k * 104729 % 1000003);
          if (k % 6 == 0) e.set_accessed(static_cast<int64_t>(k) << 20);
          f.total_size += e.size;
          ++f.file_count;
          f.children.emplace_back(std::move(e));
        }
        // One to four subfolders, by depth: 1, 2, 3, 4 and then 1 again. From depth 8 on there are
        // none, which ends the recursion.
        const int subs = depth < 8 ? static_cast<int>(depth % 4 + 1) : 0;
        for (int s = 0; s < subs && made < entries; ++s) {
          const std::string n = "sub " + std::to_string(s);
          FolderEntry sub = folder(path + "/" + n, n, depth + 1, (budget - files) / static_cast<uint64_t>(subs));
          // The subfolder's totals must be added before it is moved into the children, as nothing
          // may be read from it afterwards.
          f.total_size += sub.total_size;
          f.file_count += sub.file_count;
          f.subfolder_count += 1 + sub.subfolder_count;
          f.children.emplace_back(std::move(sub));
          ++made;
        }
        f.has_children = !f.children.empty();
        if (depth == 5) f.error = "Access is denied";
        return f;
      };
  FolderEntry flat = make_folder_entry("C:/flat", "flat");
  // A quarter of all entries go into this one folder: 25,000 when 100,000 are asked for.
  for (uint64_t k = 0; k < entries / 4; ++k, ++made)
    flat.children.emplace_back(make_file_entry("C:/flat/" + std::to_string(k), std::to_string(k), k));
  flat.file_count = flat.children.size();
  flat.has_children = true;
  r.root.children.emplace_back(std::move(flat));
  FolderEntry chain = make_folder_entry("C:/chain", "chain");
  // Each round wraps the chain so far in a new folder beside one small file, so 99 rounds give 100
  // nested folders. The chain is moved in, since a copy would duplicate all inner levels each
  // time.
  for (int d = 0; d < 99; ++d) {
    FolderEntry outer = make_folder_entry("C:/chain" + std::to_string(d), "c");
    outer.children.emplace_back(std::move(chain));
    outer.children.emplace_back(make_file_entry("C:/x", "x", 1));
    outer.has_children = true;
    chain = std::move(outer);
    made += 2;
  }
  r.root.children.emplace_back(std::move(chain));
  // Fills up to `entries` with trees that start at depth 0, 1 or 2 in turn. Budgets grow from
  // 9,000 by 3,000 but are capped by what is left, and counting the top folder itself guarantees
  // that the loop ends.
  for (int t = 0; made < entries; ++t) {
    const std::string n = "top " + std::to_string(t);
    r.root.children.emplace_back(folder("C:/" + n, n, t % 3, std::min<uint64_t>(entries - made, 9000 + t * 3000)));
    ++made;
  }
  return r;
}
}  // namespace

TEST(Snapshot, TheStoredStreamIsTheSerialEncodersByteForByte) {
  IsolatedHome home;
  const ScanResult generated = generated_scan(100000);
  // Counts the folder itself and everything below it by walking the tree, so it does not depend on
  // the stored counts.
  std::function<uint64_t(const FolderEntry&)> count = [&](const FolderEntry& f) {
    uint64_t n = 1;
    for (const TreeNode& c : f.children) n += c.is_file() ? 1 : count(c.folder());
    return n;
  };
  ASSERT_GE(count(generated.root), 100000u);
  ScanResult empty;
  empty.root = make_folder_entry("C:/", "C:/");
  // Empty folders among wide ones, and a folder whose counts (here none)
  // understate what it holds.
  ScanResult mixed = big_scan(6, 300);
  // Index 2 puts the empty folder behind "docs" and "d0", between folders that have files; the
  // second one below goes after the last of them.
  mixed.root.children.insert(mixed.root.children.begin() + 2, make_folder_entry("C:/e1", "e1"));
  mixed.root.children.emplace_back(make_folder_entry("C:/e2", "e2"));
  mixed.root.children.emplace_back(generated.root.children[1]);
  const ScanResult wide = big_scan(40, 2500);
  // Runs of siblings of up to `chunk` entries go to the workers; 0 splits
  // every folder, empty ones too, and writes every file apart.
  struct Case {
    const char* name;
    const ScanResult* scan;
    std::optional<uint64_t> chunk;
  };
  const ScanResult small = sample();
  const Case cases[] = {
      {"tiny tree, whole", &small, std::nullopt},
      {"tiny tree, split everywhere", &small, 0},
      {"empty root", &empty, std::nullopt},
      {"empty root, split", &empty, 0},
      {"empty folders, split everywhere", &mixed, 0},
      {"empty folders, runs of 7", &mixed, 7},
      {"wide folders", &wide, std::nullopt},
      {"wide folders, runs of 100", &wide, 100},
      {"generated tree", &generated, std::nullopt},
      {"generated tree, runs of 300", &generated, 300},
      {"generated tree, split everywhere", &generated, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set afresh for each case before its save; an empty optional, as after the loop, sets no
    // chunk size of its own.
    snapshots::set_snapshot_chunk_entries_for_testing(c.chunk);
    ASSERT_TRUE(snapshots::save_snapshot_file("C", *c.scan).ok());
    std::string encoded;
    MsgpackEncoder encoder(encoded);
    ASSERT_TRUE(write_scan_result_msgpack(*c.scan, encoder).ok());
    auto raw =
        snapshots::decompress_bounded(read_file(home.data_dir() / "snapshots" / "C.snapshot"), uint64_t{1} << 32);
    ASSERT_TRUE(raw.ok()) << raw.error();
    // The sizes are compared first because they give a readable failure; the contents are compared
    // as a bool so that megabytes are not printed.
    ASSERT_EQ(raw->size(), encoded.size());
    EXPECT_TRUE(*raw == encoded);
  }
  snapshots::set_snapshot_chunk_entries_for_testing(std::nullopt);
}

namespace {
// Whether the file's first frame ends with a checksum of its content (a
// bit of the descriptor after the magic number).
bool has_checksum(const std::string& file) {
  // The size check must come first, as it makes reading the fifth byte valid. Bit 0x04 of that
  // byte is the checksum flag of the zstd frame format.
  return file.size() > 4 && file.compare(0, 4, "\x28\xb5\x2f\xfd") == 0 && (file[4] & 0x04) != 0;
}
}  // namespace

TEST(Snapshot, FilesOfTheFormerWriterStillLoad) {
  // That writer encoded the whole scan into memory and compressed it in one
  // call, so its frame records its size; it wrote no checksum.
  IsolatedHome home;
  for (const ScanResult& scan : {sample(), big_scan(12, 1500)}) {
    std::string encoded;
    MsgpackEncoder encoder(encoded);
    ASSERT_TRUE(write_scan_result_msgpack(scan, encoder).ok());
    // ZSTD_compressBound gives the worst-case size, so the output fits; the string is then cut to
    // the length really written.
    std::string file(ZSTD_compressBound(encoded.size()), '\0');
    file.resize(ZSTD_compress(file.data(), file.size(), encoded.data(), encoded.size(), 3));
    // The one-call compressor knows the full size and records it in the header. This and the next
    // check make sure that the file really has the older shape.
    ASSERT_EQ(ZSTD_getFrameContentSize(file.data(), file.size()), encoded.size());
    ASSERT_FALSE(has_checksum(file));
    write_file(home.data_dir() / "snapshots" / "C.snapshot", file);
    auto loaded = snapshots::load_snapshot_file("C");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_TRUE(**loaded == scan);
  }
}

// The fault as found: 4 of 20 single-byte changes inside a saved snapshot
// loaded silently as another tree. Its frame ends with the content's
// checksum: a changed byte anywhere after the frame's header is refused.
TEST(Snapshot, AChangedByteInASavedSnapshotIsRefused) {
  IsolatedHome home;
  const auto path = home.data_dir() / "snapshots" / "C.snapshot";
  ASSERT_TRUE(snapshots::save_snapshot_file("C", big_scan(3, 40)).ok());
  const std::string saved = read_file(path);
  ASSERT_TRUE(has_checksum(saved));
  ASSERT_EQ(ZSTD_findFrameCompressedSize(saved.data(), saved.size()), saved.size());
  constexpr size_t kHeader = 6;  // magic, descriptor, window: the size is not recorded
  ASSERT_GT(saved.size(), 64u);
  const std::string damaged = "Snapshot is damaged: its content does not match its checksum";
  for (size_t step = 0; step <= 20; ++step) {
    // Spreads 21 positions evenly from the first byte after the header to the last of the file.
    // With 1,006 bytes, step 0 gives 6, step 1 gives 6 + 999 / 20 = 55, and step 20 gives 1005.
    const size_t at = kHeader + (saved.size() - 1 - kHeader) * step / 20;
    SCOPED_TRACE(at);
    std::string changed = saved;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    write_file(path, changed);
    auto loaded = snapshots::load_snapshot_file("C");
    ASSERT_FALSE(loaded.ok());
    // The last four bytes are the checksum itself: the content still unpacks whole, so only the
    // mismatch can be reported. A change further forward may break the compressed data first, with
    // another error, so there any refusal will do.
    if (at >= saved.size() - 4) {
      EXPECT_EQ(loaded.error(), damaged);
    }
  }
}

TEST(Snapshot, SaveKilledMidWriteLeavesTheOldSnapshotWhole) {
  IsolatedHome home;
  const ScanResult old = sample();
  ASSERT_TRUE(snapshots::save_snapshot_file("C", old).ok());
  const std::string before = read_file(home.data_dir() / "snapshots" / "C.snapshot");
  const std::string meta_before = read_file(home.data_dir() / "snapshots" / "C.meta.json");
  const ScanResult big = big_scan(40, 2500);
  const pid_t pid = fork();
  if (pid == 0) {
    // Killed once the first compressed piece is in the new file.
    static snapshots::SnapshotWriteHook kill_self = [](uint64_t) { ::raise(SIGKILL); };
    // The hook is passed by address, so it is static and lives as long as the child does. SIGKILL
    // cannot be caught, so no clean-up runs, and the parent's own hook setting is untouched.
    snapshots::set_snapshot_write_hook_for_testing(&kill_self);
    (void)snapshots::save_snapshot_file("C", big);
    // Reached only if the hook never ran; the signal check in the parent then fails.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The new file stands beside the old one, written part-way, never renamed.
  bool partial = false;
  for (auto& e : std::filesystem::directory_iterator(home.data_dir() / "snapshots"))
    if (e.path().filename().string().rfind("C.snapshot.tmp-", 0) == 0) partial = e.file_size() > 0;
  EXPECT_TRUE(partial);
  // Both files must be the old ones: a meta file of the new scan beside the old snapshot would
  // describe the wrong tree.
  EXPECT_EQ(read_file(home.data_dir() / "snapshots" / "C.snapshot"), before);
  EXPECT_EQ(read_file(home.data_dir() / "snapshots" / "C.meta.json"), meta_before);
  auto loaded = snapshots::load_snapshot_file("C");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(**loaded == old);
}

TEST(SnapshotMeta, ParsingRules) {
  // An object may list its keys in any order and hold unknown ones, but needs each of the five
  // exactly once; an array needs exactly five elements. Numbers must be whole and in range:
  // savedAt is signed and may be -1 but not 2^63, while driveTotal may not be negative. Whitespace
  // around the value is fine, other text after it is not.
  const std::pair<const char*, bool> cases[] = {
      {R"({"savedAt":-1,"driveTotal":1,"driveUsed":2,"fileCount":3,"folderCount":4})", true},
      {" \r\n{\"folderCount\":4,\"x\":{\"y\":[1]},\"savedAt\":5,\"driveTotal\":1,\"driveUsed\":2,\"fileCount\":3}\t",
       true},
      {R"([1,2,3,4,5])", true},
      {R"([1,2,3,4])", false},
      {R"([1,2,3,4,5,6])", false},
      {R"({"savedAt":1,"driveTotal":1,"driveUsed":2,"fileCount":3})", false},
      {R"({"savedAt":1,"savedAt":1,"driveTotal":1,"driveUsed":2,"fileCount":3,"folderCount":4})", false},
      {R"({"savedAt":1,"driveTotal":-1,"driveUsed":2,"fileCount":3,"folderCount":4})", false},
      {R"({"savedAt":1.5,"driveTotal":1,"driveUsed":2,"fileCount":3,"folderCount":4})", false},
      {R"({"savedAt":9223372036854775808,"driveTotal":1,"driveUsed":2,"fileCount":3,"folderCount":4})", false},
      {R"({"savedAt":1,"driveTotal":"1","driveUsed":2,"fileCount":3,"folderCount":4})", false},
      {R"({"savedAt":1,"driveTotal":1,"driveUsed":2,"fileCount":3,"folderCount":4} x)", false},
      {R"(5)", false},
  };
  for (const auto& [json, ok] : cases) EXPECT_EQ(snapshots::parse_snapshot_meta(json).has_value(), ok) << json;
  auto m = snapshots::parse_snapshot_meta(
      R"({"savedAt":-1,"driveTotal":18446744073709551615,"driveUsed":2,"fileCount":3,"folderCount":4})");
  // The sizes are read as unsigned 64-bit numbers: the largest of them must come back exact,
  // without passing through a signed or floating type.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->saved_at, -1);
  EXPECT_EQ(m->drive_total, 18446744073709551615u);
}

TEST(SnapshotCache, LoadAndResaveThroughTheCache) {
  IsolatedHome home;
  ScannerState state;
  // The key is given in lower case, and below with a colon, and still means drive C. Nothing is on
  // disk or in the cache yet, so the load and the save each fail with their own message.
  EXPECT_EQ(load_snapshot_blocking(state, "c").error(), "No saved snapshot for drive C:");
  EXPECT_EQ(save_snapshot_blocking(state, "c").error(), "No scan cached for drive C:");
  ASSERT_TRUE(snapshots::save_snapshot_file("C", sample()).ok());
  auto summary = load_snapshot_blocking(state, "c:");
  ASSERT_TRUE(summary.ok());
  // The caller gets a summary in which the folder's children are marked as not loaded.
  EXPECT_FALSE(summary->root.children[0].folder().children_loaded);
  EXPECT_TRUE(get_cached_scan(state, "C"));
  // This works only because the load above put the scan into the cache, which is where the save
  // takes it from.
  EXPECT_TRUE(save_snapshot_blocking(state, "C").ok());
  EXPECT_TRUE(get_snapshot_info("C"));
  EXPECT_FALSE(get_snapshot_info("CC"));
  // With the cache lock poisoned a load still answers but caches nothing.
  ScannerState poisoned;
  poisoned.scan_cache.poison();
  EXPECT_TRUE(load_snapshot_blocking(poisoned, "C").ok());
  // Unlike the load, a save cannot do without the cache, so here the poisoned lock is an error.
  EXPECT_EQ(save_snapshot_blocking(poisoned, "C").error(), "cache lock poisoned");
}
