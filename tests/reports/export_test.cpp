// HTML and CSV reports of a cached scan.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <csignal>
#include <numeric>
#include <sstream>

#include "base/csv.hpp"
#include "platform/drives.hpp"
#include "reports/export.hpp"
#include "scanner/filters.hpp"
#include "scanner/scan_run.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::reports;
using records::FileCategory;
using records::FolderEntry;
using records::ScanResult;
namespace fs = std::filesystem;

namespace {

// Checks the HTML and CSV reports at two levels: the text renderers are compared with exact
// strings built from one hand-made scan, and the blocking export is run against real files in a
// temporary directory. The fixture tests put that scan in a ScannerState's cache under drive C,
// where the export looks it up by letter. The last two tests fill the cache by scanning a real
// directory tree mapped to drive C through an environment variable. Some tests change state shared
// by the process, such as the umask, the drive table and the write hook, so their order of steps
// matters.
FolderEntry folder(const std::string& path, const std::string& name, uint64_t total, uint64_t allocated, uint64_t cloud,
                   uint64_t files, uint64_t subfolders) {
  FolderEntry f = records::make_folder_entry(path, name);
  f.total_size = total;
  f.allocated_size = allocated;
  f.cloud_only_size = cloud;
  f.file_count = files;
  f.subfolder_count = subfolders;
  return f;
}

// C:/ holding the folder a&<b>"c (with deep/deeper below it), a file and
// the folder a,b; scanned from an old snapshot (sizes on disk not measured).
ScanResult fixture_scan() {
  // The figures deliberately do not add up: the root says 3000 bytes while its children sum to
  // 2048 + 1000 + 5 = 3053, and deep claims 10 files inside a folder that claims 1. The expected
  // reports print each stored field, so a renderer that summed the children would be caught.
  ScanResult s;
  s.drive_total = 10ull << 30;
  // A used size of 1000 makes the shares easy to read: 500 bytes of Video is 50.0% and 100 bytes
  // of Image is 10.0%.
  s.drive_used = 1000;
  s.drive_free = 5ull << 30;
  // One millisecond short of three seconds: the HTML header is expected to say 2s, so the duration
  // is cut down and not rounded.
  s.scan_duration_ms = 2999;
  s.size_on_disk_measured = false;
  s.root = folder("C:/", "C:/", 3000, 4096, 1000, 3, 4);
  FolderEntry odd = folder("C:/a&<b>\"c", "a&<b>\"c", 2048, 4096, 0, 1, 2);
  FolderEntry deep = folder("C:/a&<b>\"c/deep", "deep", 7, 8, 9, 10, 1);
  // Three levels below the root, so the CSV lists this folder while the HTML tree stops one level
  // above it.
  deep.children.emplace_back(folder("C:/a&<b>\"c/deep/deeper", "deeper", 1, 2, 3, 4, 0));
  odd.children.emplace_back(scanner::make_file_entry("C:/a&<b>\"c/big.iso", "big.iso", 2048));
  odd.children.emplace_back(std::move(deep));
  s.root.children.emplace_back(std::move(odd));
  s.root.children.emplace_back(scanner::make_file_entry("C:/<x>.txt", "<x>.txt", 1000));
  s.root.children.emplace_back(folder("C:/a,b", "a,b", 5, 4096, 5, 1, 0));

  auto big = scanner::make_file_entry("C:/a&<b>\"c/big.iso", "big.iso", 2048);
  big.allocated_size = 4096;
  auto cloud = scanner::make_file_entry("C:/<x>.txt", "<x>.txt", 1000);
  cloud.cloud_only = true;
  cloud.allocated_size = 0;
  s.largest_files = {big, cloud};
  // Given out of size order on purpose. The expected table puts Video first with its 500 bytes,
  // then Image and Code, which tie at 100, in the order they have here.
  s.category_totals = {
      {FileCategory::Image, 100, 1, 4096}, {FileCategory::Video, 500, 2, 8192}, {FileCategory::Code, 100, 3, 0}};
  return s;
}

// The line feeds are dropped, and one at the very end of the text adds no empty last element. The
// result therefore cannot tell whether the text ended in a line feed; a caller that cares has to
// look at the last character itself.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

TEST(ExportText, SizesEscapesAndCsvFields) {
  // Each unit is 1024 of the one before, with one decimal from KB upwards. The unit is chosen
  // before rounding: 1048575 is still below 1 MB, so it stays in KB and 1023.999 prints as 1024.0.
  // PB is the last unit, so 2^60 gives 1024.0 PB and the largest 64-bit value 16384.0 PB.
  const std::pair<uint64_t, const char*> sizes[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {5ull << 30, "5.0 GB"},
      {1ull << 40, "1.0 TB"},
      {1ull << 50, "1.0 PB"},
      {1ull << 60, "1024.0 PB"},
      {UINT64_MAX, "16384.0 PB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(format_size(bytes), text) << bytes;

  // Text that already looks escaped is escaped again, &amp; becoming &amp;amp;, so that the page
  // shows exactly the characters of the input. The single quote is left as it is.
  EXPECT_EQ(escape_html(R"(<a href="x">&amp;'</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;amp;'&lt;/a&gt;");
  EXPECT_EQ(escape_html(""), "");

  // A comma, a double quote, a line feed or a carriage return makes the field quoted, and quotes
  // inside it are doubled. A semicolon, a blank or a single quote does not.
  const std::pair<const char*, const char*> fields[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"semi;colon 'q'", "semi;colon 'q'"},
  };
  for (const auto& [in, out] : fields) EXPECT_EQ(base::csv_field(in), out) << in;
  // An empty last field still gets its comma before it, so the number of columns holds, and the
  // line ends in a bare line feed.
  EXPECT_EQ(csv_line({"a", "b,c", ""}), "a,\"b,c\",\n");
  EXPECT_EQ(export_write_error("/x/r.csv", "Boom (os error 5)"),
            "Could not write export to /x/r.csv: Boom (os error 5)");
}

TEST(ExportText, HtmlDocument) {
  const std::string doc = render_html_report(fixture_scan(), "C");
  // 31 lines, the summary inside <main> bringing ten line feeds of its own.
  const auto lines = lines_of(doc);
  // An assertion that stops the test, because the checks below index as far as lines[40] and would
  // read past the end of a shorter document.
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(doc.back(), '>');  // no line feed after the last line
  EXPECT_EQ(lines[0], "<!doctype html>");
  EXPECT_EQ(lines[1], R"(<html lang="en"><head><meta charset="utf-8">)");
  EXPECT_EQ(lines[2], "<title>Quillvane report - C:</title>");
  EXPECT_EQ(lines[3], "<style>");
  const char* selectors[] = {":root",          "body",    "header",         "header h1", "header .sub", "main",   "h2",
                             ".summary",       ".card",   ".card .k",       ".card .v",  "table",       "th, td", "th",
                             "td.num, th.num", "td.path", "tbody tr:hover", ".note",     ".tag"};
  for (size_t i = 0; i < std::size(selectors); ++i)
    EXPECT_EQ(lines[4 + i].rfind(std::string("  ") + selectors[i] + " {", 0), 0u) << lines[4 + i];
  EXPECT_EQ(lines[23], "</style></head>");
  EXPECT_EQ(lines[24], "<body>");
  EXPECT_EQ(lines[25], "<header>");
  EXPECT_EQ(lines[26], "  <h1>Quillvane report</h1>");
  EXPECT_EQ(lines[27], R"(  <div class="sub">Drive C: &middot; scan took 2s</div>)");
  EXPECT_EQ(lines[28], "</header>");
  EXPECT_EQ(lines[29].rfind("<main>", 0), 0u);
  EXPECT_EQ(lines[40], "</body></html>");

  // The whole main element is compared as one string, so blanks and line feeds count as well. Its
  // ten line feeds are the one after the section tag and one after each of the nine cards; all
  // that follows runs on in a single line. Sizes come from the fixture: 3000 / 1024 = 2.93 prints
  // as 2.9 KB.
  const std::string card = R"(      <div class="card"><div class="k">)";
  // clang-format off
  const std::string body =
      std::string(R"(<main><section class="summary">)") + "\n" +
      card + R"(Drive</div><div class="v">C:</div></div>)" + "\n" +
      card + R"(Used</div><div class="v">1000 B</div></div>)" + "\n" +
      card + R"(Free</div><div class="v">5.0 GB</div></div>)" + "\n" +
      card + R"(Capacity</div><div class="v">10.0 GB</div></div>)" + "\n" +
      card + R"(Logical size</div><div class="v">2.9 KB</div></div>)" + "\n" +
      card + R"(Size on disk</div><div class="v">4.0 KB</div></div>)" + "\n" +
      card + R"(Online-only</div><div class="v">1000 B</div></div>)" + "\n" +
      card + R"(Files</div><div class="v">3</div></div>)" + "\n" +
      card + R"(Folders</div><div class="v">4</div></div>)" + "\n" +
      "    </section>"
      R"(<p class="note">This scan was saved before size on disk was measured, so both sizes match. )"
      R"(Rescan the drive for accurate on-disk sizes.</p>)"
      R"(<h2>By file type</h2><table><thead><tr><th>Type</th><th class="num">Logical size</th>)"
      R"(<th class="num">Size on disk</th><th class="num">Files</th><th class="num">% of used</th></tr></thead><tbody>)"
      R"(<tr><td>Video</td><td class="num">500 B</td><td class="num">8.0 KB</td><td class="num">2</td>)"
      R"(<td class="num">50.0%</td></tr>)"
      R"(<tr><td>Image</td><td class="num">100 B</td><td class="num">4.0 KB</td><td class="num">1</td>)"
      R"(<td class="num">10.0%</td></tr>)"
      R"(<tr><td>Code</td><td class="num">100 B</td><td class="num">0 B</td><td class="num">3</td>)"
      R"(<td class="num">10.0%</td></tr></tbody></table>)"
      R"(<h2>Largest files (top 100)</h2><table><thead><tr><th class="num">#</th><th>Name</th>)"
      R"(<th class="num">Logical size</th><th class="num">Size on disk</th><th>Path</th></tr></thead><tbody>)"
      R"(<tr><td class="num">1</td><td><bdi>big.iso</bdi></td><td class="num">2.0 KB</td><td class="num">4.0 KB</td>)"
      R"(<td class="path"><bdi>C:\a&amp;&lt;b&gt;&quot;c\big.iso</bdi></td></tr>)"
      R"(<tr><td class="num">2</td><td><bdi>&lt;x&gt;.txt</bdi> <span class="tag">online-only</span></td>)"
      R"(<td class="num">1000 B</td><td class="num">0 B</td><td class="path"><bdi>C:\&lt;x&gt;.txt</bdi></td></tr>)"
      R"(</tbody></table>)"
      R"(<h2>Folder tree (top 3 levels)</h2><table><thead><tr><th>Folder</th><th class="num">Logical size</th>)"
      R"(<th class="num">Size on disk</th><th class="num">Files</th></tr></thead><tbody>)"
      R"(<tr><td><bdi>C:/</bdi></td><td class="num">2.9 KB</td><td class="num">4.0 KB</td><td class="num">3</td></tr>)"
      R"(<tr><td>&nbsp;&nbsp;&nbsp;&nbsp;<bdi>a&amp;&lt;b&gt;&quot;c</bdi></td><td class="num">2.0 KB</td>)"
      R"(<td class="num">4.0 KB</td><td class="num">1</td></tr>)"
      R"(<tr><td>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<bdi>deep</bdi></td><td class="num">7 B</td>)"
      R"(<td class="num">8 B</td><td class="num">10</td></tr>)"
      R"(<tr><td>&nbsp;&nbsp;&nbsp;&nbsp;<bdi>a,b</bdi></td><td class="num">5 B</td><td class="num">4.0 KB</td>)"
      R"(<td class="num">1</td></tr></tbody></table></main>)";
  // clang-format on
  const size_t main_at = doc.find("<main>");
  // Without a match, substr would be handed npos and throw, so the test stops here first.
  ASSERT_NE(main_at, std::string::npos);
  // The length leaves off the closing body and html line together with the line feed before it, so
  // the text compared runs from the main tag to its end tag.
  EXPECT_EQ(doc.substr(main_at, doc.size() - main_at - std::string("\n</body></html>").size()), body);
}

TEST(ExportText, HtmlListsAndShares) {
  ScanResult s = fixture_scan();
  s.size_on_disk_measured = true;
  // With nothing used there is no total to divide by, and each of the three categories has to show
  // 0.0% instead of a NaN or an infinity.
  s.drive_used = 0;
  // More entries than the list shows: 150 go in, 100 rows come out, and the last row is numbered
  // 100.
  s.largest_files.assign(150, scanner::make_file_entry("C:/f", "f", 1));
  const std::string doc = render_html_report(s, "C");
  EXPECT_EQ(doc.find("class=\"note\""), std::string::npos);
  EXPECT_EQ(test::count_of(doc, R"(<td class="num">0.0%</td>)"), 3u);
  EXPECT_EQ(test::count_of(doc, R"(<td class="path"><bdi>C:\f</bdi></td>)"), 100u);
  EXPECT_NE(doc.find(R"(<td class="num">100</td><td><bdi>f</bdi></td>)"), std::string::npos);
  s.largest_files.resize(3);
  const std::string shorter = render_html_report(s, "C");
  EXPECT_EQ(test::count_of(shorter, R"(<td class="path"><bdi>C:\f</bdi></td>)"), 3u);
  // The heading is fixed text: it says top 100 even when only three files are listed.
  EXPECT_NE(shorter.find("Largest files (top 100)"), std::string::npos);
  // Only folders reach the tree, and no deeper than the grandchildren.
  EXPECT_EQ(doc.find("deeper"), std::string::npos);
}

TEST(ExportText, CsvListsEveryFolderInPreOrder) {
  ScanResult s = fixture_scan();
  // Each parent comes before its children, and deeper is included since the CSV has no depth
  // limit. The files big.iso and <x>.txt get no row of their own. The note is a single field,
  // quoted because it contains a comma, and paths are written with backslashes although the scan
  // stores forward slashes.
  EXPECT_EQ(render_csv_report(s),
            "\"Note: this scan was saved before size on disk was measured, so both sizes match. Rescan the drive for "
            "accurate on-disk sizes.\"\n"
            "Path,Logical size (bytes),Logical size,Size on disk (bytes),Size on disk,Online-only (bytes),Files,"
            "Subfolders\n"
            "C:\\,3000,2.9 KB,4096,4.0 KB,1000,3,4\n"
            "\"C:\\a&<b>\"\"c\",2048,2.0 KB,4096,4.0 KB,0,1,2\n"
            "\"C:\\a&<b>\"\"c\\deep\",7,7 B,8,8 B,9,10,1\n"
            "\"C:\\a&<b>\"\"c\\deep\\deeper\",1,1 B,2,2 B,3,4,0\n"
            "\"C:\\a,b\",5,5 B,4096,4.0 KB,5,1,0\n");
  s.size_on_disk_measured = true;
  // Once sizes on disk are measured the note goes, and the column names become the very first
  // line.
  EXPECT_EQ(render_csv_report(s).rfind("Path,", 0), 0u);
}

// "rtl\u202Egnp.exe" reads "rtlexe.png" where the override acts: both
// reports show the control as a mark and isolate each name and path.
TEST(ExportText, BidiControlsInNamesAreShownAsMarks) {
  ScanResult s = fixture_scan();
  // The folder name carries both a direction control and a comma, so one name exercises the
  // marking and the CSV quoting together.
  FolderEntry odd = folder("C:/x\u2067,y", "x\u2067,y", 10, 10, 0, 1, 0);
  auto exe = scanner::make_file_entry("C:/x\u2067,y/rtl\u202Egnp.exe", "rtl\u202Egnp.exe", 10);
  odd.children.emplace_back(exe);
  s.root.children.emplace_back(std::move(odd));
  // The HTML report takes file names from the largest files only, since its tree shows folders.
  // The file has to be put in this list for its name and path to appear at all.
  s.largest_files = {exe};

  const std::string doc = render_html_report(s, "C");
  EXPECT_NE(doc.find("<td><bdi>rtl\u27E8U+202E\u27E9gnp.exe</bdi></td>"), std::string::npos);
  EXPECT_NE(doc.find("<td class=\"path\"><bdi>C:\\x\u27E8U+2067\u27E9,y\\rtl\u27E8U+202E\u27E9gnp.exe</bdi></td>"),
            std::string::npos);
  EXPECT_NE(doc.find("<td>&nbsp;&nbsp;&nbsp;&nbsp;<bdi>x\u27E8U+2067\u27E9,y</bdi></td>"), std::string::npos);
  const std::string csv = render_csv_report(s);
  // The mark changes no quoting: the comma still makes the field quoted.
  EXPECT_NE(csv.find("\n\"C:\\x\u27E8U+2067\u27E9,y\",10,10 B,"), std::string::npos) << csv;
  // The marks alone would not prove enough: the raw characters must also be absent from the whole
  // of both reports, not just from the cells checked above.
  for (const std::string& report : {doc, csv})
    for (const char* control : {"\u202E", "\u2067"}) EXPECT_EQ(report.find(control), std::string::npos);
}

// Gives each test its own temporary directory and its own state, with the fixture scan cached for
// drive C. A test may therefore poison the lock or replace the cached scan without affecting the
// next one.
class ExportScan : public ::testing::Test {
 protected:
  // EXPECT_TRUE rather than ASSERT_TRUE, because GoogleTest's fatal assertions return from the
  // function and cannot be used in a constructor.
  ExportScan() { EXPECT_TRUE(scanner::put_cached_scan(state_, "C", std::make_shared<ScanResult>(fixture_scan()))); }
  std::string out(const std::string& name) const { return (dir_.path() / name).string(); }

  test::TempDir dir_;
  scanner::ScannerState state_;
};

TEST_F(ExportScan, FailuresInTheirOrder) {
  struct Case {
    // Strings rather than character pointers, so that the path with a NUL inside keeps its full
    // length on the way to the export.
    std::string drive, format, path, error;
  };
  const std::string missing = out("missing/r.html");
  // Ends in .csv after the NUL, so it passes the check of the file name's ending and reaches the
  // check for the NUL itself.
  const std::string nul = out("r.csv") + std::string(1, '\0') + ".csv";
  // The early cases are wrong in several ways at once, which pins the order of the checks: cd with
  // format nope reports the drive letter, and D with nope and x.txt reports the missing scan.
  // After these come the format, the ending of the name and then the path. The format is put in
  // lower case, PDF being reported as pdf, but not trimmed, so a leading blank makes html unknown.
  const Case cases[] = {
      {"cd", "nope", "x", "Invalid drive letter: cd"},
      {"", "html", out("r.html"), "Invalid drive letter: "},
      {":", "html", out("r.html"), "Invalid drive letter: :"},
      {"D", "nope", "x.txt", "No scan cached for drive D:"},
      {"C", " html", out("r.html"), "Unknown export format:  html"},
      {"C", "PDF", out("r.pdf"), "Unknown export format: pdf"},
      {"C", "html", out("report.csv"), "Export file name must end with .html for a HTML export."},
      {"C", "csv", out("report.htm"), "Export file name must end with .csv for a CSV export."},
      {"C", "csv", out("report.html"), "Export file name must end with .csv for a CSV export."},
      {"C", "html", missing, "Could not write export to " + missing + ": No such file or directory (os error 2)"},
      {"C", "csv", nul, "Invalid path: it contains a NUL character."},
  };
  for (const Case& c : cases) {
    const Status st = export_scan_blocking(state_, c.drive, c.format, c.path);
    ASSERT_FALSE(st.ok()) << c.error;
    EXPECT_EQ(st.error(), c.error);
  }
  // None of the refused exports may leave a file behind, not even a temporary one.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  // With the lock poisoned, a good letter gets the lock's error while a bad one is still reported
  // as such, so the letter is checked before the cache is touched.
  state_.scan_cache.poison();
  EXPECT_EQ(export_scan_blocking(state_, "C", "html", out("r.html")).error(), "cache lock poisoned");
  EXPECT_EQ(export_scan_blocking(state_, "cd", "html", out("r.html")).error(), "Invalid drive letter: cd");
}

TEST_F(ExportScan, WritesTheFileAsNamed) {
  // Much longer than the report that replaces it. If the new text were written over the old
  // without cutting it off, a run of the letter o would remain at the end, which the search for
  // ooo below would find.
  test::write_file(out("old.html"), std::string(100'000, 'o'));
  struct Case {
    const char* drive;
    const char* format;
    const char* name;
    const char* starts;
  };
  // Drive letters may come with blanks around them, with colons after them and in either case.
  // Formats and file name endings are also matched without regard to case, and .htm is accepted
  // for HTML.
  const Case cases[] = {
      {" c ", "HTML", "R.HTM", "<!doctype html>"},
      {"C::", "html", "old.html", "<!doctype html>"},  // replaced whole
      {"c:", "CSV", "r.csv ", "\"Note:"},              // the blank kept
      {"C", "csv", "UPPER.CSV", "\"Note:"},
  };
  for (const Case& c : cases) {
    const Status st = export_scan_blocking(state_, c.drive, c.format, out(c.name));
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.error();
    const std::string written = test::read_file(out(c.name));
    EXPECT_EQ(written.rfind(c.starts, 0), 0u) << c.name;
    EXPECT_EQ(written.find("ooo"), std::string::npos) << c.name;
  }
  EXPECT_EQ(test::read_file(out("old.html")), render_html_report(fixture_scan(), "C"));
  EXPECT_EQ(test::read_file(out("r.csv ")), render_csv_report(fixture_scan()));
  // The blank at the end belongs to the name: the report must not turn up under the trimmed one.
  EXPECT_FALSE(fs::exists(out("r.csv")));
}

TEST_F(ExportScan, ATargetThatIsNoRegularFileIsRefusedAndALinkIsReplaced) {
  // A fifo would block the export, the cache lock held, until a reader came.
  ASSERT_EQ(::mkfifo(out("pipe.html").c_str(), 0600), 0);
  fs::create_directories(out("folder.html"));
  for (const char* name : {"pipe.html", "folder.html"})
    EXPECT_EQ(export_scan_blocking(state_, "C", "html", out(name)).error(),
              "Could not write export to " + out(name) + ": Not a regular file");
  test::write_file(out("elsewhere.txt"), "keep");
  // The link is named .csv and its target .txt, so the export has to judge the ending by the path
  // it was given and not by where the link leads.
  fs::create_symlink(out("elsewhere.txt"), out("link.csv"));
  ASSERT_TRUE(export_scan_blocking(state_, "C", "csv", out("link.csv")).ok());
  EXPECT_FALSE(fs::is_symlink(out("link.csv")));
  EXPECT_EQ(test::read_file(out("link.csv")), render_csv_report(fixture_scan()));
  EXPECT_EQ(test::read_file(out("elsewhere.txt")), "keep");
}

TEST_F(ExportScan, AReportWrittenOverAnotherKeepsItsPermissionBits) {
  // The umask belongs to the whole process. It is fixed here so that the bits of new files are
  // known in advance, 0666 without 022 being 0644, and the old value is kept to be put back at the
  // end.
  const mode_t old_umask = ::umask(022);
  // Includes 0444, a report without any write bit, and 0666, whose write bits for group and others
  // this umask would clear from a newly made file. Both must come through the export unchanged.
  for (const mode_t mode : {0600, 0640, 0444, 0666, 0755}) {
    SCOPED_TRACE(mode);
    test::write_file(out("kept.csv"), "old");
    ASSERT_EQ(::chmod(out("kept.csv").c_str(), mode), 0);
    ASSERT_TRUE(export_scan_blocking(state_, "C", "csv", out("kept.csv")).ok());
    struct stat st {};
    ASSERT_EQ(::stat(out("kept.csv").c_str(), &st), 0);
    // The mask removes the file type from st_mode and leaves the permission bits together with
    // setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(test::read_file(out("kept.csv")), render_csv_report(fixture_scan()));
  }
  // A new report, or one where a link stood, gets the usual bits.
  test::write_file(out("private.txt"), "keep");
  ::chmod(out("private.txt").c_str(), 0600);
  // The target is 0600, so a report that took over the target's bits instead of the usual 0644
  // would show it.
  fs::create_symlink(out("private.txt"), out("link.html"));
  for (const char* name : {"new.html", "link.html"}) {
    ASSERT_TRUE(export_scan_blocking(state_, "C", "html", out(name)).ok());
    struct stat st {};
    // lstat looks at the entry itself. With stat, a link still in place would be followed and go
    // unnoticed.
    ASSERT_EQ(::lstat(out(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
  }
  ::umask(old_umask);
}

TEST_F(ExportScan, AKilledWriterOrAFullDiskLeavesThePreviousReport) {
  // A report larger than a few pages: one row per folder.
  ScanResult big = fixture_scan();
  // Each row takes at least 36 bytes, so the CSV comes to more than 70,000 bytes, far past the
  // 4096 the child process below may write.
  for (int i = 0; i < 2000; ++i)
    big.root.children.emplace_back(folder("C:/folder number " + std::to_string(i), "f", 1, 1, 0, 0, 0));
  // Takes the place of the scan the fixture cached for the same drive.
  ASSERT_TRUE(scanner::put_cached_scan(state_, "C", std::make_shared<ScanResult>(big)));
  const std::string previous(5000, 'p');
  test::write_file(out("r.csv"), previous);

  // Killed in the middle of its write: the file may grow to 4 KiB only.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Set in the child only, so the test process keeps its own limit. Going past it raises
    // SIGXFSZ, which ends the process by default. Should the export return after all, _exit leaves
    // without running destructors or the rest of the tests in the copy.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)export_scan_blocking(state_, "C", "csv", out("r.csv"));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A normal exit would mean that the limit was never hit, and the checks below would then prove
  // nothing about an interrupted write.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(test::read_file(out("r.csv")), previous);

  // What it left beside the report goes with the next export, once old
  // enough to be no other export's still being written.
  auto leftovers = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind("r.csv.tmp-", 0) == 0) found.push_back(e.path());
    return found;
  };
  ASSERT_EQ(leftovers().size(), 1u);
  const fs::path killed = leftovers()[0];
  fs::last_write_time(killed, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  // Has the same name pattern as a real leftover but a current modification time, so age alone
  // tells the two apart.
  const fs::path fresh = out("r.csv.tmp-0123456789abcdef");
  test::write_file(fresh, "another export's, just begun");
  ASSERT_TRUE(export_scan_blocking(state_, "C", "csv", out("r.csv")).ok());
  // Besides the old leftover, the temporary file of the export that just succeeded must be gone
  // too.
  EXPECT_EQ(leftovers(), std::vector<fs::path>{fresh});

  const std::string full = out("full");
  fs::create_directories(full);
  // The lambda makes no assertions of its own. It returns everything it saw as one string, which
  // is compared once at the end.
  const test::ChildRun run = test::in_mount_namespace([&]() -> std::string {
    if (!test::tmpfs_mount(full, "64k")) return test::kMountRefused;
    // The old report has to be written before the file system is filled, as there would be no room
    // for it afterwards.
    test::write_file(full + "/r.csv", previous);
    test::fill_file_system(full);
    const Status st = export_scan_blocking(state_, "C", "csv", full + "/r.csv");
    std::string result = st.ok() ? "ok" : st.error();
    result += test::read_file(full + "/r.csv") == previous ? " kept" : " torn";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(full)) ++entries;
    // A count of 2 also shows that the failed export removed its own partly written file, which
    // would have been a third entry.
    result += " " + std::to_string(entries);  // the report and the filler
    test::unmount(full);
    return result;
  });
  // Mounting needs rights that the machine running the tests may not grant. In that case this last
  // part is skipped, after the checks above have run.
  if (run.skipped || run.output == test::kMountRefused) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.output, "Could not write export to " + full + "/r.csv: No space left on device (os error 28) kept 2");
}

namespace {
// glibc counts blocks it gets through mmap in hblkhd and not in uordblks. A report gathered in one
// large buffer would be such a block, so both have to be added to notice it.
uint64_t heap_in_use() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}
}  // namespace

TEST_F(ExportScan, ALargeReportIsWrittenAsItIsRenderedAndItsMemoryStaysFlat) {
  // About 40 MB of either report, from a tree of 100,000 folders.
  ScanResult big = fixture_scan();
  // Makes each row more than 300 bytes long, so 100,000 folders give more than 30 MB in either
  // format.
  const std::string tail(300, 'n');
  for (int i = 0; i < 100'000; ++i) {
    const std::string name = std::to_string(i) + tail;
    big.root.children.emplace_back(folder("C:/" + name, name, 1, 1, 0, 0, 0));
  }
  // The tree is moved into the cache, so no second copy of it takes up memory during the
  // measurement.
  ASSERT_TRUE(scanner::put_cached_scan(state_, "C", std::make_shared<ScanResult>(std::move(big))));
  for (const char* format : {"csv", "html"}) {
    SCOPED_TRACE(format);
    const std::string path = out(std::string("big.") + format);
    std::vector<size_t> pieces;
    uint64_t most = 0;
    // Called during the export with the size of each piece. It samples the heap while the report
    // is still being written, since a reading taken afterwards would miss a buffer already freed.
    ExportWriteHook hook = [&](size_t piece) {
      pieces.push_back(piece);
      most = std::max(most, heap_in_use());
    };
    // Read after the scan is cached, so the large tree is part of the baseline and only what the
    // export adds is measured.
    const uint64_t before = heap_in_use();
    set_export_write_hook_for_testing(&hook);
    const Status st = export_scan_blocking(state_, "C", format, path);
    // The setter is given the address of a local, so it is cleared before the assertion below can
    // leave the function and end the hook's life.
    set_export_write_hook_for_testing(nullptr);
    ASSERT_TRUE(st.ok()) << st.error();
    const uint64_t size = fs::file_size(path);
    EXPECT_GT(size, 30'000'000u);
    EXPECT_GT(pieces.size(), 20u);
    // The pieces must add up to the file exactly, so no part of the report is written without the
    // hook seeing it. The uint64_t start value makes the sum a 64-bit one.
    EXPECT_EQ(std::accumulate(pieces.begin(), pieces.end(), uint64_t{0}), size);
    // Never more than a few pieces beside the tree, not the report's 40 MB.
    EXPECT_LT(most, before + 8 * (1 << 20)) << "before " << before << ", at most " << most;
  }
}

TEST(ExportOfAScan, NamesThatLookLikeMarkupStayText) {
  test::TempDir dir;
  const fs::path drive = dir.path() / "drive";
  // Linux forbids only the slash and NUL in a file name, so this markup can stand on disk as it is
  // and reach the report by way of a real scan.
  const std::string file_name = R"(<img src=x onerror=alert(1)>&".txt)";
  const std::string folder_name = R"(a&<b>"c)";
  test::write_file(drive / folder_name / file_name, "hello");
  test::write_file(drive / "a,b" / "q\"uote" / "f", "x");
  test::ScopedEnv drives("QUILLVANE_DRIVES", "C=" + drive.string());
  // Comes after the variable is set and before the scan, so that C leads to the temporary
  // directory. The reset after the scan keeps that mapping from being carried over.
  platform::reset_drive_table_for_testing();
  scanner::ScannerState state;
  ASSERT_TRUE(scanner::scan_drive_blocking(app::AppHandle{}, state, "C").ok());
  platform::reset_drive_table_for_testing();

  const std::string html = (dir.path() / "r.html").string(), csv = (dir.path() / "r.csv").string();
  ASSERT_TRUE(export_scan_blocking(state, "C", "html", html).ok());
  ASSERT_TRUE(export_scan_blocking(state, "C", "csv", csv).ok());
  const std::string doc = test::read_file(html);
  EXPECT_EQ(doc.find("<img"), std::string::npos);
  // Searched with its closing bracket, because the page itself has tags that begin with the same
  // letter, such as body and bdi.
  EXPECT_EQ(doc.find("<b>"), std::string::npos);
  const std::string name_text = "&lt;img src=x onerror=alert(1)&gt;&amp;&quot;.txt";
  const std::string folder_text = "a&amp;&lt;b&gt;&quot;c";
  EXPECT_NE(doc.find("<td><bdi>" + name_text + "</bdi></td>"), std::string::npos);
  EXPECT_NE(doc.find("<td class=\"path\"><bdi>C:\\" + folder_text + "\\" + name_text + "</bdi></td>"),
            std::string::npos);
  EXPECT_NE(doc.find("<td>&nbsp;&nbsp;&nbsp;&nbsp;<bdi>" + folder_text + "</bdi></td>"), std::string::npos);

  // Sizes on disk depend on the file system: the rows are matched up to them.
  const std::string table = test::read_file(csv);
  // The leading line feed ties each match to the start of a row. The sizes follow from the files:
  // hello is 5 bytes, and the single x counts 1 both for its own folder and for the one above it.
  for (const char* row : {"\n\"C:\\a,b\",1,1 B,", "\n\"C:\\a,b\\q\"\"uote\",1,1 B,", "\n\"C:\\a&<b>\"\"c\",5,5 B,"})
    EXPECT_NE(table.find(row), std::string::npos) << row << " in " << table;
}

TEST(ExportOfAScan, AfterAPruneTheReportNeitherListsNorCountsTheDeletedFiles) {
  test::TempDir dir;
  const fs::path drive = dir.path() / "drive";
  test::write_file(drive / "keep.txt", "kept");
  test::write_file(drive / "never opened" / "gone.mp4", std::string(3000, 'v'));
  test::write_file(drive / "never opened" / "deeper" / "huge.iso", std::string(9000, 'i'));
  test::ScopedEnv drives("QUILLVANE_DRIVES", "C=" + drive.string());
  platform::reset_drive_table_for_testing();
  scanner::ScannerState state;
  ASSERT_TRUE(scanner::scan_drive_blocking(app::AppHandle{}, state, "C").ok());
  platform::reset_drive_table_for_testing();

  const std::string html = (dir.path() / "r.html").string();
  const auto report = [&] {
    EXPECT_TRUE(export_scan_blocking(state, "C", "html", html).ok());
    return test::read_file(html);
  };
  // Cuts out the part between two headings, so that a match in the summary or in the list of files
  // cannot pass for a row of the type table.
  const auto file_types = [](const std::string& doc) {
    const size_t from = doc.find("By file type"), to = doc.find("Largest files");
    return doc.substr(from, to - from);
  };
  const std::string before = report();
  // Makes sure the file and its type were listed to begin with; otherwise the searches after the
  // prune would succeed for nothing.
  ASSERT_NE(before.find("huge.iso"), std::string::npos);
  ASSERT_NE(file_types(before).find("<td>Video</td>"), std::string::npos);

  // The files themselves stay on disk and only the cached scan is pruned, so the next report shows
  // that the export works from the cache and does not look at the drive again.
  ASSERT_TRUE(scanner::prune_cache_blocking(state, "C", {"C:/never opened/gone.mp4", "C:/never opened/deeper/huge.iso"})
                  .ok());
  const std::string after = report();
  EXPECT_EQ(after.find("huge.iso"), std::string::npos);
  EXPECT_EQ(after.find("gone.mp4"), std::string::npos);
  EXPECT_EQ(file_types(after).find("<td>Video</td>"), std::string::npos);
  EXPECT_EQ(file_types(after).find("<td>Archive</td>"), std::string::npos);
  // Only keep.txt remains, so one type row with a count of 1 is expected, and the summary below
  // has to agree with it.
  EXPECT_NE(file_types(after).find("<td class=\"num\">1</td>"), std::string::npos) << file_types(after);
  EXPECT_NE(after.find("<div class=\"k\">Files</div><div class=\"v\">1</div>"), std::string::npos);
}
