// Stored form of the records: exact bytes of the writer, round trips and
// the forms the readers tolerate. Refusals are in msgpack_refusals_test.
#include <gtest/gtest.h>

#include <limits>

#include "records/msgpack.hpp"
#include "records/msgpack_support.hpp"

using namespace quillvane::records;
using quillvane::Result;
using quillvane::test::encode;
using quillvane::test::hex;
using quillvane::test::Pk;
using quillvane::test::to_hex;

namespace {

// Sets every optional field and puts the integers at their limits, so one file covers the widest
// forms: size takes the 8-byte unsigned form, modified the 8-byte signed one, and accessed (-1) a
// single byte. Its counterpart bare_file leaves the extension and the three times unset.
FileEntry full_file(std::string_view path, std::string_view name) {
  FileEntry f;
  f.set_text(path, name, std::string_view("bin"));
  f.size = std::numeric_limits<uint64_t>::max();
  f.category = FileCategory::Application;
  f.set_modified(std::numeric_limits<int64_t>::min());
  f.set_accessed(-1);
  f.set_created(std::numeric_limits<int64_t>::max());
  f.is_hidden = f.is_system = f.is_readonly = true;
  f.allocated_size = 65536;
  f.cloud_only = true;
  return f;
}

// The nullopt extension and the untouched times have to come back as absent, not as an empty text
// or zero. All other fields keep the defaults of FileEntry.
FileEntry bare_file(std::string_view path, std::string_view name) {
  FileEntry f;
  f.set_text(path, name, std::nullopt);
  return f;
}

// A tree using every field set and unset, texts and lists of every length form.
ScanResult sample_scan() {
  ScanResult r;
  r.root = make_folder_entry("C:/", "C:/");
  r.root.has_children = true;
  r.root.set_modified(1700000000000);
  r.root.allocated_size = 1u << 20;
  r.root.cloud_only_size = 300;

  FolderEntry sub = make_folder_entry("C:/sub", "sub");
  sub.error = "Access is denied. (os error 5)";
  // Zero is a real time and must stay distinct from an unset one. The modified time of this folder
  // is left unset on purpose, and the round trip test checks both.
  sub.set_accessed(0);
  sub.has_children = true;
  // The flag says not loaded although two children are added below. The flag and the list are
  // stored separately, and a round trip has to keep both as they stand.
  sub.children_loaded = false;
  sub.children.emplace_back(full_file("C:/sub/x.bin", "x.bin"));
  FolderEntry empty = make_folder_entry("C:/sub/empty", "empty");
  sub.children.emplace_back(std::move(empty));

  FolderEntry many = make_folder_entry("C:/many", "many");
  for (int k = 0; k < 70000; ++k) many.children.emplace_back(bare_file("C:/many/f", "f"));  // array 32

  r.root.children.emplace_back(std::move(sub));
  // The path is 3 + 300 = 303 bytes, past the 255 that a one-byte length can hold. The name ends
  // in a two-byte UTF-8 character, so its length in bytes differs from its length in characters.
  r.root.children.emplace_back(full_file("C:/" + std::string(300, 'p'), "renamed \xc3\xa9"));  // str 16
  r.root.children.emplace_back(bare_file("C:/" + std::string(70000, 'q'), "q"));               // str 32
  r.root.children.emplace_back(std::move(many));
  // The four children above and these 20 make 24, more than the 15 that fit in a one-byte array
  // header. Each path is 43 bytes, over the 31 of the shortest text form, so it gets a one-byte
  // length.
  for (int k = 0; k < 20; ++k) r.root.children.emplace_back(bare_file("C:/" + std::string(40, 'r'), "r"));  // array 16

  r.drive_total = std::numeric_limits<uint64_t>::max();
  // This is 2^32, the first value that no longer fits in 32 bits.
  r.drive_used = 4294967296;
  r.drive_free = 0;
  r.scan_duration_ms = 1234;
  // The second entry has two empty texts, which must survive as an entry and not vanish from the
  // list.
  r.errors = {{"C:/sub", "Access is denied. (os error 5)"}, {"", ""}};
  r.largest_files = {full_file("C:/sub/x.bin", "x.bin"), bare_file("C:/a", "a")};
  r.category_totals = {{FileCategory::Video, 1, 2, 3}, {FileCategory::Other, 0, 0, 0}};
  r.size_on_disk_measured = true;
  return r;
}

// Read from one buffer, and checked against the same bytes read through a
// source a few at a time.
template <class T>
Result<T> read_both_ways(std::string_view bytes, Result<T> (*reader)(MsgpackDecoder&)) {
  // This result is the reference for the streamed readings and the one returned, so the assertions
  // in the tests speak about the single-buffer reading.
  MsgpackDecoder d(bytes);
  Result<T> whole = reader(d);
  for (size_t window : {1, 7, 64}) {
    // A source only moves forward, so each window size needs a new one. It keeps a view and no
    // copy: the caller's bytes must live until this function returns. Pieces of 5 bytes do not
    // match any of the window sizes, so values get cut at varying places.
    quillvane::test::PieceSource source(bytes, 5);
    MsgpackDecoder streamed(source, kMsgpackNestingBudget, window);
    const Result<T> piecewise = reader(streamed);
    // The checks here are EXPECT, because ASSERT macros return without a value and so cannot be
    // used in a function that returns a Result.
    EXPECT_EQ(piecewise.ok(), whole.ok()) << window;
    if (piecewise && whole) {
      EXPECT_TRUE(*piecewise == *whole) << window;
    } else if (!piecewise && !whole) {
      // A refusal must carry the same text however the bytes arrive, so a message may not depend
      // on window or piece size.
      EXPECT_EQ(piecewise.error(), whole.error()) << window;
    }
  }
  return whole;
}

// T is deduced from the reader passed in. Only snapshots and single files go through both ways;
// the tests for categories, totals, errors, folders and duplicates build a decoder over one buffer
// themselves.
Result<ScanResult> read_scan(std::string_view bytes) { return read_both_ways(bytes, read_scan_result_msgpack); }

Result<FileEntry> read_file(std::string_view bytes) { return read_both_ways(bytes, read_file_entry_msgpack); }

}  // namespace

