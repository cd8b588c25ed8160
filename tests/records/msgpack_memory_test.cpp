// What a streaming decoder asks memory for: a declared length is checked
// before its bytes are read, a skipped value is read past, and the windows
// it reads into count against its budget. The sources here make their bytes
// as they are read, so a header may declare gigabytes that no test holds.
#include <gtest/gtest.h>

#include <string>

#include "records/msgpack.hpp"
#include "records/msgpack_support.hpp"
#include "support/made_source.hpp"

using namespace quillvane;
using namespace quillvane::records;
using quillvane::test::MadeSource;
using quillvane::test::Pk;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// A str 32 header for `n` bytes.
std::string str32(uint64_t n) {
  return {'\xdb', static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

enum class Reader { Scan, File, Node };

struct Case {
  const char* what;
  Reader reader;
  std::string head;
  uint64_t filler;  // bytes of the one long text, which `head` declares
  std::string tail;
  std::string error;  // empty: it reads
};

}  // namespace

TEST(MsgpackMemory, LongTextsAreRefusedAtTheirHeaderAndSkippedOnesReadPast) {
  constexpr uint64_t kHuge = 4'294'000'000;
  constexpr uint64_t kBudget = 4 * kMiB;
  const std::string too_large = "too large";
  const std::string rest_of_file = Pk().u(5).str("txt").str("document").nil().nil().nil().b(false).b(false).b(false);
  // The eleven required fields of a file as map entries.
  const std::string keyed_file_fields = Pk().str("name")
                                            .str("a")
                                            .str("path")
                                            .str("C:/a")
                                            .str("size")
                                            .u(5)
                                            .str("extension")
                                            .str("txt")
                                            .str("category")
                                            .str("document")
                                            .str("modified")
                                            .nil()
                                            .str("accessed")
                                            .nil()
                                            .str("created")
                                            .nil()
                                            .str("isHidden")
                                            .b(false)
                                            .str("isSystem")
                                            .b(false)
                                            .str("isReadonly")
                                            .b(false);
  const Case cases[] = {
      {"a root name of 4 GB", Reader::Scan, Pk().arr(9).arr(13).raw(str32(kHuge)), kHuge, "",
       "Snapshot is damaged: a name of 4294000000 bytes, longer than 1024"},
      {"a file's path of 4 GB", Reader::File, Pk().arr(11).str("a").raw(str32(kHuge)), kHuge, rest_of_file,
       "Snapshot is damaged: a path of 4294000000 bytes, longer than 131072"},
      {"a keyed node's name of 4 GB", Reader::Node, Pk().map(12).str("kind").str("file").str("name").raw(str32(kHuge)),
       kHuge, "", "Snapshot is damaged: a name of 4294000000 bytes, longer than 1024"},
      {"a keyed node's name by number", Reader::Node, Pk().map(12).u(0).raw(str32(2000)), 2000, "",
       "Snapshot is damaged: a name of 2000 bytes, longer than 1024"},
      // Texts without a length of their own are bounded by the budget alone.
      {"a file's extension of 4 GB", Reader::File, Pk().arr(11).str("a").str("C:/a").u(5).raw(str32(kHuge)), kHuge, "",
       too_large},
      {"an extension of 8 MiB, twice the budget", Reader::File,
       Pk().arr(11).str("a").str("C:/a").u(5).raw(str32(8 * kMiB)), 8 * kMiB, "", too_large},
      // Values no field takes are read past, of any length.
      {"an unknown key's 4 GB text in a keyed file", Reader::File, Pk().map(12).str("junk").raw(str32(kHuge)), kHuge,
       keyed_file_fields, ""},
      {"an unknown key's 4 GB text in a keyed node", Reader::Node,
       Pk().map(13).str("kind").str("file").str("junk").raw(str32(kHuge)), kHuge, keyed_file_fields, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeSource source(c.head, c.filler, 'a', c.tail);
    MsgpackDecoder d(source, kMsgpackNestingBudget, 64 << 10);
    d.set_memory_budget(kBudget, "too large");
    bool ok = false;
    std::string error;
    switch (c.reader) {
      case Reader::Scan: {
        auto r = read_scan_result_msgpack(d);
        ok = r.ok();
        if (!ok) error = r.error();
        break;
      }
      case Reader::File: {
        auto r = read_file_entry_msgpack(d);
        ok = r.ok();
        if (!ok) error = r.error();
        break;
      }
      case Reader::Node: {
        auto r = read_tree_node_msgpack(d);
        ok = r.ok();
        if (!ok) error = r.error();
        break;
      }
    }
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(source.bytes_read(), source.total());
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      // Refused at the header: the long text was never read.
      EXPECT_LT(source.bytes_read(), 8 * kMiB + (64 << 10));
    }
    EXPECT_LE(d.memory_peak(), kBudget);
    EXPECT_LT(d.memory_peak(), kMiB);
  }
}

TEST(MsgpackMemory, TheWindowCountsAgainstTheBudget) {
  // A folder's error text (no length of its own) of 3 MiB must be held in
  // the window whole: within a 16 MiB budget it reads, and the window is in
  // the count; within 4 MiB the window cannot grow to it.
  const std::string head =
      Pk().arr(11).str("d").str("C:/d").u(0).u(0).u(0).arr(0).b(false).b(true).nil().nil().raw(str32(3 * kMiB));
  for (const uint64_t budget : {16 * kMiB, 4 * kMiB}) {
    SCOPED_TRACE(budget);
    MadeSource source(head, 3 * kMiB, 'a', "");
    MsgpackDecoder d(source, kMsgpackNestingBudget, 64 << 10);
    d.set_memory_budget(budget, "too large");
    auto r = read_folder_entry_msgpack(d);
    EXPECT_LE(d.memory_peak(), budget);
    if (budget == 16 * kMiB) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->error->size(), 3 * kMiB);
      EXPECT_GE(d.memory_peak(), 6 * kMiB);  // the window and the kept copy
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "too large");
      EXPECT_EQ(d.error_kind(), MsgpackErrorKind::MemoryLimit);
    }
  }
}
