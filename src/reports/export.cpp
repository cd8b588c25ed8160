/*
 * Turns a cached drive scan into an HTML page or a CSV table and can write the result to disk.
 * Both renderers append text to a caller's string and hand it to a spill callback once it grows
 * past a threshold; the overloads that return a string pass a callback that keeps everything. The
 * HTML path builds its tables from small helpers that expect already escaped text, and its folder
 * table stops at a fixed depth, while the CSV walks the whole tree. The export function checks the
 * request first, then renders straight into a temporary file through the callback, and commits
 * that file as its last step. Text still in the buffer when a renderer returns true belongs to the
 * caller, who must write it.
 */
#include "reports/export.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>

#include "base/csv.hpp"
#include "base/text.hpp"
#include "deletion/delete_item.hpp"
#include "platform/files.hpp"
#include "scanner/orderings.hpp"

namespace quillvane::reports {
namespace {

using records::CategoryTotal;
using records::FileCategory;
using records::FolderEntry;
using records::ScanResult;

constexpr std::string_view kOldSnapshotNote =
    "This scan was saved before size on disk was measured, so both sizes match. Rescan the drive for accurate "
    "on-disk sizes.";

// The CSV has no styling to set the remark apart from data, so this copy carries its own "Note:"
// prefix.
constexpr std::string_view kOldSnapshotCsvNote =
    "Note: this scan was saved before size on disk was measured, so both sizes match. Rescan the drive for accurate "
    "on-disk sizes.";

// Indexed by the numeric value of FileCategory, so the order here must follow the enum. Too many
// names fail to compile, but too few would leave empty strings at the end.
constexpr std::array<std::string_view, records::kCategoryCount> kCategoryDisplayNames = {
    "Video", "Audio", "Image", "Document", "Archive", "Application", "System", "Code", "Other"};

// One decimal, whatever locale the window's toolkit set for printf.
std::string one_decimal(double value) {
  // The largest values passed here are percentages and sizes built from 64-bit counts, at most
  // about 22 digits before the point, so 64 characters always suffice and the conversion result
  // needs no check.
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 1);
  return std::string(buf.data(), r.ptr);
}

std::string_view category_display_name(FileCategory c) { return kCategoryDisplayNames[static_cast<size_t>(c)]; }

constexpr std::string_view kStyleRules[] = {
    ":root { color-scheme: dark; }",
    "body { font-family: \"Segoe UI\", system-ui, sans-serif; margin: 0; background: #0b0f17; color: #e2e8f0; }",
    "header { padding: 24px 28px; border-bottom: 1px solid #1e293b; }",
    "header h1 { margin: 0; font-size: 20px; }",
    "header .sub { color: #64748b; font-size: 13px; margin-top: 4px; }",
    "main { padding: 24px 28px; }",
    "h2 { font-size: 15px; color: #93c5fd; border-bottom: 1px solid #1e293b; padding-bottom: 6px; margin: 28px 0 "
    "12px; }",
    ".summary { display: flex; flex-flow: row wrap; gap: 12px; }",
    ".card { background: #111827; border: 1px solid #1e293b; border-radius: 10px; padding: 12px 16px; min-width: "
    "110px; }",
    ".card .k { color: #64748b; font-size: 12px; }",
    ".card .v { font-size: 18px; font-weight: 600; margin-top: 2px; }",
    "table { width: 100%; border-collapse: collapse; font-size: 13px; }",
    "th, td { text-align: left; padding: 6px 10px; border-bottom: 1px solid #172033; }",
    "th { color: #94a3b8; font-weight: 600; }",
    "td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }",
    "td.path { color: #64748b; font-size: 12px; }",
    "tbody tr:hover { background: #0f1625; }",
    ".note { color: #fbbf24; font-size: 13px; margin-top: 16px; }",
    ".tag { color: #38bdf8; font-size: 11px; border: 1px solid #0c4a6e; border-radius: 4px; padding: 0 4px; "
    "margin-left: 6px; }",
};
// Adjacent string literals join, and some rules above rely on that to span two lines. A lost comma
// would silently merge two rules, and this count catches it.
static_assert(std::size(kStyleRules) == 19);

// Holds views, not copies, so the strings behind a cell must live until the table_head or
// table_row call returns. That is why callers keep formatted values in named locals.
struct Cell {
  std::string_view html;  // already escaped
  std::string_view cls = {};
};

void open_tag(std::string& out, std::string_view tag, std::string_view cls) {
  out += '<';
  out += tag;
  if (!cls.empty()) {
    out += " class=\"";
    out += cls;
    out += '"';
  }
  out += '>';
}

// Writes the text as it is given, so anything that comes from the scan must pass through
// escape_html or name_html first.
void cell(std::string& out, std::string_view tag, std::string_view cls, std::string_view html) {
  open_tag(out, tag, cls);
  out += html;
  out += "</";
  out += tag;
  out += '>';
}

// Leaves the table and its body open. The caller adds rows and must then append kTableEnd.
void table_head(std::string& out, std::initializer_list<Cell> cells) {
  out += "<table><thead><tr>";
  for (const Cell& c : cells) cell(out, "th", c.cls, c.html);
  out += "</tr></thead><tbody>";
}

void table_row(std::string& out, std::initializer_list<Cell> cells) {
  out += "<tr>";
  for (const Cell& c : cells) cell(out, "td", c.cls, c.html);
  out += "</tr>";
}

constexpr std::string_view kTableEnd = "</tbody></table>";

void summary(const ScanResult& scan, std::string_view key, std::string& out) {
  const FolderEntry& root = scan.root;
  // Takes the raw drive key and escapes it here. Passing an already escaped key would escape it
  // twice, turning an ampersand into "&amp;amp;".
  const std::string drive = escape_html(key) + ":";
  const std::pair<std::string_view, std::string> cards[] = {
      {"Drive", drive},
      {"Used", format_size(scan.drive_used)},
      {"Free", format_size(scan.drive_free)},
      {"Capacity", format_size(scan.drive_total)},
      {"Logical size", format_size(root.total_size)},
      {"Size on disk", format_size(root.allocated_size)},
      {"Online-only", format_size(root.cloud_only_size)},
      {"Files", std::to_string(root.file_count)},
      {"Folders", std::to_string(root.subfolder_count)},
  };
  out += "<section class=\"summary\">\n";
  for (const auto& [label, value] : cards) {
    out += "      <div class=\"card\"><div class=\"k\">";
    out += label;
    out += "</div><div class=\"v\">";
    out += value;
    out += "</div></div>\n";
  }
  out += "    </section>";
}

void by_type(const ScanResult& scan, std::string& out) {
  // Sorting happens in place and the scan is shared cache data, so a copy is sorted.
  std::vector<CategoryTotal> rows = scan.category_totals;
  scanner::sort_report_rows(rows);
  out += "<h2>By file type</h2>";
  table_head(out, {{"Type"}, {"Logical size", "num"}, {"Size on disk", "num"}, {"Files", "num"}, {"% of used", "num"}});
  for (const CategoryTotal& c : rows) {
    // An empty drive would divide by zero, so it shows 0.0%. The share uses logical size against
    // used space: 25 GB of 200 GB used gives 12.5%, and a category whose logical size exceeds the
    // used space goes past 100%.
    const double share =
        scan.drive_used == 0 ? 0.0 : static_cast<double>(c.total_size) / static_cast<double>(scan.drive_used) * 100.0;
    const std::string logical = format_size(c.total_size), on_disk = format_size(c.allocated_size),
                      files = std::to_string(c.file_count), percent = one_decimal(share) + "%";
    table_row(
        out,
        {{category_display_name(c.category)}, {logical, "num"}, {on_disk, "num"}, {files, "num"}, {percent, "num"}});
  }
  out += kTableEnd;
}

// A name or path cell's text: escaped, its bidirectional controls shown as
// marks, in its own isolate so that it cannot reorder the text around it.
std::string name_html(std::string_view name) {
  // Marks go in before escaping, so whatever text stands for a control is escaped along with the
  // name. The bdi tags are added last, or they would be escaped too.
  return "<bdi>" + escape_html(text::mark_bidi_controls(name)) + "</bdi>";
}

constexpr size_t kLargestRows = 100;

void largest_files(const ScanResult& scan, std::string& out) {
  out += "<h2>Largest files (top " + std::to_string(kLargestRows) + ")</h2>";
  table_head(out, {{"#", "num"}, {"Name"}, {"Logical size", "num"}, {"Size on disk", "num"}, {"Path"}});
  // Takes the first entries in the order the scan stores them, with no sorting here, so the list
  // must already be ranked. A shorter list gives fewer rows under the same heading.
  const size_t n = std::min(scan.largest_files.size(), kLargestRows);
  for (size_t i = 0; i < n; ++i) {
    const records::FileEntry& f = scan.largest_files[i];
    std::string name = name_html(f.name());
    // Added after name_html so that the tag's markup is not escaped and stays outside the name's
    // isolate.
    if (f.cloud_only) name += " <span class=\"tag\">online-only</span>";
    const std::string pos = std::to_string(i + 1), logical = format_size(f.size),
                      on_disk = format_size(f.allocated_size), path = name_html(text::backslash_form(f.path()));
    table_row(out, {{pos, "num"}, {name}, {logical, "num"}, {on_disk, "num"}, {path, "path"}});
  }
  out += kTableEnd;
}

constexpr unsigned kTreeLevels = 3;

}  // namespace