TEST(RecordsMsgpack, ScanRoundTripsFieldByField) {
  const ScanResult scan = sample_scan();
  const std::string bytes = encode(scan, write_scan_result_msgpack);
  // The decoder is made here and not through read_both_ways, because its position and nesting
  // budget are inspected after the read.
  MsgpackDecoder d(bytes);
  auto back = read_scan_result_msgpack(d);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(d.position(), bytes.size());
  EXPECT_EQ(d.nesting_budget(), kMsgpackNestingBudget);  // every unit given back
  EXPECT_TRUE(*back == scan);
  // The sizes are asserted first so that the loop cannot index past the end. Comparing child by
  // child repeats part of the check above, but a failure then names the child that differs.
  ASSERT_EQ(back->root.children.size(), scan.root.children.size());
  for (size_t k = 0; k < scan.root.children.size(); ++k)
    EXPECT_TRUE(back->root.children[k] == scan.root.children[k]) << "child " << k;
  // These lines look at single values and do not rely on operator==, which could miss a field it
  // does not compare. Child 0 is the folder with accessed set to 0 and modified unset.
  EXPECT_EQ(back->root.children[0].folder().error, "Access is denied. (os error 5)");
  EXPECT_FALSE(back->root.children[0].folder().modified());
  EXPECT_EQ(back->root.children[0].folder().accessed(), 0);
  EXPECT_FALSE(back->largest_files[1].extension());
  EXPECT_EQ(back->largest_files[0].created(), std::numeric_limits<int64_t>::max());
}

TEST(RecordsMsgpack, DuplicatesRoundTrip) {
  SavedDuplicates s;
  // 5 * 2^30 is 5368709120, or 0x140000000, which needs more than 32 bits.
  s.min_size = 5ull << 30;
  s.include_system = true;
  s.report.total_wasted = 10;
  s.report.redundant_files = 3;
  s.report.truncated = true;
  // The second group has no files, so an empty list inside a list is covered too.
  s.report.groups = {{5, 5, {full_file("C:/a.bin", "a.bin"), bare_file("C:/b", "b")}}, {0, 0, {}}};
  const std::string bytes = encode(s, write_saved_duplicates_msgpack);
  MsgpackDecoder d(bytes);
  auto back = read_saved_duplicates_msgpack(d);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  // Ten bytes cover the start of the record: 93 for an array of 3, cf for an 8-byte unsigned
  // integer, then the 8 bytes of the minimum size, high byte first.
  EXPECT_EQ(bytes.substr(0, 10), hex("93 cf 00 00 00 01 40 00 00 00"));
}

