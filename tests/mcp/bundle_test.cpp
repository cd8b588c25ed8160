// The extension bundle: its archive read back, where and how it is written,
// and how it is handed to the desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <ctime>
#include <functional>
#include <future>
#include <optional>

#include "app/handle.hpp"
#include "base/version.hpp"
#include "commands/dispatch.hpp"
#include "commands/mcp_install_commands.hpp"
#include "install_support.hpp"
#include "mcp/settings/bundle.hpp"
#include "platform/desktop.hpp"

using namespace quillvane;
using nlohmann::json;

namespace {

// Both definitions carry text that is easy to spoil when it is written out: escaped quotes and a
// slash in the first, a letter outside ASCII in the second. Each call gives equal facts, so a test
// can compare bundles built from separate calls.
mcp::BundleFacts fixture_facts() {
  mcp::BundleFacts f;
  f.tools = {
      json::parse(R"({"name":"get_status","description":"Overview \"first\" / call this first.",)"
                  R"("inputSchema":{"type":"object","properties":{}}})"),
      json::parse(R"({"name":"list_folder","description":"Contents of one folder, caf\u00e9.",)"
                  R"("inputSchema":{"type":"object","properties":{"drive":{"type":"string"}},"required":["drive"]}})"),
  };
  f.instructions = "Quillvane analyses disk space.";
  f.version = std::string(base::kVersion);
  return f;
}

// Zip numbers are stored low byte first, so the bytes 21 00 give 0x0021. The casts to unsigned
// char keep a byte of 0x80 or more from being sign-extended over the high half. The index is not
// checked: at + 1 must lie inside the string.
uint16_t u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// Joins two u16 reads, low half first: 50 4b 01 02 becomes 0x02014b50. The cast comes before the
// shift because a uint16_t is promoted to int, and a high half such as 0x81A4 would not fit there
// once shifted by 16.
uint32_t u32(const std::string& b, size_t at) { return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16; }

// The raw central directory records, as a reader that trusts no library sees them.
struct CentralRecord {
  // central_records fills this struct by position, so the order of the members must match its
  // initialiser.
  uint16_t made_by, flags, method, time, date, extra_len, comment_len;
  // For an entry made on Unix the upper 16 bits hold the file mode.
  uint32_t external;
  std::string name;
  uint32_t local_offset;
};

// Works backwards from the end record, which gives the number of entries at offset 10 and the
// start of the central directory at offset 16. The checks are EXPECT because ASSERT needs a
// function that returns void.
std::vector<CentralRecord> central_records(const std::string& zip) {
  // Searched from the back, since the same four bytes could also turn up by chance in compressed
  // data further forward.
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(end, std::string::npos);
  EXPECT_EQ(u16(zip, end + 20), 0) << "archive comment";
  const uint16_t count = u16(zip, end + 10);
  size_t at = u32(zip, end + 16);
  std::vector<CentralRecord> out;
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_EQ(u32(zip, at), 0x02014b50u);
    // The fixed part of a record is 46 bytes long and the name follows it directly, with its
    // length stored at offset 28.
    CentralRecord r{u16(zip, at + 4),  u16(zip, at + 8),  u16(zip, at + 10),
                    u16(zip, at + 12), u16(zip, at + 14), u16(zip, at + 30),
                    u16(zip, at + 32), u32(zip, at + 38), zip.substr(at + 46, u16(zip, at + 28)),
                    u32(zip, at + 42)};
    // Name, extra field and comment have variable lengths and come in that order after the fixed
    // part. For "icon.png" with neither extra field nor comment the step is 46 + 8 = 54 bytes.
    at += 46 + r.name.size() + r.extra_len + r.comment_len;
    out.push_back(r);
  }
  return out;
}

// Builds the fixture bundle while TZ names the given zone, so that any use of local time would
// show up in the bytes. A failed build is recorded as a test failure and gives an empty string.
std::string bytes_in_zone(const char* zone) {
  // TZ has to be set before tzset runs, because tzset is what makes the C library take over the
  // new value.
  test::ScopedEnv tz("TZ", std::string(zone));
  ::tzset();
  auto bytes = mcp::mcpb_bundle_bytes(fixture_facts());
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  ::tzset();
  return bytes ? *bytes : std::string();
}

// The order counts as well as the names: tests below pick entries by position, such as 0 for the
// manifest and 2 for the tool list.
const std::vector<std::string> kEntryNames = {"manifest.json", "server/index.js", "server/tools.json", "icon.png"};

