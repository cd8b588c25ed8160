#include "duplicates/saved.hpp"

#include <algorithm>

#include "app/data_dirs.hpp"
#include "platform/files.hpp"
#include "records/msgpack.hpp"
#include "scanner/cache.hpp"
#include "scanner/path_index.hpp"
#include "snapshots/snapshot.hpp"

namespace quillvane::duplicates {

using records::DuplicateReport;
using records::SavedDuplicates;

std::optional<std::filesystem::path> duplicates_file_path(std::string_view drive) {
  const std::string key = scanner::normalize_drive_text(drive);
  if (key.size() != 1 || key[0] < 'A' || key[0] > 'Z') return std::nullopt;
  const auto dir = app::local_data_dir() / "duplicates";
  platform::make_dirs(dir.string(), 0700);
  return dir / (key + ".dupes");
}

Status save_saved_duplicates(std::string_view drive, uint64_t min_size, bool include_system,
                             const DuplicateReport& report) {
  SavedDuplicates saved{min_size, report, include_system};
  std::string encoded;
  records::MsgpackEncoder encoder(encoded);
  if (auto st = records::write_saved_duplicates_msgpack(saved, encoder); !st) return st;
  auto compressed = snapshots::compress_zstd(encoded);
  if (!compressed) return std::move(compressed).take_error();
  const auto path = duplicates_file_path(drive);
  if (!path) return err("Invalid drive letter: " + std::string(drive));
  // Replaced whole, as the snapshots are: a full disk or a killed save leaves
  // the previous report as it was. Not synced: the next search makes it again,
  // and under other writers a sync held the answer back by up to a second.
  platform::remove_stale_temporaries(path->string());
  if (auto e = platform::write_file_atomic(path->string(), *compressed, 0600, platform::Sync::Unsynced)) return err(*e);
  return {};
}

std::optional<SavedDuplicates> load_saved_duplicates(std::string_view drive) {
  const auto path = duplicates_file_path(drive);
  if (!path) return std::nullopt;
  // Read as a snapshot is: a window at a time, within the same bound.
  std::optional<SavedDuplicates> saved;
  auto loaded = snapshots::load_stored_file(path->string(), [&](records::MsgpackDecoder& d) {
    auto r = records::read_saved_duplicates_msgpack(d);
    if (!r) return Status(std::move(r).take_error());
    saved = std::move(*r);
    return Status{};
  });
  if (!loaded || !*loaded) return std::nullopt;
  return saved;
}

Status check_groups_reply(const std::vector<records::DuplicateGroup>& groups, uint64_t bytes, uint64_t held) {
  if (snapshots::reply_fits(bytes, held)) return {};
  uint64_t files = 0;
  for (const auto& g : groups) files += g.files.size();
  return err("Duplicate report is too large: " + std::to_string(files) + " files");
}

Status check_report_reply(const DuplicateReport& report, uint64_t bytes) {
  return check_groups_reply(report.groups, bytes, 0);
}

void prune_duplicate_report(DuplicateReport& report, const std::vector<std::string>& paths, bool forms_final) {
  // Without a tree to ask, a path holding '\' is taken as given when some
  // file of the report is at or below it, else in its '/' form.
  const std::vector<std::string> forms =
      forms_final ? paths : scanner::slash_forms_of_unnamed(paths, [&](const std::vector<std::string_view>& given) {
        const scanner::PathIndex index(given);
        std::vector<bool> named(given.size(), false);
        for (const auto& g : report.groups)
          for (const records::FileEntry& file : g.files)
            if (auto hit = index.covering(file.path())) named[*hit] = true;
        // A path given twice is named through its first.
        for (size_t k = 0; k < given.size(); ++k) named[k] = named[index.first_of(k)];
        return named;
      });
  const scanner::PathIndex index(forms);
  auto& groups = report.groups;
  for (auto& g : groups) {
    const uint64_t f = g.files.size();
    const uint64_t old_wasted = g.wasted;
    std::erase_if(g.files, [&](const records::FileEntry& file) { return index.covering(file.path()).has_value(); });
    const uint64_t m = g.files.size();
    g.wasted = m == 0 ? 0 : g.size * (m - 1);
    const uint64_t wasted_drop = old_wasted > g.wasted ? old_wasted - g.wasted : 0;
    report.total_wasted = report.total_wasted > wasted_drop ? report.total_wasted - wasted_drop : 0;
    const uint64_t redundant_drop = std::max<uint64_t>(f, 1) - std::max<uint64_t>(m, 1);
    report.redundant_files = report.redundant_files > redundant_drop ? report.redundant_files - redundant_drop : 0;
  }
  std::erase_if(groups, [](const records::DuplicateGroup& g) { return g.files.size() < 2; });
}

void remove_saved_duplicates(std::string_view drive) {
  if (const auto path = duplicates_file_path(drive)) (void)platform::remove_file(path->string());
}

void prune_saved_duplicates(std::string_view drive, const std::vector<std::string>& paths, bool forms_final) {
  auto saved = load_saved_duplicates(drive);
  if (!saved) return;
  prune_duplicate_report(saved->report, paths, forms_final);
  if (!save_saved_duplicates(drive, saved->min_size, saved->include_system, saved->report))
    remove_saved_duplicates(drive);
}

}  // namespace quillvane::duplicates