// Every byte of a small snapshot, checked by hand.
TEST(RecordsMsgpack, SmallScanExactBytes) {
  ScanResult r;
  r.root = make_folder_entry("C:/", "C:/");
  r.root.total_size = 5;
  r.root.file_count = 1;
  r.root.has_children = true;
  r.root.allocated_size = 4096;
  FileEntry f;
  f.set_text("C:/a.txt", "a.txt", std::string_view("txt"));
  f.size = 5;
  f.category = FileCategory::Document;
  // 128 is the first value too large for a single byte, so it is stored as cc 80, while -1 below
  // still fits in one byte, ff. The created time stays unset and gives c0.
  f.set_modified(128);
  f.set_accessed(-1);
  f.is_readonly = true;
  f.allocated_size = 4096;
  r.root.children.emplace_back(f);
  r.drive_total = 65536;
  // 127 is the largest value stored in one byte. driveFree and largestFiles are not set here and
  // show up below as 00 and as the empty array 90.
  r.drive_used = 127;
  r.scan_duration_ms = 300;
  r.errors = {{"C:/x", "denied"}};
  r.category_totals = {{FileCategory::Document, 5, 1, 4096}};
  r.size_on_disk_measured = true;

  const std::string expected =
      hex("99"                                                // ScanResult, 9 fields
          " 9d a3 43 3a 2f a3 43 3a 2f"                       // root: "C:/", "C:/"
          " 05 01 00"                                         // totalSize, fileCount, subfolderCount
          " 91 9e a4 66 69 6c 65"                             // children: one node, tag "file"
          " a5 61 2e 74 78 74"                                // "a.txt"
          " a8 43 3a 2f 61 2e 74 78 74"                       // "C:/a.txt"
          " 05 a3 74 78 74"                                   // size, "txt"
          " a8 64 6f 63 75 6d 65 6e 74"                       // "document"
          " cc 80 ff c0"                                      // modified 128, accessed -1, created none
          " c2 c2 c3 cd 10 00 c2"                             // hidden, system, readonly, 4096, cloudOnly
          " c3 c3 c0 c0 c0 cd 10 00 00"                       // root: hasChildren .. cloudOnlySize
          " ce 00 01 00 00 7f 00 cd 01 2c"                    // driveTotal, driveUsed, driveFree, duration
          " 91 92 a4 43 3a 2f 78 a6 64 65 6e 69 65 64"        // errors
          " 90"                                               // largestFiles
          " 91 94 a8 64 6f 63 75 6d 65 6e 74 05 01 cd 10 00"  // categoryTotals
          " c3");
  // Both sides are turned into spaced hex first, so a mismatch prints readable bytes where the raw
  // strings would print binary.
  EXPECT_EQ(to_hex(encode(r, write_scan_result_msgpack)), to_hex(expected));
}

TEST(RecordsMsgpack, SmallestForms) {
  // Each call of these helpers encodes into a new string, so what comes back is the form of that
  // one value.
  auto u = [](uint64_t v) {
    std::string out;
    MsgpackEncoder(out).write_u64(v);
    return to_hex(out);
  };
  auto i = [](int64_t v) {
    std::string out;
    MsgpackEncoder(out).write_i64(v);
    return to_hex(out);
  };
  auto s = [](size_t n) {
    std::string out;
    (void)MsgpackEncoder(out).write_text(std::string(n, 'x'));
    // Cuts the n bytes of the text itself off the end and leaves just the header. For n = 32 the
    // output is 34 bytes and the first two, d9 20, remain.
    return to_hex(out.substr(0, out.size() - n));
  };
  auto a = [](size_t n) {
    std::string out;
    (void)MsgpackEncoder(out).write_array_header(n);
    return to_hex(out);
  };
  // The values come in pairs around each boundary: the last that fits a form and the first that
  // needs the next, such as 127 as 7f and 128 as cc 80.
  EXPECT_EQ(u(127), "7f");
  EXPECT_EQ(u(128), "cc 80");
  EXPECT_EQ(u(255), "cc ff");
  EXPECT_EQ(u(256), "cd 01 00");
  EXPECT_EQ(u(65535), "cd ff ff");
  EXPECT_EQ(u(65536), "ce 00 01 00 00");
  EXPECT_EQ(u(4294967295), "ce ff ff ff ff");
  EXPECT_EQ(u(5ull << 30), "cf 00 00 00 01 40 00 00 00");
  // Signed values that are not negative use the unsigned forms: 5 is the single byte 05, and 2^32
  // starts with cf, not d3.
  EXPECT_EQ(i(5), "05");
  EXPECT_EQ(i(4294967296), "cf 00 00 00 01 00 00 00 00");  // a time after 19 February 1970
  EXPECT_EQ(i(-1), "ff");
  EXPECT_EQ(i(-32), "e0");
  // One byte holds -32 to -1, so -33 is the first to need the d0 form. Its data byte df is 223,
  // and 223 - 256 = -33.
  EXPECT_EQ(i(-33), "d0 df");
  EXPECT_EQ(i(-128), "d0 80");
  EXPECT_EQ(i(-129), "d1 ff 7f");
  EXPECT_EQ(i(-32768), "d1 80 00");
  EXPECT_EQ(i(-32769), "d2 ff ff 7f ff");
  EXPECT_EQ(i(std::numeric_limits<int32_t>::min()), "d2 80 00 00 00");
  // The minimum is widened to int64_t before 1 is taken off; in a 32-bit int the subtraction would
  // overflow.
  EXPECT_EQ(i(int64_t{std::numeric_limits<int32_t>::min()} - 1), "d3 ff ff ff ff 7f ff ff ff");
  EXPECT_EQ(s(31), "bf");
  EXPECT_EQ(s(32), "d9 20");
  EXPECT_EQ(s(255), "d9 ff");
  EXPECT_EQ(s(256), "da 01 00");
  EXPECT_EQ(s(65536), "db 00 01 00 00");
  // A one-byte array header is 0x90 plus the count, so 15 gives 9f. A count of 16 moves to dc with
  // a two-byte count.
  EXPECT_EQ(a(15), "9f");
  EXPECT_EQ(a(16), "dc 00 10");
  EXPECT_EQ(a(65536), "dd 00 01 00 00");

  std::string out;
  MsgpackEncoder e(out);
  // The four writers append to the same string, so the single comparison at the end checks their
  // order as well as their bytes.
  ASSERT_TRUE(write_opt_i64_field_msgpack(std::nullopt, e));
  ASSERT_TRUE(write_opt_i64_field_msgpack(-1, e));
  ASSERT_TRUE(write_bool_field_msgpack(false, e));
  ASSERT_TRUE(write_bool_field_msgpack(true, e));
  EXPECT_EQ(to_hex(out), "c0 ff c2 c3");
}

