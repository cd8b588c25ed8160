/*
 * Turns a drive's text into its key, so that " c: " becomes "C".
 */
#include "scanner/drive_key.hpp"

#include "base/text.hpp"

namespace quillvane::scanner {

std::string invalid_drive_text(std::string_view drive_letter) {
  return "Invalid drive letter: " + std::string(drive_letter);
}

std::string normalize_drive_text(std::string_view drive_letter) {
  // Trimmed first, as a blank at the end would hide the ':' from the loop below.
  std::string_view s = text::trim(drive_letter);
  while (!s.empty() && s.back() == ':') s.remove_suffix(1);
  return text::to_upper(s);
}

Result<DriveKey> parse_drive_letter(std::string_view drive_letter) {
  std::string key = normalize_drive_text(drive_letter);
  // Bytes are counted, so a single non-ASCII letter in UTF-8 is refused.
  if (key.size() != 1) return err(invalid_drive_text(drive_letter));
  return DriveKey(std::move(key));
}

}  // namespace quillvane::scanner
