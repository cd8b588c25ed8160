/*
 * Tests deletion from the call down to the disk: each test builds files on the fixture drives,
 * deletes through delete_paths or delete_command, and compares outcomes, freed bytes, events, log
 * rows and what is left. Many tests loop over both modes and call SetUp again in each round, which
 * moves the start of the log so that new_log_rows returns that round's rows alone. The file system
 * hook receives an operation and a name; through it tests count calls, make one fail or change the
 * tree in the middle of a deletion. ResolverTest repeats its cases with both ways of looking up a
 * path.
 */
#include "deletion/delete.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.hpp"
#include "deletion/delete_item.hpp"
#include "deletion/delete_support.hpp"
#include "platform/fs_at.hpp"

using namespace quillvane;
using namespace quillvane::test;
using deletion::DeleteOutcome;

namespace quillvane::deletion {
// It sits in the namespace of DeleteOutcome because googletest finds PrintTo by argument-dependent
// lookup.
void PrintTo(const DeleteOutcome& o, std::ostream* os) {
  *os << "{" << o.path << ", " << (o.success ? "ok" : "failed") << ", " << o.error.value_or("null") << "}";
}
}  // namespace quillvane::deletion

namespace {

// Both modes report the same Linux errno, in words for a permanent deletion and as a bare code for
// the trash.
const std::string kMissingPermanent = "No such file or directory (os error 2)";
const std::string kMissingTrash = "Shell delete failed (code 2)";  // ENOENT
const std::string kLinkPermanent = "Too many levels of symbolic links (os error 40)";
const std::string kLinkTrash = "Shell delete failed (code 40)";  // ELOOP

const char* mode_word(bool permanent) { return permanent ? "Permanent" : "RecycleBin"; }

// Formats the expected event with the writer from the deletion code, so a match shows the values
// sent and not the JSON form; the first test spells that form out.
std::string progress(uint64_t processed, uint64_t total, const std::string& path) {
  return deletion::write_delete_progress_json({processed, total, path});
}

DeleteOutcome failed(const std::string& path, const std::string& error) { return {path, false, error}; }
DeleteOutcome succeeded(const std::string& path) { return {path, true, std::nullopt}; }

// The target is stored as given and need not exist. A relative one is resolved from the folder of
// the link.
void make_link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

TEST_F(DeletionTest, EventsOutcomesAndLogRowsFollowTheItemsInOrder) {
  make_file(d_ / "a.txt", 5);
  make_file(d_ / "dir/x", 3);
  make_file(d_ / "dir/sub/y", 4);
  std::vector<std::pair<bool, bool>> seen;  // a.txt and dir present when each event was sent
  sink_->on_event = [&] { seen.emplace_back(fs::exists(d_ / "a.txt"), fs::exists(d_ / "dir")); };

  const auto r = deletion::delete_paths(app_, {"D:/a.txt", "D:/missing", "D:/dir"}, true);

  const std::vector<std::pair<std::string, std::string>> events = {
      {"delete-progress", R"({"processed":0,"total":3,"currentPath":"D:/a.txt"})"},
      {"delete-progress", R"({"processed":1,"total":3,"currentPath":"D:/missing"})"},
      {"delete-progress", R"({"processed":2,"total":3,"currentPath":"D:/dir"})"},
      {"delete-progress", R"({"processed":3,"total":3,"currentPath":""})"},
  };
  EXPECT_EQ(sink_->events, events);
  // An event goes out before its item is handled: a.txt still exists at the first and is gone at
  // the second, and dir lasts until the closing one. The failed item counts as processed too, so
  // the count still reaches 3 of 3.
  const std::vector<std::pair<bool, bool>> states = {{true, true}, {false, true}, {false, true}, {false, false}};
  EXPECT_EQ(seen, states);
  EXPECT_EQ(r.outcomes, (std::vector<DeleteOutcome>{succeeded("D:/a.txt"), failed("D:/missing", kMissingPermanent),
                                                    succeeded("D:/dir")}));
  // 5 for a.txt plus 3 + 4 for the files in dir; the missing item adds nothing.
  EXPECT_EQ(r.total_freed, 12u);
  // The second piece needs the delimiter j because its text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(deletion::serialize_delete_result(r),
            R"({"outcomes":[{"path":"D:/a.txt","success":true,"error":null},)"
            R"j({"path":"D:/missing","success":false,"error":"No such file or directory (os error 2)"},)j"
            R"({"path":"D:/dir","success":true,"error":null}],"totalFreed":12})");
  EXPECT_EQ(new_log_rows(), (std::vector<LogRow>{{"Permanent", "success", "5", "D:\\a.txt", ""},
                                                 {"Permanent", "failed", "0", "D:\\missing", kMissingPermanent},
                                                 {"Permanent", "success", "7", "D:\\dir", ""}}));
  EXPECT_TRUE(fs::exists(d_));
  EXPECT_TRUE(fs::is_empty(d_));
}

