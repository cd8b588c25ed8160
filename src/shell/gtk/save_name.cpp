/*
 * Completes a chosen path from the filter's first usable extension, judging only the part after
 * the last slash, so "/a.d/report" with "txt" becomes "/a.d/report.txt".
 */
#include "shell/gtk/save_name.hpp"

namespace quillvane::shell {
namespace {

bool usable(const std::string& ext) {
  return !ext.empty() && ext != "*" && ext.find('/') == std::string::npos && ext.find('\0') == std::string::npos;
}

}  // namespace

std::string with_filter_extension(const std::string& chosen, const FileFilter* filter) {
  if (!filter) return chosen;
  const std::string* ext = nullptr;
  for (const auto& e : filter->extensions) {
    if (usable(e)) {
      ext = &e;
      break;
    }
  }
  if (!ext) return chosen;
  const size_t slash = chosen.find_last_of('/');
  const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  // A path ending in a slash has no file name to extend.
  if (name.empty()) return chosen;
  // A leading dot names a hidden file, not an extension.
  const size_t dot = name.find_last_of('.');
  // A dot inside the name counts: "v1.2" stays as it is, while ".notes" goes on to become
  // ".notes.txt".
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) return chosen;
  if (dot != std::string::npos && dot > 0) return chosen + *ext;
  return chosen + "." + *ext;
}

}  // namespace quillvane::shell
