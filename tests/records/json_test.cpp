/*
 * Checks the records held in memory and the JSON text made from them. The first tests pin how a
 * path, name and extension are stored, alone and in a block shared by a batch, and how an unset
 * time differs from a value. The others compare a writer's output with exact text, with the key
 * order after parsing, or with what the plain writer gives for a copy that was cut by hand or by
 * the scanner. The writers append to the string they get, so a string used again is cleared first.
 * Size functions must match the length of the written text to the byte.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/json.hpp"
#include "scanner/cache.hpp"
#include "scanner/filters.hpp"

using namespace quillvane::records;
using nlohmann::ordered_json;
using quillvane::scanner::make_file_entry;

namespace {
// The accessed time stays unset, so that a null shows up in the output, and modified is negative
// to prove that times are written signed. The name ends in upper-case PDF while the exact text
// below wants "pdf" as extension.
FileEntry sample_file() {
  FileEntry f = make_file_entry("C:/docs/report.PDF", "report.PDF", 1234);
  f.allocated_size = 4096;
  f.set_modified(-1);
  f.set_created(1700000000000);
  f.is_hidden = true;
  return f;
}

// Gives the keys in the order of the text only because ordered_json keeps insertion order; plain
// nlohmann::json would sort them and hide a misplaced field. Meant for objects.
std::vector<std::string> keys_of(const ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}
}  // namespace

// Here the name is the last 5 of the path's 10 bytes and the extension the last 3, so one stored
// text can serve all of them.
TEST(RecordText, SharesOrSpillsTexts) {
  const RecordText tail("C:/a/b.txt", "b.txt", std::string_view("txt"));
  EXPECT_EQ(tail.path(), "C:/a/b.txt");
  EXPECT_EQ(tail.name(), "b.txt");
  EXPECT_EQ(tail.extension(), "txt");
  // Texts that are not slices of each other are kept whole.
  const RecordText apart("C:/a/b.TXT", "other", std::string_view("txt"));
  // "other" occurs nowhere in the path, and "txt" differs from its "TXT" by case, so neither can
  // be a slice of it.
  EXPECT_EQ(apart.name(), "other");
  EXPECT_EQ(apart.extension(), "txt");
  // Both paths are 10 bytes long, so the larger heap use comes from the name and extension kept
  // apart.
  EXPECT_GT(apart.heap_bytes(), tail.heap_bytes());
  RecordText copy = apart;
  EXPECT_EQ(copy.path(), "C:/a/b.TXT");
  // No extension and an empty extension are different states: the default text gives nullopt,
  // while one built with "" gives a present, empty text.
  const RecordText empty;
  EXPECT_EQ(empty.path(), "");
  EXPECT_FALSE(empty.extension());
  const RecordText empty_ext("", "", std::string_view(""));
  EXPECT_EQ(empty_ext.extension(), "");
}

TEST(RecordText, BatchSharesOneBlockThatOutlivesAnyOrderOfRelease) {
  // Owns its strings, so the views handed to the batch and the expected values stay valid through
  // both rounds. An optional extension keeps "none" apart from "".
  struct Case {
    std::string path, name;
    std::optional<std::string> ext;
  };
  // Tails of each other, texts apart, an extension that is no slice of the
  // name (lower-cased, or "so" after version parts), empty texts.
  const std::vector<Case> cases = {
      {"C:/a/b.txt", "b.txt", "txt"},
      {"C:/a/Movie.MKV", "Movie.MKV", "mkv"},
      {"C:/a/libc.so.6", "libc.so.6", "so"},
      {"", "", std::nullopt},
      {"C:/a/x", "other", std::nullopt},
      {"C:/a/.rc", ".rc", std::nullopt},
      {"", "", ""},
      {"C:/a/" + std::string(300, 'n'), std::string(300, 'n'), std::nullopt},
  };
  // Declared outside the loop on purpose: the second round fills the same object again after its
  // first seal.
  RecordTextBatch batch;
  for (int round = 0; round < 2; ++round) {  // a batch is reused once sealed
    for (const Case& c : cases)
      batch.add(c.path, c.name, c.ext ? std::optional<std::string_view>(*c.ext) : std::nullopt);
    // Local to the round, so what is left of the first round's block is released before the batch
    // is filled again.
    std::vector<RecordText> texts(cases.size());
    // The index passed to the callback is the position in the order of adding, which is why
    // texts[i] can be compared with cases[i].
    batch.seal([&](size_t i, RecordText&& t) { texts[i] = std::move(t); });
    EXPECT_EQ(batch.size(), 0u);
    // Compares the optional as a whole, so a missing extension that came back as "" would fail.
    const auto check = [&](const RecordText& t, const Case& c) {
      EXPECT_EQ(t.path(), c.path);
      EXPECT_EQ(t.name(), c.name);
      EXPECT_EQ(t.extension(), c.ext ? std::optional<std::string_view>(*c.ext) : std::nullopt);
    };
    for (size_t i = 0; i < cases.size(); ++i) check(texts[i], cases[i]);
    // A copy has a block of its own; the batch's block goes with its last
    // text, released out of order, moved about and assigned over.
    RecordText copy = texts[1];
    // From here texts[2] is a moved-from object and is not checked again; its content is looked up
    // through moved.
    RecordText moved = std::move(texts[2]);
    // Assigns over a text of the block from another text of the same block; both must then read as
    // case 4.
    texts[0] = texts[4];
    // Entry 0 was overwritten and entry 2 moved away, so after these four resets only 4, 6 and the
    // moved text still stand for the batch. Entry 1 goes too, although its copy is read next.
    for (size_t i : {5u, 1u, 7u, 3u}) texts[i] = RecordText();
    check(copy, cases[1]);
    check(moved, cases[2]);
    check(texts[0], cases[4]);
    check(texts[4], cases[4]);
    check(texts[6], cases[6]);
    // A copy must cost as much as the same text built alone, not the size of the whole batch,
    // which holds two texts of 300 bytes.
    EXPECT_EQ(copy.heap_bytes(),
              RecordText(cases[1].path, cases[1].name, std::string_view(*cases[1].ext)).heap_bytes());
  }
}

// The smallest int64 and 0 are the values most likely to be mistaken for "not set". Both must come
// back as values, so presence cannot be coded in the number itself.
TEST(RecordTimes, PresenceIsSeparateFromValue) {
  FileEntry f;
  f.set_modified(std::numeric_limits<int64_t>::min());
  f.set_accessed(0);
  EXPECT_EQ(f.modified(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(f.accessed(), 0);
  EXPECT_FALSE(f.created());
  // Setting nullopt must clear the presence of a time that was set before, not just leave its old
  // value.
  f.set_accessed(std::nullopt);
  EXPECT_FALSE(f.accessed());
  EXPECT_LE(sizeof(TreeNode), 72u);  // a file node is not padded to a folder
}

// Compared as raw text rather than parsed, so field order, spacing, the null and the lower-cased
// extension are all pinned.
TEST(RecordsJson, FileEntryExactText) {
  std::string out;
  write_file_entry_json(sample_file(), out);
  EXPECT_EQ(out,
            R"({"name":"report.PDF","path":"C:/docs/report.PDF","size":1234,"extension":"pdf","category":"document",)"
            R"("modified":-1,"accessed":null,"created":1700000000000,"isHidden":true,"isSystem":false,)"
            R"("isReadonly":false,"allocatedSize":4096,"cloudOnly":false})");
}

TEST(RecordsJson, TreeNodesBeginWithKind) {
  FolderEntry root = make_folder_entry("C:/", "C:/");
  FolderEntry sub = make_folder_entry("C:/sub", "sub");
  sub.children_loaded = false;
  sub.has_children = true;
  // 2^64 - 1 does not fit a signed 64-bit integer, nor a double exactly. It is searched for in the
  // raw text at the end, so that no parser's number type takes part.
  sub.total_size = std::numeric_limits<uint64_t>::max();
  root.children.emplace_back(sample_file());
  root.children.emplace_back(std::move(sub));
  root.has_children = true;

  std::string out;
  write_folder_entry_json(root, out);
  const auto j = ordered_json::parse(out);
  // The root is written as a plain folder and so has no "kind"; only entries of children carry
  // one.
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"name", "path", "totalSize", "fileCount", "subfolderCount",
                                                  "children", "hasChildren", "childrenLoaded", "modified", "accessed",
                                                  "error", "allocatedSize", "cloudOnlySize"}));
  ASSERT_EQ(j["children"].size(), 2u);
  EXPECT_EQ(keys_of(j["children"][0]).front(), "kind");
  EXPECT_EQ(j["children"][0]["kind"], "file");
  // The 13 fields of a file and the "kind" in front of them.
  EXPECT_EQ(keys_of(j["children"][0]).size(), 14u);
  EXPECT_EQ(j["children"][1]["kind"], "folder");
  // A folder whose children are not loaded still writes an empty array, so a reader tells it from
  // an empty folder by childrenLoaded alone.
  EXPECT_EQ(j["children"][1]["children"], ordered_json::array());
  EXPECT_EQ(j["children"][1]["childrenLoaded"], false);
  EXPECT_EQ(j["error"], nullptr);
  EXPECT_NE(out.find("\"totalSize\":18446744073709551615"), std::string::npos);
}

TEST(RecordsJson, HostileTextStaysValidJson) {
  // Holds a quote, a backslash, control bytes, a two-byte letter, the line separator U+2028 and a
  // four-byte emoji. Parsing must return the same bytes.
  const std::string name = "q\"uo\\te\x01\x1f\n\t\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80";
  FileEntry f = make_file_entry("C:/" + name, name, 1);
  ScanError e{"C:/" + name, "bad \"thing\"\r"};
  std::string out;
  write_file_entry_json(f, out);
  const auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["name"], name);
  out.clear();
  write_scan_error_json(e, out);
  EXPECT_EQ(nlohmann::json::parse(out)["message"], e.message);
  // JSON forbids raw control characters within strings, so the byte 0x01 in the error's path has
  // to appear as an escape.
  EXPECT_NE(out.find("\\u0001"), std::string::npos);
}

TEST(RecordsJson, ScanResultAndSmallRecords) {
  ScanResult r;
  r.root = make_folder_entry("C:/", "C:/");
  r.drive_total = 10;
  r.drive_used = 4;
  r.drive_free = 6;
  r.errors.push_back({"C:/x", "Permission denied (os error 13)"});
  r.largest_files.push_back(sample_file());
  r.category_totals.push_back({FileCategory::Video, 5, 1, 8});
  r.size_on_disk_measured = true;
  std::string out;
  write_scan_result_json(r, out);
  const auto j = ordered_json::parse(out);
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"root", "driveTotal", "driveUsed", "driveFree", "scanDurationMs",
                                                  "errors", "largestFiles", "categoryTotals", "sizeOnDiskMeasured"}));
  EXPECT_EQ(j["categoryTotals"][0].dump(), R"({"category":"video","totalSize":5,"fileCount":1,"allocatedSize":8})");

  out.clear();
  // Free space above the total is deliberate: the writer prints the numbers as given and does not
  // relate them to each other.
  write_drive_info_json({"C", "Local Disk", "ext4", 100, 150, 0, "fixed"}, out);
  EXPECT_EQ(
      out,
      R"({"letter":"C","name":"Local Disk","fileSystem":"ext4","totalBytes":100,"freeBytes":150,"usedBytes":0,"driveType":"fixed"})");
  out.clear();
  write_scan_progress_json({1, 2, 3, "C:/Users", 4}, out);
  EXPECT_EQ(out, R"({"filesScanned":1,"foldersScanned":2,"totalSizeSoFar":3,"currentPath":"C:/Users","elapsedMs":4})");
  out.clear();
  write_snapshot_meta_json({-5, 1, 2, 3, 4}, out);
  EXPECT_EQ(out, R"({"savedAt":-5,"driveTotal":1,"driveUsed":2,"fileCount":3,"folderCount":4})");

  // Reads as a minimum size of 7, then a report with one group of two files, then includeSystem.
  // One redundant file of 100 bytes gives the 100 wasted; the sample files' own size of 1234 plays
  // no part.
  SavedDuplicates s{7, {{{100, 100, {sample_file(), sample_file()}}}, 100, 1, true}, false};
  out.clear();
  write_saved_duplicates_json(s, out);
  const auto d = ordered_json::parse(out);
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"minSize", "report", "includeSystem"}));
  EXPECT_EQ(keys_of(d["report"]), (std::vector<std::string>{"groups", "totalWasted", "redundantFiles", "truncated"}));
  EXPECT_EQ(keys_of(d["report"]["groups"][0]), (std::vector<std::string>{"size", "wasted", "files"}));
}

// These functions build JSON values whose keys come out sorted, unlike the writers, which keep the
// order of the record. A prefix and a suffix are enough to show it: "accessed" sorts first and
// "size" last.
TEST(RecordsJson, ValuesKeepKeysInByteOrder) {
  const auto f = file_entry_to_json_value(sample_file()).dump();
  // rfind with start position 0 can match only at the very beginning, so this is a starts-with
  // check.
  EXPECT_EQ(f.rfind("{\"accessed\":null,\"allocatedSize\":4096,\"category\":\"document\",", 0), 0u) << f;
  EXPECT_TRUE(f.ends_with(",\"size\":1234}")) << f;
  EXPECT_EQ(category_total_to_json_value({FileCategory::Code, 1, 2, 3}).dump(),
            R"({"allocatedSize":3,"category":"code","fileCount":2,"totalSize":1})");
  const auto g = duplicate_group_to_json_value({10, 10, {sample_file(), sample_file()}}).dump();
  EXPECT_EQ(g.rfind("{\"files\":[{\"accessed\"", 0), 0u);
  EXPECT_TRUE(g.ends_with(",\"size\":10,\"wasted\":10}"));
}

TEST(RecordsJson, ChildrenCutAtDepthZeroAsTheirCopies) {
  // The quotes here, and the control byte and final backslash of the odd file below, make the cut
  // writer escape exactly as the ordinary one does.
  FolderEntry sub = make_folder_entry("C:/docs/sub \"q\"", "sub \"q\"");
  sub.children.emplace_back(sample_file());
  sub.has_children = true;
  sub.total_size = 1234;
  sub.set_accessed(5);
  sub.error = "Access is denied\n";
  FolderEntry docs = make_folder_entry("C:/docs", "docs");
  docs.children.emplace_back(sample_file());
  docs.children.emplace_back(std::move(sub));
  docs.children.emplace_back(make_folder_entry("C:/docs/empty", "empty"));
  docs.children.emplace_back(make_file_entry("C:/docs/\x01odd\\", "\x01odd\\", 0));
  // What the reply was made from before: copies of the children, folders cut.
  std::vector<TreeNode> copies;
  for (const TreeNode& n : docs.children) {
    if (n.is_file()) {
      copies.push_back(n);
      continue;
    }
    // Only the children and the loaded mark change. Totals, times, error and has_children must
    // survive the cut, so they are set on sub above.
    FolderEntry cut = n.folder();
    cut.children.clear();
    cut.children_loaded = false;
    copies.emplace_back(std::move(cut));
  }
  std::string expected;
  write_list_json(copies, expected, write_tree_node_json);
  // The leading x shows that the writer appends and leaves what the string already held.
  std::string got = "x";
  write_children_cut_json(docs, got);
  EXPECT_EQ(got, "x" + expected);
  std::string none;
  write_children_cut_json(make_folder_entry("C:/e", "e"), none);
  EXPECT_EQ(none, "[]");
}

TEST(RecordsJson, FolderToDepthAsItsCopy) {
  // C:/ { "a \"q\".txt", docs/ { report.PDF, sub\x01/ { Ärger.txt, deep/ { deeper/ { z } }, empty/ } },
  //       stale/ (hasChildren, nothing loaded), locked/ (error), 😀 line\u2028sep }
  FolderEntry deeper = make_folder_entry("C:/docs/sub\x01/deep/deeper", "deeper");
  deeper.children.emplace_back(make_file_entry("C:/docs/sub\x01/deep/deeper/z", "z", 1));
  deeper.has_children = true;
  FolderEntry deep = make_folder_entry("C:/docs/sub\x01/deep", "deep");
  deep.children.emplace_back(std::move(deeper));
  deep.has_children = true;
  deep.children_loaded = false;  // the cut marks every copied level loaded all the same
  FolderEntry sub = make_folder_entry("C:/docs/sub\x01", "sub\x01");
  sub.children.emplace_back(make_file_entry("C:/docs/sub\x01/\xC3\x84rger.txt", "\xC3\x84rger.txt", 7));
  sub.children.emplace_back(std::move(deep));
  sub.children.emplace_back(make_folder_entry("C:/docs/sub\x01/empty", "empty"));
  sub.has_children = true;
  sub.total_size = 8;
  sub.set_modified(-3);
  FolderEntry docs = make_folder_entry("C:/docs", "docs");
  docs.children.emplace_back(sample_file());
  docs.children.emplace_back(std::move(sub));
  docs.has_children = true;
  docs.file_count = 3;
  docs.subfolder_count = 4;
  FolderEntry stale = make_folder_entry("C:/stale", "stale");
  // Claims children while holding none, so a cut has nothing to drop here and the marks alone must
  // match those of the copy.
  stale.has_children = true;
  stale.children_loaded = false;
  FolderEntry locked = make_folder_entry("C:/locked", "locked");
  locked.error = "Access is denied \"here\"\n";
  locked.set_accessed(5);
  locked.cloud_only_size = 9;
  FolderEntry root = make_folder_entry("C:/", "C:/");
  root.children.emplace_back(make_file_entry("C:/a \"q\".txt", "a \"q\".txt", 2));
  root.children.emplace_back(std::move(docs));
  root.children.emplace_back(std::move(stale));
  root.children.emplace_back(std::move(locked));
  root.children.emplace_back(
      make_file_entry("C:/\xF0\x9F\x98\x80 line\xE2\x80\xA8sep", "\xF0\x9F\x98\x80 line\xE2\x80\xA8sep", 3));
  root.has_children = true;

  struct Case {
    const char* what;
    const FolderEntry* folder;
    uint64_t depth;
  };
  // Points into root's own tree, as the case below for the stale folder does, so root must not be
  // moved or have its children changed while the cases are in use. It is copied into the full scan
  // later.
  const FolderEntry& docs_ref = root.children[1].folder();
  const Case cases[] = {
      {"root at depth 0: no children, not loaded", &root, 0},
      {"root at depth 1: top folders cut", &root, 1},
      {"root at depth 2", &root, 2},
      {"root at depth 3", &root, 3},
      {"root beyond the tree", &root, 50},
      {"a nested folder at depth 1", &docs_ref, 1},
      {"a nested folder at depth 3", &docs_ref, 3},
      {"a folder marked with children, none loaded, at depth 2", &root.children[2].folder(), 2},
  };
  for (const Case& c : cases) {
    std::string expected;
    // The reference result: a real copy cut to the depth, then written by the ordinary writer. The
    // direct writer must give the same bytes without that copy.
    write_folder_entry_json(quillvane::scanner::folder_to_depth(*c.folder, c.depth), expected);
    std::string got = "x";
    write_folder_to_depth_json(*c.folder, c.depth, got);
    EXPECT_EQ(got, "x" + expected) << c.what;
    // The estimate may be too high but never too low, whereas the size below must be exact.
    EXPECT_GE(folder_to_depth_json_estimate(*c.folder, c.depth), expected.size()) << c.what;
    // The size a reply is refused by is the text's own, known before it is written.
    EXPECT_EQ(folder_to_depth_json_size(*c.folder, c.depth), expected.size()) << c.what;
    std::string children;
    write_children_cut_json(*c.folder, children);
    EXPECT_EQ(children_cut_json_size(*c.folder), children.size()) << c.what;
  }
  // Nodes below the folder are counted, not the folder itself. Depth 1 gives root's 5 children;
  // depth 2 adds the 2 in docs, the other folders being empty, which makes 7.
  EXPECT_EQ(folder_to_depth_node_count(root, 0), 0u);
  EXPECT_EQ(folder_to_depth_node_count(root, 1), 5u);
  EXPECT_EQ(folder_to_depth_node_count(root, 2), 7u);

  // The summary of a whole scan, and duplicate reports, counted the same way.
  ScanResult full;
  // A copy, since root was needed whole above. The largest drive total, the escapes in an error
  // and an empty message are there to vary the text's length.
  full.root = root;
  full.drive_total = UINT64_MAX;
  full.scan_duration_ms = 12;
  full.errors = {{"C:/locked", "Access is denied\t\x02"}, {"C:/x", ""}};
  full.largest_files = {sample_file(), make_file_entry("C:/a \"q\".txt", "a \"q\".txt", 2)};
  full.category_totals = {{FileCategory::Application, 5, 1, 7}, {FileCategory::Other, 0, 0, 0}};
  full.size_on_disk_measured = true;
  std::string summary;
  write_scan_result_json(quillvane::scanner::scan_summary(full), summary);
  EXPECT_EQ(scan_summary_json_size(full), summary.size());
  // A default result covers the smallest summary, with its lists empty.
  EXPECT_EQ(scan_summary_json_size(ScanResult{}),
            to_json_text(quillvane::scanner::scan_summary(ScanResult{}), write_scan_result_json).size());

  SavedDuplicates saved;
  saved.min_size = 1;
  // Three files of 3 bytes leave two redundant ones, hence 6 wasted. The second group has no
  // files, which tests the size of an empty list inside a group.
  saved.report.groups = {{3, 6, {sample_file(), sample_file(), sample_file()}}, {1, 0, {}}};
  saved.report.total_wasted = 6;
  saved.report.truncated = true;
  EXPECT_EQ(duplicate_report_json_size(saved.report), to_json_text(saved.report, write_duplicate_report_json).size());
  EXPECT_EQ(saved_duplicates_json_size(saved), to_json_text(saved, write_saved_duplicates_json).size());
}
