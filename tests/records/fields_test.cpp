#include <gtest/gtest.h>

#include <cstddef>

#include "records/fields.hpp"
#include "scanner/filters.hpp"

using namespace quillvane::records;
using quillvane::scanner::make_file_entry;

// Named, not anonymous: its conversion is declared only, for the checks below.
namespace fields_test {
// Stands for any member's value, so that R{AnyMember{}, ...} compiles for
// exactly as many initializers as R has members.
struct AnyMember {
  template <class T>
  operator T() const;
};
template <class R, class... A>
constexpr size_t member_count() {
  if constexpr (requires { R{A{}..., AnyMember{}}; })
    return member_count<R, A..., AnyMember>();
  else
    return sizeof...(A);
}
}  // namespace fields_test
using fields_test::member_count;

// The cuts and the encoders reach a record's fields through its table only:
// a member added to a record but not to its table would be dropped by all of
// them. Each count here is the table's, with the members the table reaches
// otherwise.
// FileEntry: name, path and extension are one text block; modified, accessed
// and created are three times and one word of presence bits.
static_assert(member_count<FileEntry>() == kFieldCount<FileEntry> - 2 + 1);
// FolderEntry: name and path are one text block; modified and accessed two
// times and their presence bits; paths_follow_tree is the cache's own mark.
static_assert(member_count<FolderEntry>() == kFieldCount<FolderEntry> - 1 + 1 + 1);
// ScanResult: links is the index of its files of several links, kept in
// memory only.
static_assert(member_count<ScanResult>() == kFieldCount<ScanResult> + 1);

TEST(CopyFields, CopiesEveryFieldButThoseSkipped) {
  FolderEntry from = make_folder_entry("C:/docs", "docs");
  from.total_size = 1;
  from.file_count = 2;
  from.subfolder_count = 3;
  from.children.emplace_back(make_file_entry("C:/docs/a.txt", "a.txt", 1));
  from.has_children = true;
  from.set_modified(-4);
  from.set_accessed(5);
  from.error = "Access is denied";
  from.allocated_size = 6;
  from.cloud_only_size = 7;
  FolderEntry whole;
  copy_fields(from, whole, [](std::string_view) { return false; });
  EXPECT_EQ(whole, from);
  EXPECT_NE(whole.text.path().data(), from.text.path().data()) << "a text of its own";

  FolderEntry header;
  header.children_loaded = false;
  copy_fields(from, header, [](std::string_view key) { return key == "children" || key == "childrenLoaded"; });
  FolderEntry expected = from;
  expected.children.clear();
  expected.children_loaded = false;
  EXPECT_EQ(header, expected);

  FileEntry file = make_file_entry("C:/docs/Report.PDF", "Report.PDF", 9);
  file.set_created(3);
  file.is_hidden = file.is_system = file.is_readonly = file.cloud_only = true;
  file.allocated_size = 11;
  FileEntry copy;
  copy_fields(file, copy, [](std::string_view) { return false; });
  EXPECT_EQ(copy, file);
  EXPECT_EQ(copy.extension(), file.extension());
}