TEST_F(DeletionTest, NoPathsSendsOnlyTheClosingEvent) {
  const auto r = deletion::delete_paths(app_, {}, false);
  EXPECT_EQ(deletion::serialize_delete_result(r), R"({"outcomes":[],"totalFreed":0})");
  // The closing event is sent even for 0 of 0, so a listener can wait for it in every case tested
  // here.
  ASSERT_EQ(sink_->events.size(), 1u);
  EXPECT_EQ(sink_->events[0].second, progress(0, 0, ""));
  EXPECT_TRUE(new_log_rows().empty());
}

TEST_F(DeletionTest, RecycleBinMovesFilesAndFoldersToTheHomeTrash) {
  make_file(d_ / "rb-file.txt", 6);
  make_file(d_ / "rb-folder/in.txt", 2);
  make_file(d_ / "rb-folder/deep/more.txt", 3);
  make_file(e_ / "target.txt", 100);
  make_link(e_ / "target.txt", d_ / "rb-folder/lnk");

  const auto r = deletion::delete_paths(app_, {"D:/rb-file.txt", "D:/rb-folder"}, false);

  EXPECT_EQ(r.outcomes, (std::vector<DeleteOutcome>{succeeded("D:/rb-file.txt"), succeeded("D:/rb-folder")}));
  // 6 + 2 + 3: the link in the folder adds nothing, although its target holds 100 bytes.
  EXPECT_EQ(r.total_freed, 11u);
  EXPECT_FALSE(fs::exists(d_ / "rb-file.txt"));
  EXPECT_FALSE(fs::exists(d_ / "rb-folder"));
  EXPECT_EQ(fs::file_size(home_trash() / "files/rb-file.txt"), 6u);
  EXPECT_EQ(fs::file_size(home_trash() / "files/rb-folder/deep/more.txt"), 3u);
  EXPECT_TRUE(fs::is_symlink(home_trash() / "files/rb-folder/lnk"));
  EXPECT_EQ(fs::file_size(e_ / "target.txt"), 100u);
  // The info file records the real path on disk and not the D: form, as the trash knows nothing of
  // the drive table.
  EXPECT_NE(read_file(home_trash() / "info/rb-file.txt.trashinfo").find("Path=" + (d_ / "rb-file.txt").string()),
            std::string::npos);
  EXPECT_EQ(new_log_rows(), (std::vector<LogRow>{{"RecycleBin", "success", "6", "D:\\rb-file.txt", ""},
                                                 {"RecycleBin", "success", "5", "D:\\rb-folder", ""}}));
}

TEST_F(DeletionTest, EmptyPathsAndWholeDrivesAreRefusedInBothModes) {
  make_file(d_ / "keep/a.txt", 9);
  struct Case {
    std::string path, error, logged_size;
  };
  const std::string none = std::string(deletion::kNoPathGiven), drive = std::string(deletion::kWholeDrive);
  // Blanks around the path, a lower-case letter, repeated slashes and a backslash do not hide a
  // whole drive. The bytes E3 80 80 are U+3000, a wide space, so trimming has to go beyond ASCII.
  // C: is refused like D: although the fixture's table has no such drive.
  const std::vector<Case> cases = {
      {"", none, "0"},
      {"   ", none, "0"},
      {"\t\xE3\x80\x80\n", none, "0"},
      {"C:", drive, "0"},
      {"C:/", drive, "0"},
      {"c:\\", drive, "0"},
      {" C: ", drive, "0"},
      {"d://", drive, "0"},
      {"D:\\", drive, "0"},
      // Unlike other refused items a whole drive is not measured: that
      // would walk all of it while the page waits.
      {"D:", drive, "0"},
      {"D:/", drive, "0"},
  };
  for (bool permanent : {false, true}) {
    // Starts the log count afresh, so that rows holds one row per case and not those of the other
    // mode as well.
    SetUp();
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(c.path);
    int calls = 0;
    // Returning 0 lets an operation go ahead, so this hook only counts. It refers to calls, which
    // ends with the round, and is therefore removed right after the deletion.
    platform::set_fs_hook_for_testing([&](std::string_view, std::string_view) {
      ++calls;
      return 0;
    });
    const auto r = deletion::delete_paths(app_, paths, permanent);
    platform::set_fs_hook_for_testing(nullptr);
    EXPECT_EQ(calls, 0) << "nothing is looked at, let alone walked";
    const auto rows = new_log_rows();
    ASSERT_EQ(r.outcomes.size(), cases.size());
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(r.outcomes[i], failed(cases[i].path, cases[i].error)) << permanent;
      // The outcome keeps the path as the caller wrote it, while the log turns each slash into a
      // backslash.
      std::string windows = cases[i].path;
      std::replace(windows.begin(), windows.end(), '/', '\\');
      // Control characters are logged as visible marks (tested with the log).
      windows = text::mark_code_points(windows, text::is_control_code_point);
      EXPECT_EQ(rows[i], (LogRow{mode_word(permanent), "failed", cases[i].logged_size, windows, cases[i].error}));
    }
    EXPECT_EQ(r.total_freed, 0u);
    EXPECT_EQ(fs::file_size(d_ / "keep/a.txt"), 9u);
  }
}