TEST(RecordsMsgpack, RecordHeadersAndTags) {
  FileEntry f = bare_file("C:/a", "a");
  f.category = FileCategory::Application;
  const std::string file = encode(f, write_file_entry_msgpack);
  EXPECT_EQ(file.substr(0, 1), hex("9d"));
  // ab is 0xa0 plus 11, the length of "application". The category is searched for because its
  // offset depends on the texts before it.
  EXPECT_NE(file.find(hex("ab") + "application"), std::string::npos);
  // A node is its tag followed by the 13 fields in the same array, which makes 14 elements, or 9e.
  // The fields are not wrapped in an array of their own.
  EXPECT_EQ(encode(TreeNode(f), write_tree_node_msgpack).substr(0, 6), hex("9e a4") + "file");
  EXPECT_EQ(encode(TreeNode(make_folder_entry("C:/d", "d")), write_tree_node_msgpack).substr(0, 8),
            hex("9e a6") + "folder");
  // File and folder records both have 13 fields and start with 9d, so the header alone cannot tell
  // them apart; in a tree the tag does that.
  EXPECT_EQ(encode(make_folder_entry("C:/d", "d"), write_folder_entry_msgpack).substr(0, 1), hex("9d"));
  EXPECT_EQ(encode(ScanResult{}, write_scan_result_msgpack).substr(0, 1), hex("99"));
  EXPECT_EQ(to_hex(encode(ScanError{"p", "m"}, write_scan_error_msgpack)), "92 a1 70 a1 6d");
  EXPECT_EQ(to_hex(encode(CategoryTotal{FileCategory::Code, 1, 2, 3}, write_category_total_msgpack)),
            "94 a4 63 6f 64 65 01 02 03");
  EXPECT_EQ(to_hex(encode(DuplicateGroup{1, 0, {}}, write_duplicate_group_msgpack)), "93 01 00 90");
  EXPECT_EQ(to_hex(encode(DuplicateReport{}, write_duplicate_report_msgpack)), "94 90 00 00 c2");

  SavedDuplicates none;
  none.min_size = 1048576;
  const std::string empty_report = encode(none, write_saved_duplicates_msgpack);
  // Reads as an array of 3: the minimum size 1048576 (0x100000) in 4 bytes, the empty report 94 90
  // 00 00 c2, and a last c2 for includeSystem.
  EXPECT_EQ(to_hex(empty_report), "93 ce 00 10 00 00 94 90 00 00 c2 c2");
  MsgpackDecoder d(empty_report);
  auto back = read_saved_duplicates_msgpack(d);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->min_size, 1048576u);
  EXPECT_TRUE(back->report.groups.empty());
  EXPECT_FALSE(back->include_system);
}

TEST(RecordsMsgpack, TrailingBytesAreNotRead) {
  const std::string bytes = encode(sample_scan(), write_scan_result_msgpack);
  auto plain = read_scan(bytes);
  // The added bytes begin with c1, which MessagePack leaves unused, and end in an array header cut
  // short. A reader that went on past the end of the record would stumble over them.
  auto trailed = read_scan(bytes + hex("c1 ff 00 dd"));
  ASSERT_TRUE(plain && trailed);
  EXPECT_TRUE(*plain == *trailed);
}

