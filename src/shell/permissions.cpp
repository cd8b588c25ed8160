/*
 * Answers two questions by wildcard patterns: may this window run this plugin command, and may
 * this URL be opened. PermissionTable and UrlScope both go through glob_match, which must cover
 * the whole text. Both refuse when nothing matches, so empty lists allow nothing.
 */
#include "shell/permissions.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace quillvane::shell {

bool PermissionTable::allows(std::string_view command, std::string_view window, bool local_page) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const AclEntry& e) {
    return e.command == command && glob_match(e.window_pattern, window) && (local_page || !e.local_only);
  });
}

std::string acl_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching resumes behind it: for a*bc on abbc, c
      // fails on the second b, the star takes the first b, and bc then fits.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool UrlScope::allows(std::string_view url) const {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  std::string normal(url);
  // The scheme is ASCII, whatever locale the window's toolkit set.
  for (size_t i = 0; i < colon; ++i) normal[i] = text::ascii_lower(normal[i]);
  const auto matches = [&](const std::string& pattern) { return glob_match(pattern, normal); };
  // Asked first, so a URL on both lists is refused.
  if (std::any_of(deny.begin(), deny.end(), matches)) return false;
  return std::any_of(allow.begin(), allow.end(), matches);
}

}  // namespace quillvane::shell