TEST_F(DeletionTest, ProtectedLocationsAreRefusedOnlyForPermanentDeletion) {
  make_file(d_ / "Backup/Windows/a.txt", 4);
  make_file(d_ / ".Trash-1000/files/b.txt", 2);
  // Three kinds of refusal: a path in the system folder, one below a Windows folder that is not at
  // the root of its drive, and one inside a trash folder.
  const std::vector<std::string> paths = {"C:/Windows/Temp/x.tmp", "D:/Backup/Windows/a.txt",
                                          "D:/.Trash-1000/files/b.txt"};
  const std::string refused = std::string(deletion::kProtectedLocation);

  auto r = deletion::delete_paths(app_, paths, true);
  EXPECT_EQ(r.outcomes, (std::vector<DeleteOutcome>{failed(paths[0], refused), failed(paths[1], refused),
                                                    failed(paths[2], refused)}));
  // A protected item is still measured for the log, hence 4 and 2. The first has size 0 because
  // drive C is not in the table.
  EXPECT_EQ(new_log_rows(),
            (std::vector<LogRow>{{"Permanent", "failed", "0", "C:\\Windows\\Temp\\x.tmp", refused},
                                 {"Permanent", "failed", "4", "D:\\Backup\\Windows\\a.txt", refused},
                                 {"Permanent", "failed", "2", "D:\\.Trash-1000\\files\\b.txt", refused}}));
  EXPECT_TRUE(fs::exists(d_ / "Backup/Windows/a.txt"));
  EXPECT_TRUE(fs::exists(d_ / ".Trash-1000/files/b.txt"));

  // The trash is not asked about protection; C: is not a drive here.
  r = deletion::delete_paths(app_, {paths[0], paths[1]}, false);
  EXPECT_EQ(r.outcomes, (std::vector<DeleteOutcome>{failed(paths[0], kMissingTrash), succeeded(paths[1])}));
  EXPECT_EQ(r.total_freed, 4u);
  EXPECT_FALSE(fs::exists(d_ / "Backup/Windows/a.txt"));
}

TEST_F(DeletionTest, DotComponentsAreRefusedBeforeAnythingIsMeasured) {
  make_file(d_ / "a.txt", 3);
  make_file(d_ / "dir/f", 5);
  // The check covers dots in the middle, at the end, without a drive and after a backslash, which
  // counts as a separator here even though it is otherwise part of a name. D:/dir/../a.txt would
  // lead to an existing 3-byte file, so a logged size of 0 shows that the refusal comes before the
  // measuring.
  const std::vector<std::string> paths = {"D:/x/..",    "D:/../../etc",    "D:/./a.txt", "D:/dir/.",
                                          "D:/dir\\..", "D:/dir/../a.txt", "..",         "D:/dir/./"};
  for (bool permanent : {false, true}) {
    SetUp();
    const auto r = deletion::delete_paths(app_, paths, permanent);
    const auto rows = new_log_rows();
    ASSERT_EQ(rows.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(r.outcomes[i], failed(paths[i], std::string(deletion::kDotComponents)));
      EXPECT_EQ(rows[i].size, "0") << paths[i];
    }
    EXPECT_TRUE(fs::exists(d_ / "a.txt"));
    EXPECT_TRUE(fs::exists(d_ / "dir/f"));
  }
}

