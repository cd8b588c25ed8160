#include "commands/scan_commands.hpp"

#include "base/json_text.hpp"
#include "base/text.hpp"
#include "duplicates/saved.hpp"
#include "platform/files.hpp"
#include "records/json.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/search.hpp"

namespace quillvane::commands {

using records::ScanResult;
using records::write_file_entry_json;
using records::write_list_json;
using records::write_saved_duplicates_json;
using records::write_scan_result_json;
using records::write_snapshot_meta_json;
using records::write_tree_node_json;

using namespace scanner;

namespace {
template <class T, class W>
Result<Json> list_reply(Result<std::vector<T>> r, W writer) {
  if (!r) return std::move(r).take_error();
  Json out;
  write_list_json(*r, out.text, writer);
  return out;
}

Result<Json> scan_reply(Result<ScanResult> r) {
  if (!r) return std::move(r).take_error();
  Json out;
  write_scan_result_json(*r, out.text);
  return out;
}
}  // namespace

// The commands on a drive's cache read the drive's text into its key once,
// here at their door ("Invalid drive letter: {}" before anything else), and
// pass the key on.

Result<Json> scan_drive(app::AppHandle app, std::shared_ptr<ScannerState> state, std::string drive) {
  return with_drive_key(drive, [&](const DriveKey& key) {
    // The report describes files of the old scan: it goes whatever the scan's outcome.
    duplicates::remove_saved_duplicates(key.text());
    return scan_reply(scan_drive_blocking(app, *state, key));
  });
}

Status save_snapshot(std::shared_ptr<ScannerState> state, std::string drive) {
  return with_drive_key(drive, [&](const DriveKey& key) { return save_snapshot_blocking(*state, key); });
}

Result<Json> load_snapshot(std::shared_ptr<ScannerState> state, std::string drive) {
  return with_drive_key(drive, [&](const DriveKey& key) { return scan_reply(load_snapshot_blocking(*state, key)); });
}

Result<Json> prune_cache(std::shared_ptr<ScannerState> state, std::string drive, std::vector<std::string> paths) {
  return with_drive_key(drive, [&](const DriveKey& key) {
    // The report loses the items as the cached tree names them: a path holding
    // '\' is read with '/' only where the tree has no item of it as given.
    if (auto forms = cached_prune_forms(*state, key, paths))
      duplicates::prune_saved_duplicates(key.text(), *forms, true);
    else
      duplicates::prune_saved_duplicates(key.text(), paths);
    return list_reply(prune_cache_blocking(*state, key, paths),
                      [](const std::string& path, std::string& out) { json_text::append_string(out, path); });
  });
}

Result<Json> list_largest_files(std::shared_ptr<ScannerState> state, std::string drive, uint64_t limit,
                                bool by_allocated) {
  return with_drive_key(drive, [&](const DriveKey& key) {
    return list_reply(list_largest_files_blocking(*state, key, limit, by_allocated), write_file_entry_json);
  });
}

Result<Json> list_category_files(std::shared_ptr<ScannerState> state, std::string drive, std::string category,
                                 uint64_t limit, bool by_allocated) {
  return with_drive_key(drive, [&](const DriveKey& key) {
    return list_reply(list_category_files_blocking(*state, key, category, limit, by_allocated), write_file_entry_json);
  });
}

Result<Json> search_scan(std::shared_ptr<ScannerState> state, std::string drive, std::string query,
                         std::vector<std::string> extensions, std::vector<std::string> folders, uint64_t limit) {
  return with_drive_key(drive, [&](const DriveKey& key) {
    return list_reply(search_scan_blocking(*state, key, query, extensions, folders, limit), write_tree_node_json);
  });
}

namespace {
constexpr size_t kLargeReplyBytes = size_t{8} << 20;

// A large reply gets one buffer on huge pages: faulting in tens of MiB of
// fresh 4 KiB pages took many times the writing itself. Small replies grow
// in memory the allocator already holds.
void reserve_reply(Json& out, size_t room) {
  if (room < kLargeReplyBytes) return;
  out.text.reserve(room);
  platform::advise_huge_pages(out.text.data(), out.text.capacity());
}
}  // namespace

Result<Json> get_subtree(std::shared_ptr<ScannerState> state, std::string drive, std::string path, uint64_t max_depth) {
  // Written from the cached tree under its lock, as get_folder_children is:
  // copying the cut first cost as much as writing it.
  auto key = parse_drive_letter(drive);
  if (!key) return std::move(key).take_error();
  return with_cached_folder<Json>(*state, *key, path, [&](const records::FolderEntry& folder) -> Result<Json> {
    const uint64_t size = records::folder_to_depth_json_size(folder, max_depth);
    if (auto fits = check_folder_reply(folder.path(), records::folder_to_depth_node_count(folder, max_depth), size);
        !fits)
      return std::move(fits).take_error();
    Json out;
    reserve_reply(out, size);
    records::write_folder_to_depth_json(folder, max_depth, out.text);
    return out;
  });
}

Result<Json> get_folder_children(std::shared_ptr<ScannerState> state, std::string drive, std::string path) {
  // Written from the cached tree under its lock: copying 100,000 records
  // first took many times the writing itself.
  auto key = parse_drive_letter(drive);
  if (!key) return std::move(key).take_error();
  return with_cached_folder<Json>(*state, *key, path, [](const records::FolderEntry& folder) -> Result<Json> {
    const uint64_t size = records::children_cut_json_size(folder);
    if (auto fits = check_folder_reply(folder.path(), folder.children.size(), size); !fits)
      return std::move(fits).take_error();
    Json out;
    reserve_reply(out, size);
    records::write_children_cut_json(folder, out.text);
    return out;
  });
}

Result<Json> get_cached_scan(std::shared_ptr<ScannerState> state, std::string drive) {
  std::string refused;
  auto r = scanner::get_cached_scan(*state, drive, &refused);
  if (!refused.empty()) return err(std::move(refused));
  if (!r) return Json{"null"};
  Json out;
  write_scan_result_json(*r, out.text);
  return out;
}

std::optional<Json> get_snapshot_info(std::string drive) {
  auto m = scanner::get_snapshot_info(drive);
  if (!m) return std::nullopt;
  Json out;
  write_snapshot_meta_json(*m, out.text);
  return out;
}

Result<Json> get_saved_duplicates(std::string drive) {
  auto saved = duplicates::load_saved_duplicates(drive);
  if (!saved) return Json{"null"};
  // On the window's thread: refused before the text is built.
  if (auto fits = duplicates::check_report_reply(saved->report, records::saved_duplicates_json_size(*saved)); !fits)
    return std::move(fits).take_error();
  Json out;
  write_saved_duplicates_json(*saved, out.text);
  return out;
}

Status cancel_scan(std::shared_ptr<ScannerState> state) {
  scanner::cancel_scan(*state);
  return {};
}

}  // namespace quillvane::commands