// Divides by 1024 until the value drops below 1024 or the units run out. 1536 bytes gives 1.5 KB.
std::string format_size(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr std::string_view kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // The bound on the unit keeps the index inside the table: the largest 64-bit count stops at PB
  // and shows as 16384.0 PB.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return one_decimal(value) + " " + std::string(kUnits[unit]);
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is handled once, so the ampersand of an entity just written is never
  // escaped again. Since single quotes pass through, attribute values must be enclosed in double
  // quotes.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An empty field list still yields a line holding just the line feed.
std::string csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += base::csv_field(fields[i]);
  }
  out += '\n';
  return out;
}

namespace {
// Rendered text past this goes to the spill (the file) before more is made.
constexpr size_t kSpillBytes = size_t{1} << 20;

// Returns false only when the spill itself refuses. The size is tested between rows, so a piece
// can exceed the threshold by whatever was added since the last test.
bool spill_when_full(std::string& out, const ReportSpill& spill) { return out.size() < kSpillBytes || spill(out); }

// Writes the folder's own row before its subfolders, which gives pre-order. A false result climbs
// through every level of the recursion and ends the report.
bool folder_rows(const FolderEntry& folder, unsigned depth, std::string& out, const ReportSpill& spill) {
  std::string name;
  for (unsigned i = 0; i < depth; ++i) name += "&nbsp;&nbsp;&nbsp;&nbsp;";
  name += name_html(folder.name());
  const std::string logical = format_size(folder.total_size), on_disk = format_size(folder.allocated_size),
                    files = std::to_string(folder.file_count);
  table_row(out, {{name}, {logical, "num"}, {on_disk, "num"}, {files, "num"}});
  if (!spill_when_full(out, spill)) return false;
  // Depths 0, 1 and 2 get rows, so a folder at depth 2 returns here without visiting its children.
  // This also bounds the recursion, however deep the tree is.
  if (depth + 1 >= kTreeLevels) return true;
  for (const records::TreeNode& child : folder.children)
    if (const FolderEntry* sub = child.as_folder())
      if (!folder_rows(*sub, depth + 1, out, spill)) return false;
  return true;
}

// Accepts the text without clearing it, so the string keeps growing and ends up holding the whole
// report.
const ReportSpill kKeepAll = [](std::string&) { return true; };
}  // namespace