TEST_F(DeletionTest, PathsOutsideTheDriveTableNameNothing) {
  make_file(d_ / "a.txt", 3);
  // D:a.txt and D:\a.txt lack the slash after the colon, Q: is not in the table, and the last
  // entry is the real path of a file that exists. They all fail as missing, with no message of
  // their own.
  const std::vector<std::string> paths = {
      "/etc", "etc/x", "C:x", "D:a.txt", "Q:/a.txt", "D:\\a.txt", (d_ / "a.txt").string()};
  for (bool permanent : {false, true}) {
    SetUp();
    const auto r = deletion::delete_paths(app_, paths, permanent);
    const auto rows = new_log_rows();
    ASSERT_EQ(rows.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(r.outcomes[i], failed(paths[i], permanent ? kMissingPermanent : kMissingTrash));
      EXPECT_EQ(rows[i].size, "0") << paths[i];
    }
    EXPECT_EQ(fs::file_size(d_ / "a.txt"), 3u);
  }
}

TEST_F(DeletionTest, BackslashIsAnOrdinaryCharacterOfAName) {
  for (bool permanent : {false, true}) {
    SetUp();
    // Each mode gets its own name, so the rounds do not meet each other's files.
    const std::string name = permanent ? "p\\b.txt" : "r\\b.txt";
    const std::string path = "D:/" + name;
    make_file(d_ / name, 4);
    // A decoy at the place the path would name if the backslash were a separator, p/b.txt or
    // r/b.txt. It holds 6 bytes and the real file 4, so the freed total tells which one was taken.
    make_file(d_ / name.substr(0, 1) / "b.txt", 6);
    // The sink is shared by both rounds; without this, events[0] below would still be the first
    // round's.
    sink_->events.clear();

    const auto r = deletion::delete_paths(app_, {path}, permanent);

    EXPECT_EQ(r.outcomes, std::vector<DeleteOutcome>{succeeded(path)});
    EXPECT_EQ(r.total_freed, 4u);
    EXPECT_FALSE(fs::exists(d_ / name));
    EXPECT_EQ(fs::file_size(d_ / name.substr(0, 1) / "b.txt"), 6u);
    ASSERT_FALSE(sink_->events.empty());
    // JSON writes the backslash doubled, and in a raw string both characters stand as they are.
    EXPECT_EQ(sink_->events[0].second,
              R"({"processed":0,"total":1,"currentPath":"D:/)" + name.substr(0, 1) + R"(\\b.txt"})");
    // Only the log shows the backslash form.
    EXPECT_EQ(new_log_rows(), (std::vector<LogRow>{{mode_word(permanent), "success", "4", "D:\\" + name, ""}}));
  }
}

TEST_F(DeletionTest, NulPathsAreRefusedWithoutMeasuringOrTouchingAnything) {
  make_file(d_ / "photos/a.jpg", 5);
  make_file(d_ / "Windows/x.sys", 3);
  // The explicit lengths keep the NUL, where a plain literal would end at it. Cut off there, the
  // first path would name the folder D:/photos and the third the file a.jpg, both of which exist.
  const std::vector<std::string> paths = {std::string("D:/photos\0.tmp", 15), std::string("D:/Windows\0", 11),
                                          std::string("D:/photos/a.jpg\0", 16), std::string("\0", 1)};
  for (bool permanent : {false, true}) {
    SetUp();
    sink_->events.clear();
    const auto r = deletion::delete_paths(app_, paths, permanent);
    const auto rows = new_log_rows();
    ASSERT_EQ(rows.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(r.outcomes[i], failed(paths[i], std::string(deletion::kNulInPath)));
      std::string windows = paths[i];
      std::replace(windows.begin(), windows.end(), '/', '\\');
      windows = text::mark_code_points(windows, text::is_control_code_point);
      EXPECT_EQ(rows[i], (LogRow{mode_word(permanent), "failed", "0", windows, std::string(deletion::kNulInPath)}));
    }
    // Refused items are announced as well: one event for each path plus the closing one.
    EXPECT_EQ(sink_->events.size(), paths.size() + 1);
    EXPECT_EQ(r.total_freed, 0u);
    EXPECT_EQ(fs::file_size(d_ / "photos/a.jpg"), 5u);
    EXPECT_EQ(fs::file_size(d_ / "Windows/x.sys"), 3u);
  }
}

