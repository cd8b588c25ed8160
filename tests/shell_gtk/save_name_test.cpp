/*
 * Checks the path with_filter_extension makes from a chosen path and the dialog's filter, one
 * table row per rule. Only the last path component counts, so the dot in "/home/a.b/report" is no
 * extension, nor is the leading dot of ".report".
 */
#include "shell/gtk/save_name.hpp"

#include <gtest/gtest.h>

namespace quillvane::shell {
namespace {

TEST(SaveName, AddsTheFilterExtensionOnlyWhenTheNameHasNone) {
  const FileFilter html{"Summary HTML", {"html"}};
  // "*" names no extension, so the next entry, "csv", is the one added.
  const FileFilter any_then_csv{"Reports", {"*", "csv", "txt"}};
  const FileFilter only_any{"All files", {"*"}};
  // An entry with a path separator must not reach the file name; it is passed over for "csv".
  const FileFilter odd{"Odd", {"../x", "csv"}};
  struct Case {
    const char* chosen;
    const FileFilter* filter;
    const char* expected;
  } cases[] = {
      {"/home/ann/report", &html, "/home/ann/report.html"},
      {"/home/ann/report.html", &html, "/home/ann/report.html"},
      // Another extension is the user's choice; the export refuses it with its own message.
      {"/home/ann/report.txt", &html, "/home/ann/report.txt"},
      {"/home/ann/report.", &html, "/home/ann/report.html"},
      {"/home/ann/.report", &html, "/home/ann/.report.html"},
      {"/home/a.b/report", &html, "/home/a.b/report.html"},
      {"/home/ann/my report v2", &html, "/home/ann/my report v2.html"},
      {"/home/ann/report", &any_then_csv, "/home/ann/report.csv"},
      {"/home/ann/report", &only_any, "/home/ann/report"},
      {"/home/ann/report", &odd, "/home/ann/report.csv"},
      {"/home/ann/report", nullptr, "/home/ann/report"},
      {"/home/ann/", &html, "/home/ann/"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_filter_extension(c.chosen, c.filter), c.expected) << c.chosen;
}

}  // namespace
}  // namespace quillvane::shell