void render_folder_rows(const FolderEntry& folder, unsigned depth, std::string& out) {
  (void)folder_rows(folder, depth, out, kKeepAll);
}

std::string render_html_report(const ScanResult& scan, std::string_view drive_key) {
  std::string out;
  (void)render_html_report(scan, drive_key, out, kKeepAll);
  return out;
}

bool render_html_report(const ScanResult& scan, std::string_view drive_key, std::string& out,
                        const ReportSpill& spill) {
  // Used for the title and header line. The summary gets the raw key because it does its own
  // escaping.
  const std::string key = escape_html(drive_key);
  out += "<!doctype html>\n";
  out += "<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  out += "<title>Quillvane report - " + key + ":</title>\n";
  out += "<style>\n";
  for (std::string_view rule : kStyleRules) {
    out += "  ";
    out += rule;
    out += '\n';
  }
  out += "</style></head>\n";
  out += "<body>\n";
  out += "<header>\n";
  out += "  <h1>Quillvane report</h1>\n";
  // Integer division drops the fraction, so 1999 ms reads as 1s.
  out += "  <div class=\"sub\">Drive " + key + ": &middot; scan took " + std::to_string(scan.scan_duration_ms / 1000) +
         "s</div>\n";
  out += "</header>\n";
  out += "<main>";
  summary(scan, drive_key, out);
  if (!scan.size_on_disk_measured) {
    out += "<p class=\"note\">";
    out += kOldSnapshotNote;
    out += "</p>";
  }
  by_type(scan, out);
  largest_files(scan, out);
  out += "<h2>Folder tree (top " + std::to_string(kTreeLevels) + " levels)</h2>";
  table_head(out, {{"Folder"}, {"Logical size", "num"}, {"Size on disk", "num"}, {"Files", "num"}});
  // The one place where the page spills; everything before it waits in the buffer. On false the
  // closing tags are left out, so the text is incomplete and must be discarded.
  if (!folder_rows(scan.root, 0, out, spill)) return false;
  out += kTableEnd;
  out += "</main>\n";
  out += "</body></html>";
  return true;
}