TEST_F(DeletionTest, NamesThatAreNotUtf8AreFoundByTheirBytesUnlessAmbiguous) {
  // The scan shows "pair\xff" and a real "pair\uFFFD" alike.
  const std::string fffd = "\xef\xbf\xbd";
  for (bool permanent : {false, true}) {
    SetUp();
    // The first round leaves the two pair files and an emptied folder behind, so the drive is
    // cleared before the next.
    fs::remove_all(d_);
    make_file(d_ / "pair\xff", 2);
    make_file(d_ / ("pair" + fffd), 3);
    make_file(d_ / "solo\xfe.txt", 4);
    make_file(d_ / "dir\xff/in\xfe", 5);
    const auto r = deletion::delete_paths(
        app_, {"D:/pair" + fffd, "D:/solo" + fffd + ".txt", "D:/dir" + fffd + "/in" + fffd}, permanent);
    // The first path fits two names on disk and is refused, so neither file is touched. The other
    // two fit one name each, and a folder on the way is matched like the last component.
    EXPECT_EQ(r.outcomes, (std::vector<DeleteOutcome>{
                              failed("D:/pair" + fffd, deletion::ambiguous_name_text("D:/pair" + fffd)),
                              succeeded("D:/solo" + fffd + ".txt"), succeeded("D:/dir" + fffd + "/in" + fffd)}))
        << permanent;
    // 4 for the solo file plus 5 for the one in the folder.
    EXPECT_EQ(r.total_freed, 9u);
    EXPECT_EQ(new_log_rows().at(0).size, "0");
    EXPECT_EQ(fs::file_size(d_ / "pair\xff"), 2u);
    EXPECT_EQ(fs::file_size(d_ / ("pair" + fffd)), 3u);
    EXPECT_FALSE(fs::exists(d_ / "solo\xfe.txt"));
    EXPECT_FALSE(fs::exists(d_ / "dir\xff/in\xfe"));
    EXPECT_TRUE(fs::exists(d_ / "dir\xff"));
  }
  // The trash keeps the raw byte of the name and not the replacement character that was passed in.
  EXPECT_EQ(fs::file_size(home_trash() / "files/solo\xfe.txt"), 4u);
}

TEST_F(DeletionTest, ALinkInsideADeletedFolderLeavesItsTargetAlone) {
  for (bool permanent : {false, true}) {
    SetUp();
    const std::string dir = permanent ? "pdir" : "rdir";
    make_file(d_ / dir / "own.txt", 3);
    make_file(e_ / "target/t.txt", 50);
    make_file(e_ / "file.txt", 70);
    make_link(e_ / "target", d_ / dir / "to_dir");
    make_link(e_ / "file.txt", d_ / dir / "sub/to_file");
    // From d/dir the two steps up reach the folder that holds both d and e, so this link does lead
    // to the real target.
    make_link("../../e/target", d_ / dir / "rel");
    make_link("nowhere", d_ / dir / "dangling");
    // A link given as the item itself: the link is removed and its target stays.
    make_link(e_ / "target", d_ / (dir + "-lnk"));

    const auto r = deletion::delete_paths(app_, {"D:/" + dir, "D:/" + dir + "-lnk"}, permanent);

    EXPECT_EQ(r.outcomes, (std::vector<DeleteOutcome>{succeeded("D:/" + dir), succeeded("D:/" + dir + "-lnk")}));
    EXPECT_EQ(r.total_freed, 3u);  // links count nothing
    // symlink_status looks at the link itself. A plain exists follows it and would report a
    // leftover dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(d_ / dir)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(d_ / (dir + "-lnk"))));
    EXPECT_EQ(fs::file_size(e_ / "target/t.txt"), 50u);
    EXPECT_EQ(fs::file_size(e_ / "file.txt"), 70u);
    const auto rows = new_log_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size, "3");
    EXPECT_EQ(rows[1].size, "0");
  }
}

// Each case runs with openat2 and with the per-component lookup.
class ResolverTest : public DeletionTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Tests that call SetUp again get the same lookup back, since this override applies the
  // parameter each time. DeletionTest::TearDown turns openat2 on again.
  void SetUp() override {
    DeletionTest::SetUp();
    platform::use_openat2_for_testing(GetParam());
  }
};
// The returned word becomes part of the test name, where googletest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Lookup, ResolverTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openat2" : "per_component"; });

