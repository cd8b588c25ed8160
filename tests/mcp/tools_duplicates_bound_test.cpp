// The duplicate tool's reply within the memory bound of stored files, over
// saved reports of many tiny files written as a stream.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "snapshots/snapshot.hpp"
#include "support/zstd_stream.hpp"
#include "tool_fixture.hpp"

using namespace quillvane;
using nlohmann::json;
using quillvane::test::be32;
using quillvane::test::ToolTest;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// The smallest file record: no name, no path, size 0, no times.
const std::string kFile("\x9d\xa0\xa0\x00\xc0\x08\xc0\xc0\xc0\xc2\xc2\xc2\x00\xc2", 14);

// A saved report of groups of the given numbers of such files, in that
// order, compressed as one stream a thousand files at a time.
std::string saved_report(const std::vector<uint32_t>& groups) {
  test::ZstdStream z;
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += kFile;
  // [minSize 0, [groups, totalWasted 0, redundantFiles 0, truncated false], includeSystem false]
  z.add(std::string("\x93\x00\x94\xdd", 4) + be32(static_cast<uint32_t>(groups.size())));
  for (const uint32_t files : groups) {
    z.add(std::string("\x93\x00\x00\xdd", 4) + be32(files));
    for (uint32_t i = 0; i < files / 1000; ++i) z.add(thousand);
    for (uint32_t i = 0; i < files % 1000; ++i) z.add(kFile);
  }
  return z.finish(std::string("\x00\x00\xc2\xc2", 4));
}

}  // namespace

// The fault mended: "limit" caps the groups, not their files, and one call on
// a saved report of one group of 4,000,000 files (a file of a few KiB) took
// the server past the quarter of memory building values it could not send.
// A call is refused before any value is built, counted over the groups it
// keeps: their records, the values, the text and the body that carries it.
TEST_F(ToolTest, DuplicateRepliesPastTheBoundAreRefusedBeforeAnyValueIsBuilt) {
  test::write_file(home_.data_dir() / "duplicates" / "C.dupes", saved_report({4'000'000}));
  test::write_file(home_.data_dir() / "duplicates" / "E.dupes", saved_report({2, 20'000}));
  struct Case {
    const char* drive;
    json limit;
    uint64_t bound;
    std::optional<uint64_t> files;  // those of the groups answered; none: refused
    std::string refusal = "";
  };
  const Case cases[] = {
      {"C", nullptr, 1024 * kMiB, std::nullopt, "Duplicate report is too large: 4000000 files"},
      // Only the kept groups count.
      {"E", 1, 32 * kMiB, 2},
      // A text far below the cap, but values that do not fit beside it.
      {"E", nullptr, 32 * kMiB, std::nullopt, "Duplicate report is too large: 20002 files"},
      {"E", nullptr, 256 * kMiB, 20'002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " limit " + c.limit.dump() + " bound " + std::to_string(c.bound / kMiB));
    snapshots::set_snapshot_memory_limit_for_testing(c.bound);
    json args = {{"drive", c.drive}};
    if (!c.limit.is_null()) args["limit"] = c.limit;
    if (!c.files) {
      EXPECT_EQ(fail("get_duplicates", args), c.refusal);
      continue;
    }
    const json r = ok("get_duplicates", args);
    uint64_t files = 0;
    for (const json& g : r["groups"]) files += g["files"].size();
    EXPECT_EQ(files, *c.files);
  }
  snapshots::set_snapshot_memory_limit_for_testing(0);
}
