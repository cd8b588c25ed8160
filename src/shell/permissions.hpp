#pragma once
// Which "plugin:" commands the page may run, and which URLs the opener may
// open. The program's own commands never come here.
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::shell {

struct AclEntry {
  std::string command;  // "plugin:window|set_title"
  std::string window_pattern = "main";
  bool local_only = true;  // only the page served from the program's assets
};

class PermissionTable {
 public:
  PermissionTable() = default;
  explicit PermissionTable(std::vector<AclEntry> entries) : entries_(std::move(entries)) {}

  bool allows(std::string_view command, std::string_view window, bool local_page) const;
  const std::vector<AclEntry>& entries() const { return entries_; }

 private:
  std::vector<AclEntry> entries_;
};

// "Command {command} not allowed by ACL"
std::string acl_refusal_text(std::string_view command);

// '*' matches any run of characters, '?' any one character.
bool glob_match(std::string_view pattern, std::string_view text);

struct UrlScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  // The URL's scheme is compared in lower case; URLs with blanks or control
  // characters are never allowed.
  bool allows(std::string_view url) const;
};

}  // namespace quillvane::shell