TEST_P(ResolverTest, ALinkInTheMiddleOfAPathNeverRedirectsADeletion) {
  make_file(e_ / "passwd", 10);
  make_file(e_ / "sub/x", 1);
  make_link(e_, d_ / "home/u/lnk");
  make_file(d_ / "a.txt", 1);
  // The first two pass through the link lnk and must fail with ELOOP instead of reaching drive E.
  // The third uses a plain file as a folder and gives ENOTDIR, code 20.
  const std::vector<std::string> paths = {"D:/home/u/lnk/passwd", "D:/home/u/lnk/sub", "D:/a.txt/x"};
  // No SetUp between the rounds: nothing gets deleted and the log is not read.
  for (bool permanent : {false, true}) {
    const auto r = deletion::delete_paths(app_, paths, permanent);
    EXPECT_EQ(r.outcomes,
              (std::vector<DeleteOutcome>{
                  failed(paths[0], permanent ? kLinkPermanent : kLinkTrash),
                  failed(paths[1], permanent ? kLinkPermanent : kLinkTrash),
                  failed(paths[2], permanent ? "Not a directory (os error 20)" : "Shell delete failed (code 20)"),
              }));
    // Measuring must not follow the link either; if it did, this would be the 10 bytes of passwd.
    EXPECT_EQ(deletion::measure_path_size(paths[0]), 0u);
  }
  EXPECT_EQ(fs::file_size(e_ / "passwd"), 10u);
  EXPECT_TRUE(fs::exists(e_ / "sub/x"));
  EXPECT_TRUE(fs::is_symlink(d_ / "home/u/lnk"));
}

TEST_P(ResolverTest, PathsLongerThanTheSystemTakesInOnePieceAreMeasuredAndDeleted) {
  // 24 folders of 200-byte names: past PATH_MAX, so the fixture is built by descriptor.
  const std::string name(200, 'n');
  std::string path = "D:";
  int fd = ::open(d_.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Goes down one level at a time and closes the parent once the child is open, so no call is
  // given more than a single 200-byte name.
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(fd = next, 0);
    path += "/" + name;
  }
  // Writes the first 5 and the first 3 bytes of the same text.
  for (const auto& [file, bytes] : {std::pair{"one.txt", 5}, std::pair{"two.txt", 3}}) {
    const int f = ::openat(fd, file, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(f, "12345", bytes), bytes);
    ::close(f);
  }
  ::close(fd);
  // 2 for the drive plus 24 times 201 for a slash and a name make 4826, and the file names come on
  // top.
  ASSERT_GT(path.size(), 4096u);

  EXPECT_EQ(deletion::measure_path_size("D:/" + name), 8u);
  const auto r = deletion::delete_paths(app_, {path + "/one.txt", "D:/" + name}, true);
  EXPECT_EQ(r.outcomes, (std::vector<DeleteOutcome>{succeeded(path + "/one.txt"), succeeded("D:/" + name)}));
  // The first item frees 5 bytes, so the tree measured after it holds only the 3 of two.txt.
  // Measuring both items up front would have given 13.
  EXPECT_EQ(r.total_freed, 8u);
  EXPECT_TRUE(fs::is_empty(d_));
}

TEST_P(ResolverTest, AFolderSwappedForALinkWhileBeingDeletedCannotRedirectIt) {
  // The folder D:/dir/sub is swapped for a link to E:/outside at each of its
  // lookups in turn (measuring, the look for mounts, removal), and once more
  // after it was opened and half emptied.
  struct Swap {
    std::string_view call, name;
    int nth;
  };
  int swapped_lookups = 0;
  // Run 0 swaps at the removal of the file a, when sub is already open. Run 1 swaps at the first
  // lookup of sub, run 2 at the second, and so on, until a run meets fewer lookups than its
  // number.
  for (int run = 0;; ++run) {
    const bool lookups = run > 0;
    const Swap swap = lookups ? Swap{"open_folder", "sub", run} : Swap{"remove", "a", 1};
    SetUp();
    // Rebuilds both sides, as the last run may have left a link in place of sub and the real
    // folder in stash.
    fs::remove_all(d_ / "dir");
    fs::remove_all(e_);
    make_file(d_ / "dir/sub/a", 1);
    make_file(d_ / "dir/sub/b", 1);
    make_file(e_ / "outside/keep1", 8);
    make_file(e_ / "outside/keep2", 8);
    int seen = 0;
    platform::set_fs_hook_for_testing([&](std::string_view call, std::string_view name) {
      // seen grows only when both call and name match, and the equality makes the swap happen once
      // even if more matching calls follow.
      if (call == swap.call && name == swap.name && ++seen == swap.nth) {
        fs::rename(d_ / "dir/sub", e_ / "stash");
        fs::create_directory_symlink(e_ / "outside", d_ / "dir/sub");
      }
      return 0;
    });

    const auto r = deletion::delete_paths(app_, {"D:/dir"}, true);
    platform::set_fs_hook_for_testing(nullptr);

    if (seen < swap.nth) break;  // no further lookup to swap at
    EXPECT_EQ(fs::file_size(e_ / "outside/keep1"), 8u) << swap.call << " " << swap.nth;
    EXPECT_EQ(fs::file_size(e_ / "outside/keep2"), 8u) << swap.call << " " << swap.nth;
    // In the lookup runs the outcome may differ with the lookup that met the link, so only the
    // files outside are checked.
    if (lookups) {
      ++swapped_lookups;
    } else {
      // The folder that was opened is emptied; the link in its place stays.
      EXPECT_EQ(r.outcomes, std::vector<DeleteOutcome>{failed("D:/dir", "Not a directory (os error 20)")});
      EXPECT_TRUE(fs::is_symlink(d_ / "dir/sub"));
    }
  }
  // Keeps the test from passing without having tried anything, for instance if the hook no longer
  // reported these lookups.
  EXPECT_GE(swapped_lookups, 2);
}