// A desktop that answers as told.
class ScriptedDesktop : public platform::Desktop {
 public:
  // Given as the answer for whatever path is asked about.
  bool registered = false;
  // An empty optional stands for success, a string for the error text to return.
  std::optional<std::string> open_error, show_error;
  // Action and path in the order of the calls, so a test can also see that nothing further was
  // tried.
  std::vector<std::pair<std::string, std::string>> calls;
  std::optional<std::string> open_default(const std::string& p) override {
    calls.emplace_back("open", p);
    return open_error;
  }
  std::optional<std::string> show_item(const std::string& p) override {
    calls.emplace_back("show", p);
    return show_error;
  }
  std::optional<std::string> copy_text(const std::string&) override { return std::nullopt; }
  bool has_handler_for(const std::string&) override { return registered; }
};

// Reads TMPDIR anew on each call, so call it only after the test has set that variable. With
// TMPDIR=/tmp/t and effective user 1000 it gives /tmp/t/quillvane-1000.
std::string bundle_dir() { return std::string(std::getenv("TMPDIR")) + "/quillvane-" + std::to_string(::geteuid()); }

}  // namespace

// Checks the archive twice, first through the raw headers and then through libzip, so that a
// leniency of the library cannot hide a wrong field.
TEST(Bundle, TheArchiveHoldsFourDeflatedUnixEntriesDatedAtTheDosEpoch) {
  const std::string zip = bytes_in_zone("UTC0");
  const auto records = central_records(zip);
  // Must stop the test on a mismatch, because the loop uses the same index for kEntryNames.
  ASSERT_EQ(records.size(), 4u);
  for (size_t i = 0; i < records.size(); ++i) {
    const CentralRecord& r = records[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, kEntryNames[i]);
    EXPECT_EQ(r.method, 8);  // Deflate
    EXPECT_EQ(r.time, 0);
    // A DOS date keeps the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980
    // above them. 0x0021 is therefore day 1, month 1, year 0: 1 January 1980.
    EXPECT_EQ(r.date, 0x0021);
    // The upper half, 0x81A4, is octal 0100644: a regular file that its owner may write and
    // everyone may read.
    EXPECT_EQ(r.external, 0x81A40000u);
    // The high byte names the system the entry was made on. A reader needs it to know that the
    // external attributes hold a Unix mode.
    EXPECT_EQ(r.made_by >> 8, 3) << "made on Unix";
    EXPECT_EQ(r.flags & 0x0001, 0) << "encrypted";
    EXPECT_EQ(r.extra_len, 0) << "no extra fields (no zip64, no time stamps that carry a zone)";
    // The local header says the same.
    const size_t at = r.local_offset;
    // In the local header, method, time and date sit two bytes earlier than in the central record,
    // which has the additional made_by field in front of them.
    EXPECT_EQ(u32(zip, at), 0x04034b50u);
    EXPECT_EQ(u16(zip, at + 8), 8);
    EXPECT_EQ(u16(zip, at + 10), 0);
    EXPECT_EQ(u16(zip, at + 12), 0x0021);
  }

  // libzip reads it back: the same names, methods and attributes.
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads from the string in place, so the string
  // must outlive the archive handle.
  zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  // ZIP_CHECKCONS adds stricter consistency checks on opening. Once this succeeds the archive owns
  // the source, which is why only the archive is closed below.
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(za, nullptr) << zip_error_strerror(&error);
  ASSERT_EQ(zip_get_num_entries(za, 0), 4);
  // Starts at a value that is no length, so the 0 expected below must come from the call.
  int comment_length = -1;
  zip_get_archive_comment(za, &comment_length, 0);
  EXPECT_EQ(comment_length, 0);
  for (zip_uint64_t i = 0; i < 4; ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, i, 0, &st), 0);
    EXPECT_EQ(st.name, kEntryNames[i]);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    EXPECT_EQ(st.encryption_method, ZIP_EM_NONE);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(za, i, 0, &opsys, &attributes), 0);
    EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
    EXPECT_EQ(attributes >> 16, 0100644u);
  }
  zip_close(za);
  zip_error_fini(&error);

  const auto entries = test::zip_entries(zip);
  EXPECT_EQ(entries[1].second, mcp::relay_script());
  EXPECT_EQ(entries[3].second, mcp::bundle_icon_png());
}