// Forms the writer never makes, read as the reading rules say.
TEST(RecordsMsgpack, FileEntryTolerance) {
  // Keyed, only the required keys, in another order.
  Pk keyed;
  // Seven pairs are the minimum for a file. The extension, the three times, allocatedSize and
  // cloudOnly are left out and must read as absent, 0 or false.
  keyed.map(7)
      .str("isReadonly")
      .b(true)
      .str("category")
      .str("code")
      .str("size")
      .u(9)
      .str("path")
      .str("C:/k.c")
      .str("isSystem")
      .b(false)
      .str("name")
      .str("k.c")
      .str("isHidden")
      .b(false);
  auto k = read_file(keyed);
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(k->name(), "k.c");
  EXPECT_EQ(k->path(), "C:/k.c");
  EXPECT_EQ(k->size, 9u);
  EXPECT_EQ(k->category, FileCategory::Code);
  EXPECT_TRUE(k->is_readonly);
  EXPECT_FALSE(k->extension() || k->modified() || k->accessed() || k->created());
  EXPECT_EQ(k->allocated_size, 0u);
  EXPECT_FALSE(k->cloud_only);

  Pk a11;
  // The helper writes fields without a header, so the array header has to go in first. With 11
  // elements the last two fields, allocatedSize and cloudOnly, fall back to their defaults.
  quillvane::test::file_fields11(a11.arr(11));
  auto f11 = read_file(a11);
  ASSERT_TRUE(f11) << f11.error();
  EXPECT_EQ(f11->extension(), "txt");
  EXPECT_EQ(f11->allocated_size, 0u);
  EXPECT_FALSE(f11->cloud_only);

  Pk a12;
  quillvane::test::file_fields11(a12.arr(12)).u(4096);
  auto f12 = read_file(a12);
  ASSERT_TRUE(f12) << f12.error();
  EXPECT_EQ(f12->allocated_size, 4096u);
  EXPECT_FALSE(f12->cloud_only);

  // Wide and signed integer forms, binary texts, keys by number and by bytes,
  // unknown keys skipped however deep their values nest.
  Pk wide;
  // A numeric key is the position of the field in the array form: 1 is path and 4 is category,
  // whose value 3 is Document. Positions end at 12, so key 13 is unknown. Keys are case-sensitive:
  // "Size" is skipped and leaves the 5 read for "size" alone.
  wide.map(12)
      .bin("name")
      .bin("b\xc3\xa9.txt")
      .u(1)
      .str("C:/b.txt")
      .str("size")
      .fix_u64(5)
      .str("modified")
      .fix_i64(-5)
      .str("accessed")
      .fix_u64(7)
      .str("allocatedSize")
      .fix_i8(5)
      .u(4)
      .u(3)
      .str("Size")
      .map(1)
      .str("x")
      .arr(2)
      .ext(3, "zz")
      .f64(1.5)
      .str("comment")
      .nil()
      .u(13)
      .arr(1)
      .map(0)
      .str("isHidden")
      .b(true)
      .str("isSystem")
      .b(false);
  // 12 entries declared, 12 given; isReadonly is still missing.
  auto w = read_file(wide);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "missing field `isReadonly`");
  // Adds a thirteenth pair to the same buffer, then changes the header in a copy from 8c (0x80 +
  // 12) to 8d. Without the new count the reader would stop before the added pair.
  auto w2 = read_file(wide.str("isReadonly").b(false).bytes().replace(0, 1, hex("8d")));
  ASSERT_TRUE(w2) << w2.error();
  EXPECT_EQ(w2->name(), "b\xc3\xa9.txt");
  EXPECT_EQ(w2->size, 5u);
  EXPECT_EQ(w2->modified(), -5);
  EXPECT_EQ(w2->accessed(), 7);
  EXPECT_EQ(w2->allocated_size, 5u);
  EXPECT_EQ(w2->category, FileCategory::Document);
  EXPECT_TRUE(w2->is_hidden);

  // nil in the optional places of an array.
  Pk nils;
  // Element 3 is the extension and elements 5 to 7 are the times. All 13 elements are present, so
  // nil itself has to mean unset here, not a short array.
  nils.arr(13).str("n").str("C:/n").u(1).nil().str("other").nil().nil().nil().b(false).b(false).b(false).u(0).b(true);
  auto n = read_file(nils);
  ASSERT_TRUE(n) << n.error();
  EXPECT_FALSE(n->extension());
  EXPECT_TRUE(n->cloud_only);
}

