// The updater against a local HTTPS server: what the check offers, and
// that only a package signed with the key, newer than the running version
// and made for this platform ever replaces the program's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/testing.hpp"
#include "updater/fixture.hpp"
#include "updater/updater.hpp"

namespace quillvane::updater {
namespace {

namespace fs = std::filesystem;
using test::Route;

const Version kRunning{0, 1, 16};
// The program's file: a script, so that the test can start it.
const std::string kOldProgram = "#!/bin/sh\necho old > \"$1\"\n";
// The padding sits in a shell comment, so the script still runs. It brings the file to 4029 bytes,
// and even its first half would be a working script, so a truncated package would not give itself
// away by failing to start.
const std::string kNewProgram = "#!/bin/sh\necho new > \"$1\"\n# " + std::string(4000, 'x') + "\n";

std::string manifest(const std::string& version, const std::string& platform, const std::string& url,
                     const std::string& signature) {
  // The doubled braces matter: a list of key and value pairs becomes a JSON object, while a single
  // pair without the outer braces would become an array.
  return nlohmann::json{{"version", version},
                        {"notes", "Faster scans.\nFewer clicks."},
                        {"pub_date", "2026-12-16T12:00:00Z"},
                        {"platforms", {{platform, {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// Gives each test a directory with an installed old program, a running server and a fresh update
// key. Tests set routes on the server and then look at what became of the program's file.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : server_(dir_.path()), program_((dir_ / "quillvane").string()) {
    test::write_file(program_, kOldProgram);
    // Set explicitly, so that the mode does not depend on the umask and the later comparisons with
    // 0755 hold.
    fs::permissions(program_, fs::perms(0755));
  }

  UpdaterSettings settings() const {
    // The fixture's authority is in no system store, so its certificate file has to be passed
    // along for the connection to be accepted.
    return UpdaterSettings{server_.url("/updates/latest.json"), key_.public_key(), server_.ca_file()};
  }

  // Builds the offer by hand, as if a check had found 0.1.17. Install tests can so pair any
  // signature with any package without serving a manifest.
  AvailableUpdate offered(const std::string& signature, const std::string& path = "/pkg") const {
    AvailableUpdate u;
    u.version = Version{0, 1, 17};
    u.current = kRunning;
    u.url = server_.url(path);
    u.signature = signature;
    return u;
  }

  // The program file as it was, and nothing left beside it.
  void expect_program_unchanged() const {
    EXPECT_EQ(test::read_file(program_), kOldProgram);
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
    // A listing also catches temporary files left by a failed install. It is sorted because
    // directory iteration has no fixed order. A test that adds entries of its own must remove them
    // before calling this.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fixture-ca.pem", "quillvane"}));
  }

  // Must stay the first member: members are initialised in this order, and both the server and the
  // program path are built from the directory.
  test::TempDir dir_;
  test::HttpsFixture server_;
  test::SigningKey key_;
  std::string program_;
};

TEST_F(UpdaterTest, TheCheckOffersOnlyANewerVersionForThisPlatform) {
  const std::string ours(platform_key());
  // One signature serves all cases, even those whose manifest names another version. The check
  // passes it on as text, and it is judged only at installation.
  const std::string sig = key_.sign(kNewProgram, test::trusted_comment("0.1.17"));
  struct Case {
    const char* name;
    std::string version;
    std::string platform;
    bool offered;
  };
  // "0.1.9" is the telling case: compared as text it would come after "0.1.16", compared by number
  // it is older.
  const std::vector<Case> cases = {
      {"newer", "0.1.17", ours, true},      {"newer minor", "0.2.0", ours, true},
      {"newer major", "1.0.0", ours, true}, {"the same version", "0.1.16", ours, false},
      {"older", "0.1.9", ours, false},      {"another platform only", "0.1.17", "windows-x86_64", false},
  };
  for (const auto& c : cases) {
    server_.route("/updates/latest.json", Route{200, manifest(c.version, c.platform, server_.url("/pkg"), sig)});
    auto found = check_for_update(settings(), kRunning);
    // Having nothing to offer is a success with an empty optional inside, not an error, so both
    // layers are tested separately.
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    ASSERT_EQ(found->has_value(), c.offered) << c.name;
    if (!c.offered) continue;
    const AvailableUpdate& u = **found;
    EXPECT_EQ(u.version.text(), c.version);
    EXPECT_EQ(u.current.text(), "0.1.16");
    EXPECT_EQ(u.notes, "Faster scans.\nFewer clicks.");
    EXPECT_EQ(u.date, "2026-12-16T12:00:00Z");
    EXPECT_EQ(u.url, server_.url("/pkg"));
    EXPECT_EQ(u.signature, sig);
    EXPECT_EQ(u.raw.value("version", ""), c.version);
  }

  // No endpoint: no update, and nothing is asked.
  const int asked = server_.hits("/updates/latest.json");
  auto none = check_for_update(UpdaterSettings{}, kRunning);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(server_.hits("/updates/latest.json"), asked);
}

TEST_F(UpdaterTest, ACheckThatCannotBeTrustedFails) {
  const std::string sig = key_.sign(kNewProgram, test::trusted_comment("0.1.17"));
  const std::string good = manifest("0.1.17", std::string(platform_key()), server_.url("/pkg"), sig);
  test::TempDir other_dir;
  // A second fixture has its own authority, whose file does not vouch for the first server. It
  // needs its own directory because both write a file of the same name.
  test::HttpsFixture other_authority(other_dir.path());
  struct Case {
    const char* name;
    Route route;
    std::string expected;
    // Left empty, the endpoint and the authority file keep the values from settings().
    std::string endpoint = "";
    std::string ca_file = "";
  };
  std::string plain = server_.url("/updates/latest.json");
  // Swaps the 5 characters of "https" for "http" and leaves host, port and path alone, so the
  // scheme is the only thing wrong with the address.
  plain.replace(0, 5, "http");
  // Each case breaks one thing and expects the part of the message that names it. The oversized
  // manifest is a single byte over the limit, and the case with the foreign authority serves a
  // good manifest, so only the connection can fail.
  const std::vector<Case> cases = {
      {"not JSON", Route{200, "<html>"}, "The update manifest is not valid: it is not JSON"},
      {"a version with more than numbers", Route{200, manifest("0.1.17-beta", "linux-x86_64", "https://x/", sig)},
       "is not MAJOR.MINOR.PATCH"},
      {"a package address without https",
       Route{200, manifest("0.1.17", std::string(platform_key()), "http://127.0.0.1/pkg", sig)},
       "names a package address that is not https"},
      {"a server error", Route{500, "down"}, "The update server answered HTTP 500"},
      {"a manifest over 1 MiB", Route{200, std::string(kMaxManifestBytes + 1, ' ')}, "larger than 1 MiB"},
      {"a redirect to plain http", Route{302, "", plain}, "not https"},
      {"an endpoint without https", Route{200, good}, "The update address is not an https address", plain},
      {"a certificate of another authority", Route{200, good}, "could not be reached", "", other_authority.ca_file()},
  };
  for (const auto& c : cases) {
    server_.route("/updates/latest.json", c.route);
    UpdaterSettings s = settings();
    if (!c.endpoint.empty()) s.endpoint = c.endpoint;
    if (!c.ca_file.empty()) s.ca_file = c.ca_file;
    auto found = check_for_update(s, kRunning);
    ASSERT_FALSE(found) << c.name;
    EXPECT_NE(found.error().find(c.expected), std::string::npos) << c.name << ": " << found.error();
  }
}

TEST_F(UpdaterTest, ASignedNewerPackageReplacesTheProgramAndTheRestartStartsIt) {
  // Through a redirect, as download hosts do.
  server_.route("/pkg", Route{302, "", server_.url("/files/pkg")});
  server_.route("/files/pkg", Route{200, kNewProgram});
  std::vector<std::string> events;
  uint64_t received = 0;
  InstallProgress progress;
  // The length is absent when the server announces none, which would show as "?".
  progress.started = [&](std::optional<uint64_t> length) {
    events.push_back("started " + (length ? std::to_string(*length) : std::string("?")));
  };
  progress.chunk = [&](uint64_t n) {
    // How many chunks arrive depends on the transfer, so a run of them is recorded as one event.
    // The order of events stays checkable, and the bytes are summed apart.
    if (events.empty() || events.back() != "chunks") events.push_back("chunks");
    received += n;
  };
  progress.finished = [&] { events.push_back("finished"); };

  const auto st = install_update(settings(), kRunning, offered(key_.sign(kNewProgram, test::trusted_comment("0.1.17"))),
                                 program_, progress);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(test::read_file(program_), kNewProgram);
  EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
  // A single "started" with the package's 4029 bytes also shows that the redirect, an answer with
  // a length of 0, is not reported as a download.
  EXPECT_EQ(events, (std::vector<std::string>{"started " + std::to_string(kNewProgram.size()), "chunks", "finished"}));
  EXPECT_EQ(received, kNewProgram.size());
  // The authority's certificate and the program: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);

  // The path recorded before the update now holds the new program.
  const std::string marker = (dir_ / "marker").string();
  // The script writes to the path in its first argument, so the marker tells which program ran.
  auto pid = platform::start_program(program_, {marker});
  ASSERT_TRUE(pid) << pid.error();
  int status = 0;
  // Waits for the script to end, as the marker may not be written before that.
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  EXPECT_EQ(test::read_file(marker), "new\n");
}

TEST_F(UpdaterTest, TheNewProgramFileKeepsNoSetuidSetgidOrStickyBit) {
  server_.route("/pkg", Route{200, kNewProgram});
  // 07775 is setuid 04000, setgid 02000 and sticky 01000 on top of 0775. The expected 0755 at the
  // end means that the group's write permission goes as well.
  fs::permissions(program_, fs::perms(07775));
  // Makes sure the file system took the special bits. Otherwise their absence after the update
  // would prove nothing.
  ASSERT_EQ(fs::status(program_).permissions(), fs::perms(07775));
  const auto st = install_update(settings(), kRunning, offered(key_.sign(kNewProgram, test::trusted_comment("0.1.17"))),
                                 program_, {});
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(test::read_file(program_), kNewProgram);
  EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
}

TEST_F(UpdaterTest, APackageThatDoesNotCheckOutIsNeverInstalled) {
  const std::string tc = test::trusted_comment("0.1.17");
  const std::string good = key_.sign(kNewProgram, tc);
  // This key has a random id of its own and is turned down by id. The forged one below carries the
  // update key's id, so only the verification of the signature can stop it.
  test::SigningKey other;
  test::SigningKey forged;
  forged.use_key_id_of(key_);
  std::string changed_comment = good;
  // Puts a 9 in front of the number, so 1765886400 becomes 91765886400. The package's own
  // signature still matches, and only the one over the comment fails.
  changed_comment.replace(changed_comment.find("timestamp:"), 10, "timestamp:9");
  // Served as a complete body without a length, this looks like a normal end of the download, so
  // only the signature reveals the loss. The other cut case announces 4029 bytes and sends 2014,
  // which the length alone gives away.
  const std::string half = kNewProgram.substr(0, kNewProgram.size() / 2);
  struct Case {
    const char* name;
    Route route;
    std::string signature;
    std::string expected;
    // False where the signature text alone is enough to refuse, so that the package must not even
    // be requested.
    bool downloads = true;
  };
  // The version and platform cases carry genuine signatures by the update key; what stops them is
  // the signed comment. 0.1.16 and 0.1.3 would be a repeat and a step back, while 0.1.18 is newer
  // than the running version but not the 0.1.17 on offer.
  const std::vector<Case> cases = {
      {"a changed package", Route{200, kNewProgram + "x"}, good, "does not match its signature"},
      {"another key", Route{200, kNewProgram}, other.sign(kNewProgram, tc), "not signed with the update key"},
      {"another key under the update key's id", Route{200, kNewProgram}, forged.sign(kNewProgram, tc),
       "does not match its signature"},
      {"a changed trusted comment", Route{200, kNewProgram}, changed_comment,
       "trusted comment does not match its signature"},
      {"the unhashed algorithm", Route{200, kNewProgram}, key_.sign(kNewProgram, tc, "Ed"), "prehashed", false},
      {"a download cut short", Route{200, kNewProgram, "", true, kNewProgram.size() / 2}, good, "cut short"},
      {"a download cut short without a length", Route{200, half, "", false}, good, "does not match its signature"},
      {"the running version", Route{200, kNewProgram}, key_.sign(kNewProgram, test::trusted_comment("0.1.16")),
       "not newer than the running version"},
      {"an older version", Route{200, kNewProgram}, key_.sign(kNewProgram, test::trusted_comment("0.1.3")),
       "not newer than the running version"},
      {"another version than offered", Route{200, kNewProgram}, key_.sign(kNewProgram, test::trusted_comment("0.1.18")),
       "not the version the update server offered"},
      {"another platform", Route{200, kNewProgram},
       key_.sign(kNewProgram, test::trusted_comment("0.1.17", "windows-x86_64")), "for another platform"},
      {"no platform named", Route{200, kNewProgram}, key_.sign(kNewProgram, "version:0.1.17"), "for another platform"},
      {"no version named", Route{200, kNewProgram}, key_.sign(kNewProgram, "platform:" + std::string(platform_key())),
       "does not name its version"},
      {"not a signature", Route{200, kNewProgram}, "signed, honestly", "not a minisign signature", false},
      {"a missing package", Route{404, "gone"}, good, "answered HTTP 404"},
      {"a redirect to plain http", Route{302, "", "http://127.0.0.1:9/pkg"}, good, "not https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/pkg", c.route);
    // Counts add up over the cases, so the difference is what matters. The 404 and the redirect
    // count as one request too.
    const int before = server_.hits("/pkg");
    const auto st = install_update(settings(), kRunning, offered(c.signature), program_, {});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(c.expected), std::string::npos) << st.error();
    EXPECT_EQ(server_.hits("/pkg") - before, c.downloads ? 1 : 0);
    // Checked after each case, so that a wrongly installed package is reported under the case that
    // caused it.
    expect_program_unchanged();
  }

  // A key that is not a minisign key installs nothing either.
  UpdaterSettings bad_key = settings();
  // The outer base64 and the comment line are well formed, so the refusal comes from the second
  // line.
  bad_key.pubkey = test::base64("untrusted comment: x\nnot a key\n");
  const auto st = install_update(bad_key, kRunning, offered(good), program_, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "The update key is not a minisign public key");
  expect_program_unchanged();
}

TEST_F(UpdaterTest, AProgramFileThatCannotBeReplacedStaysAsItWas) {
  server_.route("/pkg", Route{200, kNewProgram});
  const std::string good = key_.sign(kNewProgram, test::trusted_comment("0.1.17"));
  // Not a regular file at the recorded path: refused, nothing written.
  const std::string folder = (dir_ / "folder").string();
  fs::create_directory(folder);
  const auto st = install_update(settings(), kRunning, offered(good), folder, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "The program file could not be replaced: Invalid argument (os error 22)");
  EXPECT_TRUE(fs::is_empty(folder));
  // The folder has to go first, because the next check accepts only the two usual entries in the
  // directory.
  fs::remove(folder);
  expect_program_unchanged();

  // A full file system: the new file cannot be written beside the old one.
  const std::string full = (dir_ / "full").string();
  fs::create_directory(full);
  // The steps inside report through one string that is compared at the end: the error, whether the
  // old program survived, and the number of entries.
  const test::ChildRun run = test::in_mount_namespace([&]() -> std::string {
    if (!test::tmpfs_mount(full, "64k")) return test::kMountRefused;
    const std::string program = full + "/quillvane";
    test::write_file(program, kOldProgram);
    fs::permissions(program, fs::perms(0755));
    test::fill_file_system(full);
    // At 104029 bytes the new content is larger than the whole 64 KiB file system, so it could not
    // fit even without the filler.
    const auto failed = platform::replace_file_atomic(program, kNewProgram + std::string(100000, 'y'));
    // An empty result means success, so "replaced" would appear here if the write had gone
    // through.
    std::string result = failed.value_or("replaced");
    result += test::read_file(program) == kOldProgram ? " kept" : " torn";
    size_t entries = 0;
    // A third entry would be a partly written new file left behind.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(full)) ++entries;
    result += " " + std::to_string(entries);  // the program and the filler
    test::unmount(full);
    return result;
  });
  // Where the mount is not permitted this part is skipped, though the checks on the folder above
  // have already run.
  if (run.skipped || run.output == test::kMountRefused) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.output, "No space left on device (os error 28) kept 2");
}

}  // namespace
}  // namespace quillvane::updater