// The first repeat stays in one zone, to show that two builds agree at all before zones are
// compared. POSIX zone strings count west as positive, so "<+14>-14" is 14 hours ahead of UTC and
// "<-12>12" is 12 hours behind, where the DOS epoch in UTC would still be 1979.
TEST(Bundle, TheBytesAreTheSameOnEveryBuildAndInEveryZone) {
  const std::string utc = bytes_in_zone("UTC0");
  EXPECT_EQ(bytes_in_zone("UTC0"), utc);
  EXPECT_EQ(bytes_in_zone("EST5EDT,M3.2.0,M11.1.0"), utc);
  EXPECT_EQ(bytes_in_zone("<+14>-14"), utc);
  EXPECT_EQ(bytes_in_zone("<-12>12"), utc);
  EXPECT_EQ(bytes_in_zone("AEST-10AEDT,M10.5.0,M3.1.0"), utc);  // summer time on 1 January
  // A zone given by name is looked up in the time zone database, while the strings above carry
  // their own rules.
  EXPECT_EQ(bytes_in_zone("Europe/Dublin"), utc);
}

TEST(Bundle, ManifestAndFacts) {
  const auto entries = test::zip_entries(bytes_in_zone("UTC0"));
  const std::string& manifest = entries[0].second;
  // Members in byte order at every depth, two blanks of indentation, no final line break.
  const json m = json::parse(manifest);
  // nlohmann::json keeps object members sorted, so parsing and dumping gives the one sorted form
  // with two blanks. Equal text proves order, indentation and unescaped UTF-8 together.
  EXPECT_EQ(manifest, m.dump(2, ' ', false));
  EXPECT_NE(manifest.back(), '\n');
  std::vector<std::string> keys;
  for (const auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"author", "compatibility", "description", "display_name", "homepage",
                                            "icon", "manifest_version", "name", "server", "tools", "version"}));
  // Compared as raw text, blanks included, so the lines inside this literal must not be
  // re-indented with the code.
  EXPECT_NE(manifest.find(R"(    "entry_point": "server/index.js",
    "mcp_config": {
      "args": [
        "${__dirname}/server/index.js"
      ],
      "command": "node",
      "env": {}
    },
    "type": "node")"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(m["compatibility"], json::parse(R"({"platforms":["linux"],"runtimes":{"node":">=16.0.0"}})"));
  EXPECT_EQ(m["author"]["url"], m["homepage"]);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(m["author"]["url"].get<std::string>().rfind("https://", 0), 0u);
  EXPECT_EQ(m["manifest_version"], "0.3");
  EXPECT_EQ(m["name"], "quillvane");
  EXPECT_EQ(m["version"], base::kVersion);
  // The manifest lists name and description alone. The input schemas are left out here and appear
  // in server/tools.json, checked further down.
  EXPECT_EQ(m["tools"], json::parse(R"([{"description":"Overview \"first\" / call this first.","name":"get_status"},
                                        {"description":"Contents of one folder, caf\u00e9.","name":"list_folder"}])"));
  EXPECT_NE(manifest.find("caf\xc3\xa9"), std::string::npos) << "UTF-8 as it is";
  EXPECT_NE(manifest.find("first\\\" / call"), std::string::npos) << "'/' unescaped";

  const json tools = json::parse(entries[2].second);
  EXPECT_EQ(entries[2].second, tools.dump(2, ' ', false));
  // Here the definitions are carried over whole, with their schemas.
  EXPECT_EQ(tools["tools"], json(fixture_facts().tools));
  EXPECT_EQ(tools["instructions"], "Quillvane analyses disk space.");
  EXPECT_EQ(tools["version"], base::kVersion);

  // A definition without a description keeps the place as null.
  EXPECT_EQ(json(mcp::tool_summaries({json::parse(R"({"name":"x","inputSchema":{}})"), json(5)})),
            json::parse(R"([{"description":null,"name":"x"},{"description":null,"name":null}])"));

  const std::string_view script = mcp::relay_script();
  EXPECT_EQ(script.rfind("'use strict';", 0), 0u);
  for (char c : script) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "ASCII with LF line ends only";
  const std::string_view icon = mcp::bundle_icon_png();
  // 33 bytes are the 8-byte PNG signature and the 25-byte IHDR chunk, so the reads below stay
  // inside the data.
  ASSERT_GT(icon.size(), 33u);
  EXPECT_EQ(icon.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  // The width is stored as 00 00 01 00. u32 takes the low byte first and so turns 256 into
  // 0x00010000.
  EXPECT_EQ(u32(std::string(icon.substr(16, 4)), 0), 0x00010000u) << "256 wide";  // big-endian 256
  // Byte 24 is the bit depth and byte 25 the colour type, where 6 means colour with alpha.
  EXPECT_EQ(icon[25], 6) << "RGBA";
}