TEST_F(DeletionTest, AFailedRemovalKeepsWhatWasRemovedAndTheNextItemGoesOn) {
  make_file(d_ / "dir/locked.txt", 2);
  make_file(d_ / "b.txt", 3);
  // A nonzero return makes that step fail with this errno; EACCES is the 13 in the expected text.
  platform::set_fs_hook_for_testing([](std::string_view call, std::string_view name) {
    return call == "remove" && name == "locked.txt" ? EACCES : 0;
  });
  const auto r = deletion::delete_paths(app_, {"D:/dir", "D:/b.txt"}, true);
  EXPECT_EQ(r.outcomes,
            (std::vector<DeleteOutcome>{failed("D:/dir", "Permission denied (os error 13)"), succeeded("D:/b.txt")}));
  // Only b.txt counts. A folder that fails adds nothing to the total.
  EXPECT_EQ(r.total_freed, 3u);
  EXPECT_TRUE(fs::exists(d_ / "dir/locked.txt"));
}

TEST_P(ResolverTest, AMountInsideAFolderFailsTheItemAndIsNeverEntered) {
  make_file(e_ / "src/precious.txt", 11);
  make_file(d_ / "dir/own.txt", 3);
  make_file(d_ / "dir/zz/more.txt", 2);
  // Siblings enough that the listing meets some of them before a mount.
  for (int i = 0; i < 30; ++i) make_file(d_ / ("dir/f" + std::to_string(i)), 1);
  fs::create_directories(d_ / "dir/bind");
  fs::create_directories(d_ / "dir/tm");
  const bool openat2 = GetParam();
  // The body runs in a child with mounts of its own, so its findings come back as text: one JSON
  // line for each mode, the measured size, the number of removals and whether ram.txt survived.
  const ChildRun run = in_mount_namespace([&]() -> std::string {
    if (!bind_mount(e_ / "src", d_ / "dir/bind")) return kMountRefused;
    if (!tmpfs_mount(d_ / "dir/tm")) return kMountRefused;
    // Has to follow the mount; a file made before it would be hidden underneath.
    make_file(d_ / "dir/tm/ram.txt", 7);
    platform::use_openat2_for_testing(openat2);
    int removals = 0;
    platform::set_fs_hook_for_testing([&](std::string_view call, std::string_view) {
      // The comparison adds 1 for a removal and 0 for anything else, over both modes together.
      removals += call == "remove";
      return 0;
    });
    std::string out;
    for (bool permanent : {true, false}) {
      const auto r = deletion::delete_paths(
          app_, {"D:/dir", "D:/dir/bind/precious.txt", "D:/dir/bind", "D:/dir/tm/ram.txt"}, permanent);
      out += deletion::serialize_delete_result(r) + "\n";
    }
    out += std::to_string(deletion::measure_path_size("D:/dir")) + "\n";
    out += std::to_string(removals) + "\n";
    out += fs::exists(d_ / "dir/tm/ram.txt") ? "ram kept" : "ram gone";
    unmount(d_ / "dir/tm");
    unmount(d_ / "dir/bind");
    return out;
  });
  // A system that does not allow these mounts skips the test instead of failing it.
  if (run.skipped || run.output == kMountRefused) GTEST_SKIP() << run.output;

  // Which mount the look for mounts meets first depends on the listing order.
  const std::string bind_text = deletion::mount_inside_text("D:/dir/bind");
  const std::string tm_text = deletion::mount_inside_text("D:/dir/tm");
  const std::string cross = "Invalid cross-device link (os error 18)";
  const std::string cross_trash = "Shell delete failed (code 18)";
  std::vector<std::string> lines;
  // Collects the text before each line break. The final words about ram.txt have none after them,
  // so they stay out of lines and are read from the tail further down.
  for (size_t start = 0, nl; (nl = run.output.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(run.output.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 4u) << run.output;
  for (int i = 0; i < 2; ++i) {
    // Follows the order of the loop in the child, permanent first.
    const bool permanent = i == 0;
    const std::string first_bind = R"({"outcomes":[{"path":"D:/dir","success":false,"error":")" + bind_text + "\"}";
    const std::string first_tm = R"({"outcomes":[{"path":"D:/dir","success":false,"error":")" + tm_text + "\"}";
    // A file inside a mount fails with EXDEV, code 18, because the lookup does not cross into the
    // mount. The mount point given as an item gets the mount text with its own path.
    const std::string rest = R"(,{"path":"D:/dir/bind/precious.txt","success":false,"error":")" +
                             (permanent ? cross : cross_trash) +
                             R"("},{"path":"D:/dir/bind","success":false,"error":")" + bind_text +
                             R"("},{"path":"D:/dir/tm/ram.txt","success":false,"error":")" +
                             (permanent ? cross : cross_trash) + R"("}],"totalFreed":0})";
    EXPECT_TRUE(lines[i] == first_bind + rest || lines[i] == first_tm + rest) << lines[i];
  }
  // 3 + 2 + 30 files of one byte each; the 11 bytes behind the bind mount and the 7 on the tmpfs
  // are left out.
  EXPECT_EQ(lines[2], "35");  // the files of the folder; the mounts are not counted
  EXPECT_EQ(lines[3], "0");   // the folder failed whole: nothing of it was removed
  EXPECT_EQ(run.output.substr(run.output.rfind('\n') + 1), "ram kept");
  EXPECT_EQ(fs::file_size(e_ / "src/precious.txt"), 11u);
  EXPECT_EQ(fs::file_size(d_ / "dir/own.txt"), 3u);
  EXPECT_EQ(fs::file_size(d_ / "dir/zz/more.txt"), 2u);
  // Four items in two modes. The log is an ordinary file, so rows written by the child can be read
  // here.
  EXPECT_EQ(new_log_rows().size(), 8u);
}

