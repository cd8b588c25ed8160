// What the stored-record readers refuse, with which error; the nesting
// budget; declared lengths that the input does not back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "records/msgpack.hpp"
#include "records/msgpack_support.hpp"
#include "scanner/filters.hpp"

// The largest single allocation while tracking is on.
namespace {
// Turned on only around the reads being measured. Being constant-initialized, it is ready even
// when another static object allocates before main.
std::atomic<bool> g_tracking{false};
// Holds a maximum, not a sum: many small allocations leave it low, while one reservation made from
// a declared length raises it.
std::atomic<size_t> g_largest{0};
}  // namespace

// Replaces the allocation function of the whole test program, not just of this file. The default
// array form calls this one, so array allocations are measured too.
void* operator new(std::size_t n) {
  // The plain check comes first so that allocations outside a measured read cost almost nothing
  // more.
  if (g_tracking.load(std::memory_order_relaxed)) {
    size_t cur = g_largest.load();
    // A failed exchange reloads cur with the stored value. The loop therefore ends once n is
    // stored or another thread has stored something at least as large.
    while (n > cur && !g_largest.compare_exchange_weak(cur, n)) {
    }
  }
  // malloc may return null for 0 bytes, but operator new must give a real pointer for them, hence
  // the 1.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Every form that pairs with the replaced ones, so that no allocation made
// here is freed by the sanitizer's own operators (or the other way round).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // Goes through the throwing form, so these allocations are measured as well, and turns its
  // exception into the null that nothrow callers expect.
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
// g++ sees the replacement's free() inlined after its operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// free needs no size, so the one passed in is dropped.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Called by the language when a constructor throws during a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace quillvane::records;
using quillvane::scanner::make_file_entry;
using quillvane::test::encode;
using quillvane::test::folder_node;
using quillvane::test::hex;
using quillvane::test::Pk;
using quillvane::test::snapshot_with;
using quillvane::test::to_hex;
using K = MsgpackErrorKind;
using quillvane::Result;

namespace {

// Names the read function a case goes through, so that the tables below can hold it as plain data.
enum class Reader { Scan, File, Folder, Node, ScanErr, Total, Category, Saved };

// What a read came to, without the record itself, so that readers of different types can share one
// table. By default it is a failure without a kind, which no expected refusal matches.
struct Outcome {
  bool ok = false;
  K kind = K::None;
  std::string text;
};

// The result carries only the text of the error; its kind is asked of the decoder. This therefore
// has to run after the read and before the decoder is used for anything else.
template <class T>
Outcome outcome(MsgpackDecoder& d, const Result<T>& r) {
  if (r) return {true, K::None, ""};
  return {false, d.error_kind(), r.error()};
}

Outcome run_on(Reader reader, MsgpackDecoder& d) {
  // Each result is a temporary that lives until outcome returns, and the read is finished before
  // outcome looks at the decoder.
  switch (reader) {
    case Reader::Scan:
      return outcome(d, read_scan_result_msgpack(d));
    case Reader::File:
      return outcome(d, read_file_entry_msgpack(d));
    case Reader::Folder:
      return outcome(d, read_folder_entry_msgpack(d));
    case Reader::Node:
      return outcome(d, read_tree_node_msgpack(d));
    case Reader::ScanErr:
      return outcome(d, read_scan_error_msgpack(d));
    case Reader::Total:
      return outcome(d, read_category_total_msgpack(d));
    case Reader::Category:
      return outcome(d, read_file_category_msgpack(d));
    case Reader::Saved:
      return outcome(d, read_saved_duplicates_msgpack(d));
  }
  // Reached only with a value outside the enumerators.
  return {};
}

// From one buffer, and the same read a few bytes at a time from a source:
// both refuse alike.
Outcome run(Reader reader, std::string_view bytes) {
  // The reference read, with the whole input at hand and the decoder's default limits.
  MsgpackDecoder d(bytes);
  const Outcome whole = run_on(reader, d);
  // Sizes of 3 and 5 are smaller than many of the texts in the cases, so headers and values fall
  // across the borders of reads.
  quillvane::test::PieceSource source(bytes, 3);
  MsgpackDecoder streamed(source, kMsgpackNestingBudget, 5);
  const Outcome piecewise = run_on(reader, streamed);
  // Differences between the two reads are reported here, once for every caller. The callers then
  // compare only the buffered outcome with what they expect.
  EXPECT_EQ(piecewise.ok, whole.ok);
  EXPECT_EQ(piecewise.kind, whole.kind);
  EXPECT_EQ(piecewise.text, whole.text);
  return whole;
}

// The 13 elements of a valid file, one entry each; `with` replaces some.
std::string file_array(size_t n, std::vector<std::pair<size_t, std::string>> with = {}) {
  // The cases replace elements by position: 0 name, 1 path, 2 size, 3 extension, 4 category, 5 to
  // 7 the modified, accessed and created times, 8 to 10 the hidden, system and readonly flags, 11
  // allocatedSize, 12 cloudOnly.
  std::vector<std::string> el = {Pk().str("a"), Pk().str("C:/a"), Pk().u(1),    Pk().nil(),    Pk().str("other"),
                                 Pk().nil(),    Pk().nil(),       Pk().nil(),   Pk().b(false), Pk().b(false),
                                 Pk().b(false), Pk().u(0),        Pk().b(false)};
  // The position must be below 13, as it indexes the list directly.
  for (auto& [k, v] : with) el[k] = v;
  Pk p;
  p.arr(static_cast<uint32_t>(n));
  // The header and the number of elements always agree. A count of 10 drops the last three, and 14
  // adds one integer 0 behind a complete file, so the surplus element is valid in itself.
  for (size_t k = 0; k < n; ++k) p.raw(k < el.size() ? el[k] : Pk().u(0).bytes());
  return p;
}

// A keyed file from key/value byte pairs.
std::string file_map(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Entries are written in the order given and repeated keys are kept, which the duplicate-field
  // cases rely on. The header counts the repeats too.
  Pk p;
  p.map(static_cast<uint32_t>(entries.size()));
  for (auto& [k, v] : entries) p.raw(k).raw(v);
  return p;
}

// A key as its encoded bytes, which is also the form in which without() compares keys.
std::string key(std::string_view name) { return Pk().str(name); }

// The fields a keyed file cannot do without. Extension, the three times, allocatedSize and
// cloudOnly are left out here, and such a file still reads, as the nesting test shows.
std::vector<std::pair<std::string, std::string>> required_file_keys() {
  return {{key("name"), Pk().str("a")},        {key("path"), Pk().str("C:/a")},  {key("size"), Pk().u(1)},
          {key("category"), Pk().str("code")}, {key("isHidden"), Pk().b(false)}, {key("isSystem"), Pk().b(false)},
          {key("isReadonly"), Pk().b(false)}};
}

std::vector<std::pair<std::string, std::string>> without(std::vector<std::pair<std::string, std::string>> v,
                                                         std::initializer_list<std::string_view> names) {
  // Compares encoded bytes, so only keys written as text are removed; a key given by number or as
  // binary stays.
  for (std::string_view n : names) std::erase_if(v, [&](const auto& e) { return e.first == key(n); });
  return v;
}

std::vector<std::pair<std::string, std::string>> plus(std::vector<std::pair<std::string, std::string>> v, std::string k,
                                                      std::string value) {
  // Goes to the end, so a second key for the same field is met after the first one was read.
  v.emplace_back(std::move(k), std::move(value));
  return v;
}

// The tail shared by every unknown-category error. Its nine names are also why an index of 9 is
// refused with "0 <= i < 9".
const std::string kCategories =
    "expected one of `video`, `audio`, `image`, `document`, `archive`, `application`, `system`, `code`, `other`";

// The category is element 4 of a positional file.
std::string category_in_file(const std::string& category) { return file_array(13, {{4, category}}); }

// An encoded empty folder. Its length is needed later as well, to cut a snapshot right behind the
// root.
const std::string kRoot = encode(make_folder_entry("C:/", "C:/"), write_folder_entry_msgpack);

// A snapshot array of n elements (n up to 10), with element k replaced.
std::string scan_array(size_t n, size_t k = 99, std::string value = {}) {
  // Elements 0 to 4 are the root and four numbers, 5 to 7 the lists of errors, largest files and
  // category totals, 8 the sizeOnDiskMeasured flag. The tenth exists only to make an array that is
  // one too long.
  std::vector<std::string> el = {kRoot,       Pk().u(0),   Pk().u(0),   Pk().u(0),    Pk().u(0),
                                 Pk().arr(0), Pk().arr(0), Pk().arr(0), Pk().b(true), Pk().u(0)};
  // The default k of 99 lies outside the list and so means that nothing is replaced.
  if (k < el.size()) el[k] = std::move(value);
  Pk p;
  p.arr(static_cast<uint32_t>(n));
  for (size_t j = 0; j < n; ++j) p.raw(el[j]);
  return p;
}

// One row of the table: the name only labels a failure, while kind and text are both compared. Two
// refusals of the same kind can so still be told apart by their wording.
struct Refusal {
  std::string name;
  Reader reader;
  std::string bytes;
  K kind;
  std::string text;
};

}  // namespace

// Every row damages an otherwise valid record in one respect, so the error can have one cause
// only. Wording is compared exactly, which makes any change of a message show up here.
TEST(RecordsMsgpackRefusals, EachGivesItsError) {
  // Used for the inputs that are cut off. Without its last byte the file lacks only the one-byte
  // cloudOnly flag, so all the fields before it have been read when the data ends.
  const std::string good_file = file_array(13);
  // Too few elements and too many are different errors. An array of 10 gives InvalidLength with
  // the count found, "invalid length 10"; one of 14 gives LengthMismatch with the count wanted,
  // "expected 13". In the keyed form a lacking field is named instead, and with several lacking it
  // is the first in record order: without size and name, the error names `name`.
  const std::vector<Refusal> cases = {
      // FileEntry, positional.
      {"10 elements", Reader::File, file_array(10), K::InvalidLength,
       "invalid length 10, expected struct FileEntry with 13 elements"},
      {"empty array", Reader::File, file_array(0), K::InvalidLength,
       "invalid length 0, expected struct FileEntry with 13 elements"},
      {"14 elements", Reader::File, file_array(14), K::LengthMismatch, "array had incorrect length, expected 13"},
      {"extension left out", Reader::File,
       Pk().arr(12).str("a").str("C:/a").u(1).str("other").nil().nil().nil().b(false).b(false).b(false).u(0).b(false),
       K::Type, "invalid type: nil, expected enum FileCategory"},
      {"size nil", Reader::File, file_array(13, {{2, Pk().nil()}}), K::Type, "invalid type: nil, expected u64"},
      {"size float", Reader::File, file_array(13, {{2, Pk().f64(1.5)}}), K::Type,
       "invalid type: floating point `1.5`, expected u64"},
      {"allocatedSize nil", Reader::File, file_array(13, {{11, Pk().nil()}}), K::Type,
       "invalid type: nil, expected u64"},
      {"allocatedSize -1", Reader::File, file_array(13, {{11, Pk().i(-1)}}), K::OutOfRange,
       "invalid value: integer `-1`, expected u64"},
      {"modified 2^63", Reader::File, file_array(13, {{5, Pk().fix_u64(9223372036854775808ull)}}), K::OutOfRange,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"modified true", Reader::File, file_array(13, {{5, Pk().b(true)}}), K::Type,
       "invalid type: boolean `true`, expected i64"},
      {"isHidden 1", Reader::File, file_array(13, {{8, Pk().u(1)}}), K::Type,
       "invalid type: integer `1`, expected a boolean"},
      {"cloudOnly nil", Reader::File, file_array(13, {{12, Pk().nil()}}), K::Type,
       "invalid type: nil, expected a boolean"},
      {"name a number", Reader::File, file_array(13, {{0, Pk().u(1)}}), K::Type,
       "invalid type: integer `1`, expected a string"},
      {"name not UTF-8", Reader::File, file_array(13, {{0, Pk().str("\x80")}}), K::Text,
       "invalid UTF-8 text in string \"\xEF\xBF\xBD\""},
      {"name binary not UTF-8", Reader::File, file_array(13, {{0, Pk().bin("\xc3")}}), K::Text,
       "invalid UTF-8 text in byte array"},
      {"cut off", Reader::File, good_file.substr(0, good_file.size() - 1), K::EndOfData, "unexpected end of data"},
      {"cut inside a string", Reader::File, good_file.substr(0, 4), K::EndOfData, "unexpected end of data"},
      {"reserved marker", Reader::File, file_array(13, {{2, hex("c1")}}), K::ReservedMarker,
       "reserved marker 0xc1 where a value was expected"},
      // FileEntry, categories.
      {"category Video", Reader::File, category_in_file(Pk().str("Video")), K::UnknownName,
       "unknown variant `Video`, " + kCategories},
      {"category 9", Reader::File, category_in_file(Pk().u(9)), K::OutOfRange,
       "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {"category signed 3", Reader::File, category_in_file(Pk().fix_i8(3)), K::Type,
       "invalid type: integer `3`, expected enum FileCategory"},
      {"category nil", Reader::File, category_in_file(Pk().nil()), K::Type,
       "invalid type: nil, expected enum FileCategory"},
      {"category code: true", Reader::File, category_in_file(Pk().map(1).str("code").b(true)), K::Type,
       "invalid type: boolean `true`, expected nil"},
      {"category empty map", Reader::File, category_in_file(Pk().map(0)), K::LengthMismatch,
       "map had incorrect length 0, expected 1"},
      {"category map of 2", Reader::File, category_in_file(Pk().map(2).str("video").nil().str("audio").nil()),
       K::LengthMismatch, "map had incorrect length 2, expected 1"},
      {"category map key nil", Reader::File, category_in_file(Pk().map(1).nil().nil()), K::Type,
       "invalid type: nil, expected variant identifier"},
      {"category map key 9", Reader::File, category_in_file(Pk().map(1).u(9).nil()), K::OutOfRange,
       "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      // FileEntry, keyed.
      {"map without size", Reader::File, file_map(without(required_file_keys(), {"size"})), K::MissingField,
       "missing field `size`"},
      {"map without size and name", Reader::File, file_map(without(required_file_keys(), {"size", "name"})),
       K::MissingField, "missing field `name`"},
      {"map with Size", Reader::File, file_map(plus(without(required_file_keys(), {"size"}), key("Size"), Pk().u(1))),
       K::MissingField, "missing field `size`"},
      {"size twice", Reader::File, file_map(plus(required_file_keys(), key("size"), Pk().u(2))), K::DuplicateField,
       "duplicate field `size`"},
      {"size and key 2", Reader::File, file_map(plus(required_file_keys(), Pk().u(2), Pk().u(2))), K::DuplicateField,
       "duplicate field `size`"},
      {"extension twice", Reader::File,
       file_map(plus(plus(required_file_keys(), key("extension"), Pk().nil()), Pk().bin("extension"), Pk().nil())),
       K::DuplicateField, "duplicate field `extension`"},
      {"key nil", Reader::File, file_map(plus(required_file_keys(), Pk().nil(), Pk().u(0))), K::Type,
       "invalid type: nil, expected field identifier"},
      {"key float", Reader::File, file_map(plus(required_file_keys(), Pk().f64(1.5), Pk().u(0))), K::Type,
       "invalid type: floating point `1.5`, expected field identifier"},
      {"key signed 2", Reader::File, file_map(plus(required_file_keys(), Pk().fix_i8(2), Pk().u(0))), K::Type,
       "invalid type: integer `2`, expected field identifier"},
      {"key array", Reader::File, file_map(plus(required_file_keys(), Pk().arr(0), Pk().u(0))), K::Type,
       "invalid type: sequence, expected field identifier"},
      {"unknown key holding 0xc1", Reader::File,
       file_map(plus(required_file_keys(), key("x"), Pk().arr(1).raw(hex("c1")))), K::ReservedMarker,
       "reserved marker 0xc1 where a value was expected"},
      // FileEntry, other values where the record stands.
      {"a string", Reader::File, Pk().str("x"), K::Type, "invalid type: string \"x\", expected struct FileEntry"},
      {"nil", Reader::File, Pk().nil(), K::Type, "invalid type: nil, expected struct FileEntry"},
      {"extension value", Reader::File, Pk().ext(1, "ab"), K::Type,
       "invalid type: extension value, expected struct FileEntry"},
      {"binary value", Reader::File, Pk().bin("abc"), K::Type, "invalid type: integer `97`, expected a string"},
      {"empty binary value", Reader::File, Pk().bin(""), K::InvalidLength,
       "invalid length 0, expected struct FileEntry with 13 elements"},
      // FolderEntry.
      {"folder of 10", Reader::Folder,
       Pk().arr(10).str("d").str("C:/d").u(0).u(0).u(0).arr(0).b(false).b(true).nil().nil(), K::InvalidLength,
       "invalid length 10, expected struct FolderEntry with 13 elements"},
      {"children non-empty binary", Reader::Folder,
       Pk().arr(11).str("d").str("C:/d").u(0).u(0).u(0).bin("\x01").b(false).b(true).nil().nil().nil(), K::Type,
       "invalid type: integer `1`, expected internally tagged enum TreeNode"},
      {"children nil", Reader::Folder,
       Pk().arr(11).str("d").str("C:/d").u(0).u(0).u(0).nil().b(false).b(true).nil().nil().nil(), K::Type,
       "invalid type: nil, expected a sequence"},
      {"child nil", Reader::Folder,
       Pk().arr(11).str("d").str("C:/d").u(0).u(0).u(0).arr(1).nil().b(false).b(true).nil().nil().nil(), K::Type,
       "invalid type: nil, expected internally tagged enum TreeNode"},
      {"folder map without children", Reader::Folder,
       Pk().map(7)
           .str("name")
           .str("d")
           .str("path")
           .str("C:/d")
           .str("totalSize")
           .u(0)
           .str("fileCount")
           .u(0)
           .str("subfolderCount")
           .u(0)
           .str("hasChildren")
           .b(false)
           .str("childrenLoaded")
           .b(true),
       K::MissingField, "missing field `children`"},
      // ScanResult.
      {"scan of 7", Reader::Scan, scan_array(7), K::InvalidLength,
       "invalid length 7, expected struct ScanResult with 9 elements"},
      {"scan of 10", Reader::Scan, scan_array(10), K::LengthMismatch, "array had incorrect length, expected 9"},
      {"sizeOnDiskMeasured nil", Reader::Scan, scan_array(9, 8, Pk().nil()), K::Type,
       "invalid type: nil, expected a boolean"},
      {"errors a map", Reader::Scan, scan_array(9, 5, Pk().map(0)), K::Type, "invalid type: map, expected a sequence"},
      {"errors non-empty binary", Reader::Scan, scan_array(9, 5, Pk().bin("\x01")), K::Type,
       "invalid type: integer `1`, expected struct ScanError"},
      {"largest file nil", Reader::Scan, scan_array(9, 6, Pk().arr(2).raw(file_array(13)).nil()), K::Type,
       "invalid type: nil, expected struct FileEntry"},
      {"driveTotal twice", Reader::Scan, Pk().map(2).u(1).u(5).str("driveTotal").u(6), K::DuplicateField,
       "duplicate field `driveTotal`"},
      {"map without root", Reader::Scan, Pk().map(1).str("sizeOnDiskMeasured").b(true), K::MissingField,
       "missing field `root`"},
      {"scan a string", Reader::Scan, Pk().str("x"), K::Type, "invalid type: string \"x\", expected struct ScanResult"},
      {"scan empty binary", Reader::Scan, Pk().bin(""), K::InvalidLength,
       "invalid length 0, expected struct ScanResult with 9 elements"},
      {"scan binary", Reader::Scan, Pk().bin("\x05"), K::Type,
       "invalid type: integer `5`, expected struct FolderEntry"},
      // ScanError and CategoryTotal.
      {"error of 1", Reader::ScanErr, Pk().arr(1).str("p"), K::InvalidLength,
       "invalid length 1, expected struct ScanError with 2 elements"},
      {"error of 0", Reader::ScanErr, Pk().arr(0), K::InvalidLength,
       "invalid length 0, expected struct ScanError with 2 elements"},
      {"error of 3", Reader::ScanErr, Pk().arr(3).str("p").str("m").str("x"), K::LengthMismatch,
       "array had incorrect length, expected 2"},
      {"error path twice", Reader::ScanErr, Pk().map(3).str("path").str("p").str("message").str("m").u(0).str("q"),
       K::DuplicateField, "duplicate field `path`"},
      {"error without message", Reader::ScanErr, Pk().map(1).str("path").str("p"), K::MissingField,
       "missing field `message`"},
      {"total of 2", Reader::Total, Pk().arr(2).str("code").u(1), K::InvalidLength,
       "invalid length 2, expected struct CategoryTotal with 4 elements"},
      {"total of 5", Reader::Total, Pk().arr(5).str("code").u(1).u(1).u(1).u(1), K::LengthMismatch,
       "array had incorrect length, expected 4"},
      {"total without fileCount", Reader::Total, Pk().map(2).str("category").u(1).str("totalSize").u(1),
       K::MissingField, "missing field `fileCount`"},
      {"category an array", Reader::Category, Pk().arr(0), K::Type,
       "invalid type: sequence, expected enum FileCategory"},
      // Saved duplicate reports.
      {"report of 3", Reader::Saved, hex("92 00 93 90 00 00"), K::InvalidLength,
       "invalid length 3, expected struct DuplicateReport with 4 elements"},
      {"group of 4", Reader::Saved, hex("92 00 94 91 94 00 00 90 00 00 00 c2"), K::LengthMismatch,
       "array had incorrect length, expected 3"},
      {"report of 5", Reader::Saved, hex("92 00 95 90 00 00 c2 00"), K::LengthMismatch,
       "array had incorrect length, expected 4"},
      {"saved of 4", Reader::Saved, hex("94 00 94 90 00 00 c2 c2 00"), K::LengthMismatch,
       "array had incorrect length, expected 3"},
      {"group without wasted", Reader::Saved,
       Pk().arr(2).u(0).arr(4).arr(1).map(2).str("size").u(1).str("files").arr(0).u(0).u(0).b(false), K::MissingField,
       "missing field `wasted`"},
      {"group size twice", Reader::Saved,
       Pk().arr(2).u(0).arr(4).arr(1).map(2).str("size").u(1).str("size").u(1).u(0).u(0).b(false), K::DuplicateField,
       "duplicate field `size`"},
      {"group key signed", Reader::Saved, Pk().arr(2).u(0).arr(4).arr(1).map(1).fix_i8(0).u(1).u(0).u(0).b(false),
       K::Type, "invalid type: integer `0`, expected field identifier"},
      {"minSize -1", Reader::Saved, hex("92 ff 94 90 00 00 c2"), K::OutOfRange,
       "invalid value: integer `-1`, expected u64"},
      {"truncated nil", Reader::Saved, hex("92 00 94 90 00 00 c0"), K::Type, "invalid type: nil, expected a boolean"},
      {"saved nil", Reader::Saved, hex("c0"), K::Type, "invalid type: nil, expected struct SavedDuplicates"},
      {"report true", Reader::Saved, hex("92 00 c3"), K::Type,
       "invalid type: boolean `true`, expected struct DuplicateReport"},
      {"saved binary of 1", Reader::Saved, Pk().bin("\x05"), K::InvalidLength,
       "invalid length 1, expected struct SavedDuplicates with 3 elements"},
      {"group binary", Reader::Saved, Pk().arr(2).u(0).arr(4).arr(1).bin("\x01\x02\x03").u(0).u(0).b(false), K::Type,
       "invalid type: integer `3`, expected a sequence"},
      {"saved cut off", Reader::Saved, hex("93 ce 00 10 00 00 94 90 00 00 c2"), K::EndOfData, "unexpected end of data"},
      {"includeSystem 0xc1", Reader::Saved, hex("93 00 94 90 00 00 c2 c1"), K::ReservedMarker,
       "reserved marker 0xc1 where a value was expected"},
  };
  // Uses EXPECT throughout, so one wrong row does not hide the results of those after it.
  for (const Refusal& c : cases) {
    const Outcome o = run(c.reader, c.bytes);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.kind, c.kind) << c.name << ": " << o.text;
    // Prints the input in hex too, since most rows hold bytes that cannot be shown as text.
    EXPECT_EQ(o.text, c.text) << c.name << " (" << to_hex(c.bytes) << ")";
  }
}

// Tree-node refusals, each read straight below the root, from the buffered
// subtree of a folder, and by the node reader alone.
TEST(RecordsMsgpackRefusals, TreeNodes) {
  // An array header for n elements and the tag "file" as the first of them. The tag counts, so a
  // complete file node is node(14), and node(1) leaves no fields at all, reported as length 0.
  auto node = [](uint32_t n) { return Pk().arr(n).str("file").bytes(); };
  // Puts the 13 file fields behind a head made by node(). It does not adjust the head's count: the
  // row with node(15) adds its last element by hand, which makes 14 fields after the tag.
  auto fields = [](const std::string& head, std::vector<std::pair<size_t, std::string>> with = {}) {
    Pk p;
    p.raw(head);
    std::vector<std::string> el = {Pk().str("a"), Pk().str("C:/a"), Pk().u(1),    Pk().nil(),    Pk().str("other"),
                                   Pk().nil(),    Pk().nil(),       Pk().nil(),   Pk().b(false), Pk().b(false),
                                   Pk().b(false), Pk().u(0),        Pk().b(false)};
    for (auto& [k, v] : with) el[k] = v;
    for (const auto& e : el) p.raw(e);
    return p.bytes();
  };
  // The map form, with kind first, then the required fields, then the extra entries. A field
  // passed as an extra is thus the second of its name, unless with_size is false and size is left
  // out.
  auto keyed = [](std::vector<std::pair<std::string, std::string>> extra, bool with_size = true) {
    std::vector<std::pair<std::string, std::string>> e = {{key("kind"), Pk().str("file")}};
    // Dropping size here, rather than in the caller, keeps kind at the front in both variants.
    for (auto& kv : required_file_keys())
      if (with_size || kv.first != key("size")) e.push_back(kv);
    for (auto& kv : extra) e.push_back(kv);
    return file_map(e);
  };
  struct Case {
    std::string name;
    std::string bytes;
    K kind;
    std::string text;
  };
  // Some wording differs from that of the plain file reader. Invalid UTF-8 in a node's name is
  // reported as "in byte array" whether it was sent as text or as binary, whereas the file reader
  // words the two differently. Tag errors quote the tag as it was sent, including an empty one.
  const std::vector<Case> cases = {
      {"map without kind", file_map(required_file_keys()), K::MissingField, "missing field `kind`"},
      {"two kinds", keyed({{key("kind"), Pk().str("file")}}), K::DuplicateField, "duplicate field `kind`"},
      {"kind twice, once binary", keyed({{Pk().bin("kind"), Pk().str("folder")}}), K::DuplicateField,
       "duplicate field `kind`"},
      {"empty array", Pk().arr(0), K::MissingField, "missing field `kind`"},
      {"only the tag", node(1), K::InvalidLength, "invalid length 0, expected struct FileEntry with 13 elements"},
      {"tag File", Pk().arr(1).str("File"), K::UnknownName, "unknown variant `File`, expected `file` or `folder`"},
      {"tag empty", Pk().arr(1).str(""), K::UnknownName, "unknown variant ``, expected `file` or `folder`"},
      {"tag files", Pk().arr(1).bin("files"), K::UnknownName, "unknown variant `files`, expected `file` or `folder`"},
      {"tag 2", Pk().arr(1).u(2), K::OutOfRange, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"tag -1", Pk().arr(1).i(-1), K::Type, "invalid type: integer `-1`, expected variant identifier"},
      {"tag nil", Pk().arr(1).nil(), K::Type, "invalid type: nil, expected variant identifier"},
      {"map tag Folder", file_map({{key("kind"), Pk().str("Folder")}}), K::UnknownName,
       "unknown variant `Folder`, expected `file` or `folder`"},
      {"14 fields after the tag", fields(node(15)) + Pk().u(0).bytes(), K::LengthMismatch,
       "array had incorrect length 14, expected 13"},
      {"nil", Pk().nil(), K::Type, "invalid type: nil, expected internally tagged enum TreeNode"},
      {"a number", Pk().u(7), K::Type, "invalid type: integer `7`, expected internally tagged enum TreeNode"},
      {"a text", Pk().str("file"), K::Type, "invalid type: string \"file\", expected internally tagged enum TreeNode"},
      {"map without size", keyed({}, false), K::MissingField, "missing field `size`"},
      {"size twice", keyed({{key("size"), Pk().u(1)}}), K::DuplicateField, "duplicate field `size`"},
      {"size and key 2", keyed({{Pk().u(2), Pk().u(1)}}), K::DuplicateField, "duplicate field `size`"},
      {"key signed", keyed({{Pk().fix_i8(2), Pk().u(1)}}), K::Type,
       "invalid type: integer `2`, expected field identifier"},
      {"size nil", fields(node(14), {{2, Pk().nil()}}), K::Type, "invalid type: nil, expected u64"},
      {"name binary not UTF-8", fields(node(14), {{0, Pk().bin("\xff")}}), K::Text, "invalid UTF-8 text in byte array"},
      {"name not UTF-8", fields(node(14), {{0, Pk().str("\xff")}}), K::Text, "invalid UTF-8 text in byte array"},
      {"category video: 1", fields(node(14), {{4, Pk().map(1).str("video").u(1)}}), K::Type,
       "invalid type: integer `1`, expected nil"},
      {"category empty map", fields(node(14), {{4, Pk().map(0)}}), K::LengthMismatch,
       "map had incorrect length 0, expected 1"},
      {"category map of 2", fields(node(14), {{4, Pk().map(2).str("video").nil().str("audio").nil()}}),
       K::LengthMismatch, "map had incorrect length 2, expected 1"},
      {"category Video", fields(node(14), {{4, Pk().str("Video")}}), K::UnknownName,
       "unknown variant `Video`, " + kCategories},
      {"category signed", fields(node(14), {{4, Pk().fix_i8(1)}}), K::Type,
       "invalid type: integer `1`, expected enum FileCategory"},
      // A node is read as it streams: its first failure in the order of its
      // bytes is the one reported.
      {"0xc1 after a bad field", fields(node(14), {{0, Pk().u(1)}, {12, hex("c1")}}), K::Type,
       "invalid type: integer `1`, expected a string"},
      {"a bad field after 0xc1", fields(node(14), {{0, hex("c1")}, {12, Pk().u(1)}}), K::ReservedMarker,
       "reserved marker 0xc1 where a value was expected"},
      {"folder children nil",
       Pk().arr(12).str("folder").str("d").str("C:/d").u(0).u(0).u(0).nil().b(false).b(true).nil().nil().nil(), K::Type,
       "invalid type: nil, expected a sequence"},
  };
  for (const Case& c : cases) {
    // The same node bytes in three settings: read by the node reader, as a child of the root, and
    // as a child of a folder below the root. Kind and text must be the same in all, so an error
    // cannot depend on how deep the node lies.
    const std::vector<std::pair<std::string, std::string>> places = {
        {"alone", c.bytes},
        {"below the root", snapshot_with(1, c.bytes)},
        {"buffered", snapshot_with(1, folder_node(1, c.bytes))},
    };
    for (const auto& [place, bytes] : places) {
      // Only the first setting holds a bare node; the other two are whole snapshots and need the
      // scan reader.
      const Outcome o = run(place == "alone" ? Reader::Node : Reader::Scan, bytes);
      EXPECT_FALSE(o.ok) << c.name << ", " << place;
      EXPECT_EQ(o.kind, c.kind) << c.name << ", " << place << ": " << o.text;
      EXPECT_EQ(o.text, c.text) << c.name << ", " << place;
    }
  }
  // A node's unknown tag is reported before its rest is read, at every level.
  const std::string bad_tag = Pk().arr(2).str("File").raw(hex("c1"));
  // The element behind the bad tag is the reserved marker 0xc1. Getting UnknownName rather than
  // ReservedMarker shows that the tag was judged before that element was reached.
  EXPECT_EQ(run(Reader::Node, bad_tag).kind, K::UnknownName);
  EXPECT_EQ(run(Reader::Scan, snapshot_with(1, bad_tag)).kind, K::UnknownName);
  EXPECT_EQ(run(Reader::Scan, snapshot_with(1, folder_node(1, bad_tag))).kind, K::UnknownName);
  // In the map form the rest is decoded first: there 0xc1 comes first.
  const std::string bad_map_tag = Pk().map(2).str("kind").str("File").str("x").raw(hex("c1"));
  // With kind as the first entry the unknown tag is met before the marker, so the result is the
  // same as for the array form.
  EXPECT_EQ(run(Reader::Node, bad_map_tag).kind, K::UnknownName);
  const std::string map_tag_last = Pk().map(2).str("x").raw(hex("c1")).str("kind").str("File");
  // With kind last, the reader has to get through the entry for x before it knows the tag, so the
  // marker is what it reports.
  EXPECT_EQ(run(Reader::Node, map_tag_last).kind, K::ReservedMarker);

  const std::string good = fields(node(14));
  // All but the last byte, which is the cloudOnly flag: a node that ends within its final field is
  // refused, not filled up with a default.
  const Outcome cut = run(Reader::Node, good.substr(0, good.size() - 1));
  EXPECT_EQ(cut.kind, K::EndOfData);
  EXPECT_EQ(cut.text, "unexpected end of data");

  // A bad value five levels down fails the whole snapshot.
  std::string deep = fields(node(14), {{2, Pk().b(true)}});
  // Four folders around a file whose size is a boolean. Together with the level that snapshot_with
  // adds, the file lies five levels below the root.
  for (int k = 0; k < 4; ++k) deep = folder_node(1, deep);
  const Outcome o = run(Reader::Scan, snapshot_with(1, deep));
  // The error is that of the innermost value, with nothing added by the folders it passes through
  // on its way out.
  EXPECT_EQ(o.kind, K::Type);
  EXPECT_EQ(o.text, "invalid type: boolean `true`, expected u64");
}

namespace {
// A snapshot with a file node at `depth` below the root (its own children
// have depth 1), each level a folder.
ScanResult chain(int depth) {
  ScanResult r;
  r.root = make_folder_entry("C:/", "C:/");
  // Built from the inside out: the file is the deepest node and each turn of the loop wraps a
  // folder around what there is so far.
  TreeNode n(make_file_entry("C:/f.txt", "f.txt", 1));
  // Makes depth - 1 folders. For a depth of 3 it runs with d = 2 and 1, giving root, folder,
  // folder, file; for a depth of 1 it does not run and the file is a direct child of the root.
  for (int d = depth - 1; d >= 1; --d) {
    FolderEntry f = make_folder_entry("C:/d", "d");
    f.has_children = true;
    // The node has to move into the folder before n is assigned the folder on the next line; the
    // other way round the chain built so far would be lost.
    f.children.push_back(std::move(n));
    n = TreeNode(std::move(f));
  }
  r.root.children.push_back(std::move(n));
  return r;
}

// The byte 0x91 is the header of an array with one element, so each one opens a level inside the
// last, and the nil closes the innermost. Three levels take 4 bytes. The input is well-formed at
// any depth, so only the nesting budget can refuse it.
std::string nested_arrays(int n) { return std::string(static_cast<size_t>(n), '\x91') + hex("c0"); }
}  // namespace

TEST(RecordsMsgpackRefusals, NestingBudget) {
  // Each folder level nests two containers, the node and its list of children. With the snapshot,
  // the root and the root's list that is 3 + 2 * 509, and 1 for the file: 1022. One more folder
  // makes 1024, which is refused below.
  const ScanResult ok = chain(510);
  const std::string ok_bytes = encode(ok, write_scan_result_msgpack);
  MsgpackDecoder d(ok_bytes);
  auto back = read_scan_result_msgpack(d);
  // Stops the test here on a failed read, because the next line takes the record out of the
  // result.
  ASSERT_TRUE(back) << back.error();
  // Compares the whole tree, so a chain at the limit must come back complete and not cut short.
  EXPECT_TRUE(*back == ok);

  // Goes through run, so the streaming decoder is held to the same limit as the buffered one.
  const Outcome deep = run(Reader::Scan, encode(chain(511), write_scan_result_msgpack));
  EXPECT_EQ(deep.kind, K::DepthLimit);
  EXPECT_EQ(deep.text, "depth limit exceeded");

  // The same limit in the map form of the nodes: kind last, fields by name.
  // Skipped values take budget too: a file map at the first level may hold
  // an unknown value nesting 1022 arrays, not 1023.
  auto file_with_unknown = [](int levels) {
    // Every required field comes first, so the file is complete and only the unknown value can
    // make the read fail.
    return file_map(plus(required_file_keys(), key("x"), nested_arrays(levels)));
  };
  // The file's own map is one level: 1 + 1022 = 1023 is accepted, and 1 + 1023 = 1024 is refused.
  // A value that no field takes must still be walked to find its end, which is why it costs
  // budget.
  EXPECT_TRUE(run(Reader::File, file_with_unknown(1022)).ok);
  EXPECT_EQ(run(Reader::File, file_with_unknown(1023)).kind, K::DepthLimit);
  // A nested unknown value below a tree node is buffered, and counted alike.
  auto node_with_unknown = [](int levels) {
    std::vector<std::pair<std::string, std::string>> e = {{key("kind"), Pk().str("file")}};
    for (auto& kv : required_file_keys()) e.push_back(kv);
    // The unknown key is the last entry, as in the file case, and the expected limits are the same
    // two numbers.
    e.emplace_back(key("x"), nested_arrays(levels));
    return file_map(e);
  };
  EXPECT_TRUE(run(Reader::Node, node_with_unknown(1022)).ok);
  EXPECT_EQ(run(Reader::Node, node_with_unknown(1023)).kind, K::DepthLimit);
}

TEST(RecordsMsgpackRefusals, DeclaredLengthsDoNotReserve) {
  // An array 32 header that declares 4,294,967,295 elements and brings none. A reader that
  // reserved room for them would ask for many gigabytes at once.
  const std::string huge_array = hex("dd ff ff ff ff");
  // The same count in a map 32 header, where every entry is a key and a value.
  const std::string huge_map = hex("df ff ff ff ff");
  // A zero byte is the integer 0 in MessagePack, so this is real input behind a header but fails
  // as soon as the first element is read as a record. It lets a reserve based on the bytes still
  // left grow to its cap.
  const std::string plenty(3u << 20, '\0');  // 3 MiB of elements that are not records
  // largest bounds the biggest single allocation during the read, in bytes, and not the memory
  // used in total.
  struct Case {
    std::string name;
    Reader reader;
    std::string bytes;
    K kind;
    size_t largest;
  };
  // A snapshot that ends right after the header of the root's children: five valid fields, then
  // the huge count with nothing behind it.
  const std::string nested = Pk().arr(9).arr(13).str("").str("C:/").u(0).u(0).u(0).raw(huge_array);
  // A map-form node's rest is buffered before its record is read.
  std::string many_levels = Pk().map(2).str("kind").str("file").str("x");
  // Each header is the first element of the one before it. 500 levels stay below the nesting
  // budget, so the input fails by ending and not by its depth, after 500 counts that could each
  // have led to a reserve.
  for (int k = 0; k < 500; ++k) many_levels += huge_array;
  // The prefix of kRoot.size() + 5 bytes is the array header, the root and four one-byte numbers,
  // so the huge header stands exactly where the errors belong. With no input behind the header the
  // bound is a few KiB. With input behind it, it is 1 MiB and 64 bytes, still far below what the
  // header declares.
  const std::vector<Case> cases = {
      {"errors", Reader::Scan, scan_array(9).substr(0, kRoot.size() + 5) + huge_array, K::EndOfData, 4096},
      {"root children", Reader::Scan, nested, K::EndOfData, 4096},
      {"node rest", Reader::Node, huge_array + Pk().str("file").bytes(), K::EndOfData, 4096},
      {"node map", Reader::Node, huge_map + Pk().str("kind").str("file").bytes(), K::EndOfData, 4096},
      {"buffered levels", Reader::Node, many_levels, K::EndOfData, 64 << 10},
      {"groups", Reader::Saved, hex("92 00 94") + huge_array, K::EndOfData, 4096},
      {"files", Reader::Saved, hex("92 00 94 91 93 00 00") + huge_array, K::EndOfData, 4096},
      // With input behind them, at most 1 MiB worth of entries.
      {"errors, input behind", Reader::Scan, scan_array(9).substr(0, kRoot.size() + 5) + huge_array + plenty, K::Type,
       (1u << 20) + 64},
      {"node rest, input behind", Reader::Node, huge_array + Pk().str("file").bytes() + hex("c1") + plenty,
       K::ReservedMarker, (1u << 20) + 64},
  };
  // The inputs, some above 3 MiB, were allocated when the table was built, before tracking starts.
  // Counted, they alone would break every bound.
  for (const Case& c : cases) {
    // Reset for each case, as the maximum would otherwise carry over from an earlier one with a
    // higher bound.
    g_largest = 0;
    g_tracking = true;
    // Covers both the buffered and the streamed read, so the bound holds for the larger of the
    // two. The input is passed as a view and not copied here.
    const Outcome o = run(c.reader, c.bytes);
    // Switched off before the checks, because building their messages allocates as well.
    g_tracking = false;
    // The kind shows that the read got as far as intended; a small maximum would mean little if
    // the input had been refused earlier for another reason.
    EXPECT_EQ(o.kind, c.kind) << c.name << ": " << o.text;
    EXPECT_LE(g_largest.load(), c.largest) << c.name;
  }
}