TEST(RecordsMsgpack, CategoryForms) {
  struct Case {
    std::string bytes;
    FileCategory expected;
  };
  // The forms are a text, the same text as binary, a number counted from 0 in the order of the
  // categories, and a map with one entry whose key is any of these and whose value is nil. Each Pk
  // is copied into a string, since the temporaries are gone once the list is built.
  const std::vector<Case> cases = {
      {Pk().str("video"), FileCategory::Video},
      {Pk().bin("archive"), FileCategory::Archive},
      {Pk().u(3), FileCategory::Document},
      {Pk().fix_u64(8), FileCategory::Other},
      {Pk().map(1).str("code").nil(), FileCategory::Code},
      {Pk().map(1).u(1).nil(), FileCategory::Audio},
      {Pk().map(1).bin("image").nil(), FileCategory::Image},
  };
  for (const Case& c : cases) {
    MsgpackDecoder d(c.bytes);
    auto got = read_file_category_msgpack(d);
    ASSERT_TRUE(got) << to_hex(c.bytes) << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << to_hex(c.bytes);
    // The same form inside the direct readers that hold a category.
    Pk total;
    // The form is spliced in ahead of other fields, so the reader must consume all of it. If the
    // nil of the map form were left behind, it would be taken for the next field.
    total.arr(3).raw(c.bytes).u(1).u(2);
    MsgpackDecoder dt(total);
    auto t = read_category_total_msgpack(dt);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->category, c.expected);
    EXPECT_EQ(t->allocated_size, 0u);
    Pk file;
    // The category is the fifth element, after the nil extension, and read_file also runs each
    // form through the small windows.
    file.arr(11).str("a").str("C:/a").u(1).nil().raw(c.bytes).nil().nil().nil().b(false).b(false).b(false);
    auto f = read_file(file);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->category, c.expected);
  }
}

TEST(RecordsMsgpack, OtherRecordsTolerance) {
  // ScanError keyed, out of order, with an unknown key.
  Pk err;
  // The array under the unknown key has to be skipped as a whole; otherwise its elements would be
  // read as the next keys.
  err.map(3).str("message").str("m").str("comment").arr(2).u(1).u(2).str("path").str("p");
  MsgpackDecoder de(err);
  auto e = read_scan_error_msgpack(de);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(*e, (ScanError{"p", "m"}));

  Pk total;
  total.map(3).str("fileCount").u(2).str("category").str("code").str("totalSize").u(1);
  MsgpackDecoder dt(total);
  auto t = read_category_total_msgpack(dt);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t, (CategoryTotal{FileCategory::Code, 1, 2, 0}));

  // ScanResult of 8 elements; lists given as empty binary values.
  Pk scan8;
  // The ninth element, the flag for measured size on disk, is missing and reads as false. The four
  // numbers differ from one another, so driveFree being 3 shows that no field has shifted.
  scan8.arr(8)
      .raw(encode(make_folder_entry("C:/", "C:/"), write_folder_entry_msgpack))
      .u(1)
      .u(2)
      .u(3)
      .u(4)
      .bin("")
      .bin("")
      .arr(0);
  auto s8 = read_scan(scan8);
  ASSERT_TRUE(s8) << s8.error();
  EXPECT_FALSE(s8->size_on_disk_measured);
  EXPECT_EQ(s8->drive_free, 3u);

  // ScanResult keyed, driveTotal under its number, largest files keyed too.
  Pk keyed;
  // Key 1 is driveTotal because root is at position 0. The root comes last, so the other fields
  // have to be kept until the map ends.
  keyed.map(8)
      .u(1)
      .u(77)
      .str("driveUsed")
      .u(2)
      .str("driveFree")
      .u(3)
      .str("scanDurationMs")
      .u(4)
      .str("errors")
      .arr(0)
      .str("categoryTotals")
      .arr(0)
      .str("largestFiles")
      .arr(1)
      .map(7)
      .str("name")
      .str("z")
      .str("path")
      .str("C:/z")
      .str("size")
      .u(1)
      .str("category")
      .u(0)
      .str("isHidden")
      .b(false)
      .str("isSystem")
      .b(false)
      .str("isReadonly")
      .b(false)
      .str("root")
      .raw(encode(make_folder_entry("C:/", "C:/"), write_folder_entry_msgpack));
  auto sk = read_scan(keyed);
  ASSERT_TRUE(sk) << sk.error();
  EXPECT_EQ(sk->drive_total, 77u);
  ASSERT_EQ(sk->largest_files.size(), 1u);
  EXPECT_EQ(sk->largest_files[0].category, FileCategory::Video);

  // A folder array of 11 elements; its children given as an empty binary value.
  Pk folder;
  // The empty binary value stands where the children go, at element 5. The last element present is
  // the error; allocatedSize and cloudOnlySize after it are missing and read as 0.
  folder.arr(11).str("d").str("C:/d").u(1).u(2).u(3).bin("").b(false).b(true).nil().nil().str("boom");
  MsgpackDecoder df(folder);
  auto f = read_folder_entry_msgpack(df);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->error, "boom");
  EXPECT_EQ(f->allocated_size, 0u);
  EXPECT_EQ(f->cloud_only_size, 0u);
  EXPECT_EQ(f->subfolder_count, 3u);
}