TEST(Bundle, IsWrittenIntoThisUsersPrivateTemporaryFolderWithoutFollowingLinks) {
  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const std::string dir = bundle_dir();
  const std::string file = dir + "/Quillvane.mcpb";

  auto path = mcp::build_mcpb_bundle(fixture_facts());
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, file);
  struct stat st {};
  // lstat describes the name itself, so a link to a folder would not pass for a folder here.
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask keeps the set-id and sticky bits along with the permissions, so none of those may be
  // set either.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(test::read_file(file), *mcp::mcpb_bundle_bytes(fixture_facts()));

  // A link planted where the bundle goes is replaced, never written through.
  const std::string victim = (tmp / "victim").string();
  test::write_file(victim, "keep");
  // create_symlink fails when the name is already taken, so the bundle from the first build has to
  // go first.
  std::filesystem::remove(file);
  std::filesystem::create_symlink(victim, file);
  ASSERT_TRUE(mcp::build_mcpb_bundle(fixture_facts()).ok());
  EXPECT_EQ(test::read_file(victim), "keep");
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // Our own folder opened up is closed again.
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(mcp::build_mcpb_bundle(fixture_facts()).ok());
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// Each case puts something else where the private folder belongs before the build runs. The build
// must then fail with the folder's path in its message instead of using what it finds.
TEST(Bundle, AFolderThatIsNotThisUsersOwnIsRefused) {
  const std::string refused = " is not a private folder of this user";
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::filesystem::path& tmp)> plant;
  };
  const Case cases[] = {
      {"a link to another folder",
       [](const std::string& dir, const std::filesystem::path& tmp) {
         std::filesystem::create_directory(tmp / "elsewhere");
         std::filesystem::create_directory_symlink(tmp / "elsewhere", dir);
       }},
      {"a file", [](const std::string& dir, const std::filesystem::path&) { test::write_file(dir, "x"); }},
      {"another user's folder",
       [](const std::string& dir, const std::filesystem::path&) {
         std::filesystem::create_directory(dir);
         ::chmod(dir.c_str(), 0777);
         // A group of -1 leaves the group unchanged. The assertion returns from this lambda only,
         // not from the test.
         ASSERT_EQ(::chown(dir.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0) << "needs root";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that one planted obstacle cannot stand in the way of the
    // next.
    test::TempDir tmp;
    test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    // Giving a folder to another user takes root rights, so other users skip this case.
    if (std::string(c.what) == "another user's folder" && ::geteuid() != 0) continue;
    c.plant(bundle_dir(), tmp.path());
    auto path = mcp::build_mcpb_bundle(fixture_facts());
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), bundle_dir() + refused);
    // Matters for the link case, where a build that followed the link would have left its file
    // here.
    EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere" / "Quillvane.mcpb"));
  }
}

TEST(Bundle, OpensWithTheRegisteredApplicationOrShowsTheFile) {
  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const std::string file = bundle_dir() + "/Quillvane.mcpb";
  const std::string shown =
      "A folder has opened with Quillvane.mcpb selected. In Claude Desktop, open Settings, then Extensions, and drag "
      "the file into that window. Then click Install.";
  const std::string opened =
      "Claude Desktop's install screen should now be open. Click Install, then start a new chat.";
  struct Case {
    bool registered;
    std::optional<std::string> open_error, show_error;
    std::string call;
    bool ok;
    std::string text;
    std::string log;
  };
  // Without a registered application the file is shown, with one it is opened. A failure yields
  // the error text and expects no log line.
  const Case cases[] = {
      {false, std::nullopt, std::nullopt, "show", true, shown,
       "mcp: no app registered for .mcpb; showed the file instead"},
      {false, std::nullopt, std::string("No file manager"), "show", false, "No file manager", ""},
      {true, std::nullopt, std::nullopt, "open", true, opened, "mcp: opened the Claude Desktop extension for install"},
      {true, std::string("no launcher"), std::nullopt, "open", false,
       "Windows could not open the extension: no launcher", ""},
  };
  for (const Case& c : cases) {
    ScriptedDesktop desktop;
    desktop.registered = c.registered;
    desktop.open_error = c.open_error;
    desktop.show_error = c.show_error;
    test::LogTail log;
    const auto r = mcp::mcp_install_claude_desktop_blocking(desktop, fixture_facts());
    ASSERT_EQ(r.ok(), c.ok) << (r ? *r : r.error());
    EXPECT_EQ(r ? *r : r.error(), c.text);
    // Comparing the whole list also proves that a failed open is not followed by an attempt to
    // show the file.
    EXPECT_EQ(desktop.calls, (std::vector<std::pair<std::string, std::string>>{{c.call, file}}));
    if (c.log.empty()) {
      EXPECT_EQ(log.text().find("mcp: "), std::string::npos) << log.text();
    } else {
      // The leading "] " and the line break pin both ends of the message, so extra text on either
      // side would fail.
      EXPECT_NE(log.text().find("] " + c.log + "\n"), std::string::npos) << log.text();
    }
  }
}

