#pragma once
// A drive's key as the cache and the stored files name it: one byte, upper
// case ("C"). Only parse_drive_letter makes one, so a command reads the
// drive's text once at its door and whatever takes the key checks nothing.
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace quillvane::scanner {

class DriveKey;

// Trim, drop trailing ':', full upper case; must then be one byte, else
// "Invalid drive letter: {given}".
Result<DriveKey> parse_drive_letter(std::string_view drive_letter);

class DriveKey {
 public:
  const std::string& text() const { return key_; }
  friend bool operator==(const DriveKey& a, std::string_view b) { return a.key_ == b; }

 private:
  explicit DriveKey(std::string key) : key_(std::move(key)) {}
  friend Result<DriveKey> parse_drive_letter(std::string_view drive_letter);
  std::string key_;
};

// Steps of the key rule without the length test.
std::string normalize_drive_text(std::string_view drive_letter);
std::string invalid_drive_text(std::string_view drive_letter);

// For callers holding the drive's text: the key rule first, then f(key).
template <class F>
auto with_drive_key(std::string_view drive_letter, F&& f) -> decltype(f(std::declval<const DriveKey&>())) {
  auto key = parse_drive_letter(drive_letter);
  if (!key) return std::move(key).take_error();
  return f(*key);
}

}  // namespace quillvane::scanner