TEST(RecordsMsgpack, DuplicateRecordsTolerance) {
  auto saved = [](std::string_view bytes) {
    MsgpackDecoder d(bytes);
    return read_saved_duplicates_msgpack(d);
  };
  // An array of 2: minimum size 0 and an empty report. The missing includeSystem reads as false.
  auto two = saved(hex("92 00 94 90 00 00 c2"));
  ASSERT_TRUE(two) << two.error();
  EXPECT_FALSE(two->include_system);

  const std::string file = encode(bare_file("C:/f", "f"), write_file_entry_msgpack);
  Pk named;
  // The size comes last and in a signed form, and the unknown value is a map with nil as its key,
  // so skipping has to accept keys that are not texts.
  named.map(4)
      .str("wasted")
      .u(7)
      .str("files")
      .arr(2)
      .raw(file)
      .raw(file)
      .str("comment")
      .map(1)
      .nil()
      .nil()
      .str("size")
      .fix_i8(7);
  Pk numbered;
  // The same group by position: 2 is files, 0 is size, 1 is wasted. Both variants must give the
  // same values in the loop below.
  numbered.map(3).u(2).arr(2).raw(file).raw(file).u(0).u(7).u(1).u(7);
  for (const std::string& group : {named.bytes(), numbered.bytes()}) {
    Pk whole;
    whole.map(3)
        .str("report")
        .arr(4)
        .arr(1)
        .raw(group)
        .u(7)
        .u(1)
        .b(false)
        .str("minSize")
        .u(1)
        .str("includeSystem")
        .b(true);
    auto s = saved(whole);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->report.groups.size(), 1u);
    EXPECT_EQ(s->report.groups[0].size, 7u);
    EXPECT_EQ(s->report.groups[0].wasted, 7u);
    EXPECT_EQ(s->report.groups[0].files.size(), 2u);
    EXPECT_TRUE(s->include_system);
  }
  // d0 05 is 5 in the signed one-byte form. An unsigned field accepts it because the value is not
  // negative.
  auto signed_min = saved(hex("92 d0 05 94 90 00 00 c2"));
  ASSERT_TRUE(signed_min) << signed_min.error();
  EXPECT_EQ(signed_min->min_size, 5u);
}