TEST_F(DeletionTest, WithoutATrashTheItemFailsAndIsNeverDeletedInstead) {
  const ChildRun run = in_mount_namespace([&]() -> std::string {
    if (!tmpfs_mount(t_)) return kMountRefused;
    make_file(t_ / "f.txt", 5);
    make_file(t_ / "folder/g.txt", 2);
    const auto r = deletion::delete_paths(app_, {"T:/f.txt", "T:/folder"}, false);
    std::string out = deletion::serialize_delete_result(r);
    // Must be looked up before the unmount, which takes the tmpfs and its files away.
    out += fs::exists(t_ / "f.txt") && fs::exists(t_ / "folder/g.txt") ? " kept" : " gone";
    unmount(t_);
    return out;
  });
  if (run.skipped || run.output == kMountRefused) GTEST_SKIP() << run.output;
  // EOPNOTSUPP: a RAM disk keeps no trash.
  EXPECT_EQ(run.output,
            R"j({"outcomes":[{"path":"T:/f.txt","success":false,"error":"Shell delete failed (code 95)"},)j"
            R"j({"path":"T:/folder","success":false,"error":"Shell delete failed (code 95)"}],"totalFreed":0} kept)j");
  // The rows carry the measured sizes 5 and 2 even though nothing was freed and the total is 0.
  EXPECT_EQ(new_log_rows(),
            (std::vector<LogRow>{{"RecycleBin", "failed", "5", "T:\\f.txt", "Shell delete failed (code 95)"},
                                 {"RecycleBin", "failed", "2", "T:\\folder", "Shell delete failed (code 95)"}}));
}

TEST_F(DeletionTest, TheCommandBodyWritesTheConfirmationRowFirst) {
  make_file(d_ / "a.txt", 5);
  // No confirmation text is passed, and the log then shows the default wording seen in the first
  // row below.
  auto reply = deletion::delete_command(app_, {"D:/a.txt"}, std::nullopt, deletion::DeleteMode::Permanent);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, R"({"outcomes":[{"path":"D:/a.txt","success":true,"error":null}],"totalFreed":5})");

  reply = deletion::delete_command(app_, {}, std::string(), deletion::DeleteMode::RecycleBin);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, R"({"outcomes":[],"totalFreed":0})");

  // Each command adds its confirmation row ahead of the item rows, so the second one, which has no
  // paths, leaves that row alone.
  EXPECT_EQ(new_log_rows(),
            (std::vector<LogRow>{{"PermanentConfirmed", "success", "0", "Confirmed in the delete dialog", ""},
                                 {"Permanent", "success", "5", "D:\\a.txt", ""},
                                 {"RecycleBinConfirmed", "success", "0", "", ""}}));
  EXPECT_EQ(sink_->events.back().second, progress(0, 0, ""));
}

}  // namespace