// Goes through the command dispatcher instead of calling the install function, and so covers the
// way from command name to reply.
TEST(Bundle, TheCommandHandsTheBundleToTheDesktopOfTheHandle) {
  test::TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  auto desktop = std::make_shared<platform::RecordingDesktop>();
  app::AppHandle app;
  app.desktop = desktop;
  // A promise can be moved but not copied. Held by a shared pointer, it can be captured in a
  // lambda that stays copyable.
  auto promise = std::make_shared<std::promise<app::Reply>>();
  auto reply = promise->get_future();
  app::Invocation inv;
  inv.command = "mcp_install_claude_desktop";
  // The command must succeed even when it is given arguments it has no use for.
  inv.args = json::parse(R"({"ignored":[1,2]})");
  inv.resolve = [promise](app::Reply r) { promise->set_value(std::move(r)); };
  ASSERT_TRUE(commands::invoke_handler(std::move(inv), app));
  // Waits until resolve has been called, so the checks below see the finished reply.
  const app::Reply r = reply.get();
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(json::parse(r.body).get<std::string>().rfind("A folder has opened with Quillvane.mcpb selected.", 0), 0u);
  ASSERT_EQ(desktop->calls().size(), 1u);
  EXPECT_EQ(desktop->calls()[0].action, "show");
  EXPECT_EQ(desktop->calls()[0].value, bundle_dir() + "/Quillvane.mcpb");

  // The bundle of the command carries the program's catalogue and version.
  const auto entries = test::zip_entries(test::read_file(bundle_dir() + "/Quillvane.mcpb"));
  const json facts = json::parse(entries[2].second);
  // Entry 2 is server/tools.json, which holds full definitions and can be compared directly with
  // the facts.
  EXPECT_EQ(facts["tools"], json(commands::current_bundle_facts().tools));
  EXPECT_EQ(facts["version"], base::kVersion);
}

// A bundle is itself a zip archive, so a tool for plain archives must not count as its
// application. Otherwise the bundle would be unpacked instead of being shown for installation.
TEST(Bundle, AGenericArchiveTypeIsNoApplicationForTheBundle) {
  // A handler for plain zip archives and one for text, in a data folder of our own.
  test::IsolatedHome home;
  // The system folder only for its content-type database.
  test::ScopedEnv dirs("XDG_DATA_DIRS", std::string("/usr/share"));
  const auto apps = home.root() / "data" / "applications";
  for (const auto& [id, type] : {std::pair{"unzipper", "application/zip"}, std::pair{"texter", "text/plain"}}) {
    test::write_file(apps / (std::string(id) + ".desktop"), std::string("[Desktop Entry]\nType=Application\nName=") +
                                                                id + "\nExec=/bin/true %f\nMimeType=" + type + ";\n");
  }
  // Makes both programs the defaults for their types, so a negative answer below cannot come from
  // a missing default.
  test::write_file(home.root() / "config" / "mimeapps.list",
                   "[Default Applications]\napplication/zip=unzipper.desktop\ntext/plain=texter.desktop\n");
  auto desktop = platform::make_system_desktop(nullptr);
  // Without this positive answer the two negative ones would also pass if the handlers were not
  // found at all.
  EXPECT_TRUE(desktop->has_handler_for("notes.txt")) << "the handlers above are seen";
  EXPECT_FALSE(desktop->has_handler_for("archive.zip"));
  EXPECT_FALSE(desktop->has_handler_for("/tmp/quillvane-0/Quillvane.mcpb"));
}