// Tree nodes, read straight below the root and from the buffered subtree of
// a folder below it: both paths must read the same.
TEST(RecordsMsgpack, TreeNodeTolerance) {
  using quillvane::test::file_fields11;
  using quillvane::test::folder_node;
  using quillvane::test::snapshot_with;
  const std::string node_array = [] {
    Pk p;
    // The array has 12 elements: the tag and the 11 required fields. The bytes are copied out
    // before the local packer goes away.
    return file_fields11(p.arr(12).str("file")).bytes();
  }();
  // Builds a file node as a map of 8 pairs: the kind and the seven required keys. With the kind at
  // the end, the reader meets all fields before it knows whether they belong to a file or a
  // folder.
  auto keyed = [](Pk& p, bool kind_at_end, bool kind_as_bin) -> Pk& {
    p.map(8);
    auto kind = [&] { (kind_as_bin ? p.bin("kind") : p.str("kind")).str("file"); };
    if (!kind_at_end) kind();
    p.str("name")
        .str("a.txt")
        .str("path")
        .str("C:/a.txt")
        .str("size")
        .u(5)
        .str("category")
        .str("document")
        .str("isHidden")
        .b(false)
        .str("isSystem")
        .b(false)
        .str("isReadonly")
        .b(false);
    if (kind_at_end) kind();
    return p;
  };
  Pk m1, m2, m3;
  keyed(m1, false, false);
  keyed(m2, true, false);
  keyed(m3, false, true);

  Pk folder11;
  folder11.arr(12).str("folder").str("e").str("C:/e").u(1).u(2).u(3).arr(0).b(false).b(true).nil().nil().nil();
  Pk tag_index;
  // The number 1 stands for the tag "folder". This folder holds one file, which lets the nested
  // case further down reuse these bytes as a child.
  tag_index.arr(12).u(1).str("e").str("C:/e").u(1).u(2).u(3).arr(1).raw(node_array).b(true).b(true).nil().nil().nil();
  Pk unknown_keys;
  keyed(unknown_keys, false, false);
  std::string with_unknown = unknown_keys.bytes();
  // Two pairs are appended below, so the count in the header goes from 8 (88) to 10 (8a). One of
  // them has a map as its value, with an array as the key inside it.
  with_unknown[0] = static_cast<char>(0x8a);
  with_unknown += Pk().str("x").ext(5, "abc").bytes() + Pk().u(99).map(1).arr(0).map(0).bytes();

  struct Case {
    std::string name;
    std::string node;
  };
  const std::vector<Case> cases = {
      {"array of 11 fields", node_array}, {"map, kind first", m1},           {"map, kind last", m2},
      {"map, binary kind", m3},           {"folder of 11 fields", folder11}, {"tag 1 as folder", tag_index},
      {"unknown keys", with_unknown},
  };
  for (const Case& c : cases) {
    // Level 1 puts the node directly below the root; level 2 wraps it in the folder "d" first,
    // which takes the other reading path.
    for (int level = 1; level <= 2; ++level) {
      const std::string bytes = level == 1 ? snapshot_with(1, c.node) : snapshot_with(1, folder_node(1, c.node));
      auto scan = read_scan(bytes);
      ASSERT_TRUE(scan) << c.name << " at depth " << level << ": " << scan.error();
      const TreeNode& n = level == 1 ? scan->root.children[0] : scan->root.children[0].folder().children[0];
      // The node itself decides which checks apply. A node read as the wrong kind still fails, as
      // the files are named "a.txt" and the folders "e".
      if (n.is_file()) {
        EXPECT_EQ(n.file().name(), "a.txt") << c.name;
        EXPECT_EQ(n.file().size, 5u) << c.name;
        EXPECT_EQ(n.file().category, FileCategory::Document) << c.name;
        EXPECT_EQ(n.file().allocated_size, 0u) << c.name;
        EXPECT_FALSE(n.file().cloud_only) << c.name;
        EXPECT_FALSE(n.file().modified()) << c.name;
      } else {
        EXPECT_EQ(n.folder().name(), "e") << c.name;
        EXPECT_EQ(n.folder().subfolder_count, 3u) << c.name;
        EXPECT_EQ(n.folder().allocated_size, 0u) << c.name;
        EXPECT_EQ(n.folder().cloud_only_size, 0u) << c.name;
      }
    }
  }
  // Kind first or last reads exactly alike.
  auto a = read_scan(snapshot_with(1, folder_node(1, m1)));
  auto b = read_scan(snapshot_with(1, folder_node(1, m2)));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(*a == *b);
  // A folder tagged 1 holding a folder tagged 1 holding a file.
  auto nested = read_scan(snapshot_with(1, Pk().arr(12)
                                               .u(1)
                                               .str("e")
                                               .str("C:/e")
                                               .u(1)
                                               .u(2)
                                               .u(3)
                                               .arr(1)
                                               .raw(tag_index)
                                               .b(true)
                                               .b(true)
                                               .nil()
                                               .nil()
                                               .nil()
                                               .bytes()));
  ASSERT_TRUE(nested) << nested.error();
  // Goes down through both tagged folders to the file, so the tag has to be understood again at
  // each depth.
  EXPECT_TRUE(nested->root.children[0].folder().children[0].folder().children[0].is_file());
}

// A keyed root may give its texts before or after its children; read
// through a small window, the children's bytes pass through it meanwhile.
TEST(RecordsMsgpack, KeyedFolderTextsAroundItsChildren) {
  const std::string child =
      encode(TreeNode(bare_file("C:/some/rather/long/path/x.bin", "x.bin")), write_tree_node_msgpack);
  // split is the number of texts written ahead of the children: 0 puts both after them, 1 only the
  // path, 2 neither.
  for (int split = 0; split <= 2; ++split) {
    Pk root;
    root.map(8);
    auto name = [&] { root.str("name").str("root name"); };
    auto path = [&] { root.str("path").str("C:/root/path"); };
    if (split >= 1) name();
    if (split >= 2) path();
    // A child takes more than 40 bytes, so 40 of them exceed 1600, far more than the largest
    // window of 64. A name or path read earlier must have been copied by then, or later bytes
    // would overwrite it.
    root.str("children").arr(40);
    for (int k = 0; k < 40; ++k) root.raw(child);
    if (split < 1) name();
    if (split < 2) path();
    root.str("totalSize")
        .u(1)
        .str("fileCount")
        .u(2)
        .str("subfolderCount")
        .u(3)
        .str("hasChildren")
        .b(true)
        .str("childrenLoaded")
        .b(true);
    Pk scan;
    scan.arr(8).raw(root.bytes()).u(0).u(0).u(0).u(0).arr(0).arr(0).arr(0);
    auto back = read_scan(scan.bytes());
    ASSERT_TRUE(back) << split << ": " << back.error();
    EXPECT_EQ(back->root.name(), "root name") << split;
    EXPECT_EQ(back->root.path(), "C:/root/path") << split;
    ASSERT_EQ(back->root.children.size(), 40u);
    // The last child is checked to show that the reader kept its place through the whole list.
    EXPECT_EQ(back->root.children[39].path(), "C:/some/rather/long/path/x.bin");
  }
}