std::string render_csv_report(const ScanResult& scan) {
  std::string out;
  (void)render_csv_report(scan, out, kKeepAll);
  return out;
}

bool render_csv_report(const ScanResult& scan, std::string& out, const ReportSpill& spill) {
  // The note contains a comma, so it goes through csv_line as a single field. When present, it
  // pushes the column headings to the second line.
  if (!scan.size_on_disk_measured) out += csv_line({std::string(kOldSnapshotCsvNote)});
  out += csv_line({"Path", "Logical size (bytes)", "Logical size", "Size on disk (bytes)", "Size on disk",
                   "Online-only (bytes)", "Files", "Subfolders"});
  // An explicit stack replaces recursion because the tree is walked to its full depth. It holds
  // pointers into the scan, which must not change meanwhile.
  std::vector<const FolderEntry*> stack{&scan.root};
  while (!stack.empty()) {
    const FolderEntry* f = stack.back();
    stack.pop_back();
    out += csv_line({text::mark_bidi_controls(text::backslash_form(f->path())), std::to_string(f->total_size),
                     format_size(f->total_size), std::to_string(f->allocated_size), format_size(f->allocated_size),
                     std::to_string(f->cloud_only_size), std::to_string(f->file_count),
                     std::to_string(f->subfolder_count)});
    // Pushed in reverse so that the first child is popped first: for children A and B, B goes in
    // before A, and A's whole subtree is written before B.
    for (auto it = f->children.rbegin(); it != f->children.rend(); ++it)
      if (const FolderEntry* sub = it->as_folder()) stack.push_back(sub);
    if (!spill_when_full(out, spill)) return false;
  }
  return true;
}

