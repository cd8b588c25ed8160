#include "deletion/delete.hpp"

#include <algorithm>

#include "app/events.hpp"
#include "app/logging.hpp"
#include "base/text.hpp"
#include "deletion/delete_fields.hpp"
#include "deletion/delete_item.hpp"
#include "records/json_fields.hpp"
#include "system/locations.hpp"

namespace quillvane::deletion {
namespace {

// Paths that are not UTF-8 go out with their bad bytes replaced.
std::string as_text(std::string_view s) { return text::is_valid_utf8(s) ? std::string(s) : text::sanitize_utf8(s); }

// "X:" after '\' is read as '/', blanks are trimmed and trailing '/' dropped.
bool names_whole_drive(std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string_view s = text::trim(slashed);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s.size() == 2 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':';
}

// Refusals and the deletion itself; sets `size` to what the item frees.
Status delete_one(const std::string& path, bool permanent, uint64_t& size) {
  size = 0;
  // Refused before anything is measured, so that neither a NUL nor ".."
  // names more than it shows.
  if (path.find('\0') != std::string::npos) return err(std::string(kNulInPath));
  if (has_dot_component(path)) return err(std::string(kDotComponents));
  // A whole drive is refused unmeasured, unlike every other refusal:
  // measuring it would walk the whole drive while the page waits.
  if (names_whole_drive(path)) return err(std::string(kWholeDrive));
  size = measure_path_size(path);
  if (text::trim(path).empty()) return err(std::string(kNoPathGiven));
  if (!permanent) return recycle_path(path);
  if (system::is_protected_location(path)) return err(std::string(kProtectedLocation));
  return remove_path_permanently(path);
}

}  // namespace

std::string write_delete_progress_json(const DeleteProgress& p) {
  std::string out;
  records::write_record_json(DeleteProgress{p.processed, p.total, as_text(p.current_path)}, out);
  return out;
}

std::string serialize_delete_result(const DeleteResult& r) {
  DeleteResult sent{{}, r.total_freed};
  sent.outcomes.reserve(r.outcomes.size());
  for (const DeleteOutcome& o : r.outcomes)
    sent.outcomes.push_back({as_text(o.path), o.success, o.error ? std::optional(as_text(*o.error)) : std::nullopt});
  std::string out;
  records::write_record_json(sent, out);
  return out;
}

DeleteResult delete_paths(const app::AppHandle& app, const std::vector<std::string>& paths, bool permanent) {
  const std::string_view mode = permanent ? "Permanent" : "RecycleBin";
  const uint64_t n = paths.size();
  DeleteResult result;
  result.outcomes.reserve(paths.size());
  for (uint64_t i = 0; i < n; ++i) {
    const std::string& path = paths[i];
    app::guarded([&] { (void)app.emit(app::kDeleteProgressEvent, write_delete_progress_json({i, n, path})); });
    const std::string logged = text::backslash_form(path);
    uint64_t size = 0;
    Status done = delete_one(path, permanent, size);
    if (done.ok()) {
      app::write_deletion_log(mode, true, size, logged, "");
      result.outcomes.push_back({path, true, std::nullopt});
      result.total_freed += size;
    } else {
      app::write_deletion_log(mode, false, size, logged, done.error());
      result.outcomes.push_back({path, false, done.error()});
    }
  }
  app::guarded([&] { (void)app.emit(app::kDeleteProgressEvent, write_delete_progress_json({n, n, ""})); });
  return result;
}

Result<std::string> delete_command(const app::AppHandle& app, std::vector<std::string> paths,
                                   std::optional<std::string> confirmation, DeleteMode mode) {
  const bool permanent = mode == DeleteMode::Permanent;
  if (confirmation && !text::is_valid_utf8(*confirmation)) confirmation = text::sanitize_utf8(*confirmation);
  app::log_delete_confirmation(permanent ? "Permanent" : "RecycleBin",
                               confirmation ? std::optional<std::string_view>(*confirmation) : std::nullopt);
  return serialize_delete_result(delete_paths(app, paths, permanent));
}

}  // namespace quillvane::deletion