namespace {
// Holds just the address, so the hook must outlive any export that may call it. It is atomic
// because exports can run on other threads.
std::atomic<ExportWriteHook*> g_write_hook{nullptr};
}  // namespace

void set_export_write_hook_for_testing(ExportWriteHook* hook) { g_write_hook.store(hook); }

std::string export_write_error(std::string_view out_path, std::string_view system_error) {
  return "Could not write export to " + std::string(out_path) + ": " + std::string(system_error);
}

Status export_scan_blocking(scanner::ScannerState& state, std::string_view drive, std::string_view format,
                            std::string_view out_path) {
  // The lock is held until the file is written, so the report matches the cache.
  return scanner::with_cached_scan(
      state, drive, [&](const std::string& key, std::shared_ptr<ScanResult>& entry) -> Status {
        // Makes the format case-insensitive; an unknown one is reported in its lowercased form.
        const std::string fmt = text::to_lower(format);
        std::string_view ext;
        if (fmt == "html") {
          ext = ".html";
        } else if (fmt == "csv") {
          ext = ".csv";
        } else {
          return err("Unknown export format: " + fmt);
        }
        // Trimmed and lowercased for the suffix test alone; the path opened below is the one
        // received.
        const std::string name = text::to_lower(text::trim(out_path));
        const auto ends_with = [&](std::string_view suffix) {
          // The length is compared first, since the subtraction would wrap around for a name
          // shorter than the suffix.
          return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        // HTML also accepts ".htm", though the error names just ".html".
        if (!ends_with(ext) && !(fmt == "html" && ends_with(".htm")))
          return err("Export file name must end with " + std::string(ext) + " for a " + text::to_upper(fmt) +
                     " export.");

        // A NUL would end the path early and write to another file than the one named.
        if (out_path.find('\0') != std::string_view::npos) return err(std::string(deletion::kNulInPath));
        const std::string path(out_path);
        // Opening a fifo would wait, with the cache locked, for a reader.
        if (platform::is_special_file(path)) return err(export_write_error(out_path, "Not a regular file"));
        // Written as it is rendered, into a new file beside the old one that
        // is renamed over it: the whole text is never held, and a full disk
        // or a killed writer leaves the previous report whole.
        // What killed exports left beside it goes first.
        platform::remove_stale_temporaries(path);
        // A report written over another keeps its permission bits, as one
        // emptied in place would (never setuid or the like: a report is no
        // program); until then the new file is private. A new one gets the
        // usual bits.
        const std::optional<unsigned> kept_mode = platform::regular_file_mode(path);
        platform::AtomicFileWriter file;
        if (auto e = file.open(path, kept_mode ? 0600 : 0644)) return err(export_write_error(out_path, *e));
        std::optional<std::string> failed;
        // Keeps the error for after rendering, because the renderer can report only true or false.
        // The buffer is cleared even on failure, as the spill contract says.
        const ReportSpill spill = [&](std::string& rendered) {
          if (ExportWriteHook* hook = g_write_hook.load()) (*hook)(rendered.size());
          failed = file.write(rendered);
          rendered.clear();
          return !failed;
        };
        std::string piece;
        // The slack above the threshold lets a row that crosses it usually fit without
        // reallocating.
        piece.reserve(kSpillBytes + 64 * 1024);
        const bool done =
            fmt == "html" ? render_html_report(*entry, key, piece, spill) : render_csv_report(*entry, piece, spill);
        // Writes the tail that never reached the threshold. It is skipped when a spill has already
        // failed, and its own result is ignored because the stored error is checked next.
        if (done && !piece.empty()) (void)spill(piece);
        if (failed) return err(export_write_error(out_path, *failed));
        // Done before the commit, so the report never appears under its final name with the
        // temporary private bits.
        if (kept_mode)
          if (auto e = file.set_mode(*kept_mode)) return err(export_write_error(out_path, *e));
        if (auto e = file.commit()) return err(export_write_error(out_path, *e));
        return {};
      });
}

}  // namespace quillvane::reports
