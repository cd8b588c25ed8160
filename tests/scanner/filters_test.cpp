/*
 * Tables of names and expected answers pin down how a file gets its category. A name first goes
 * through file_extension, which gives a lower-case extension or none; category_for_extension then
 * maps that to a category, with Other for whatever it does not know. category_for_file adds the
 * executable flag, which decides when there is no extension. The tests need no files on disk,
 * since names and flags are passed in directly.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "scanner/filters.hpp"

using namespace quillvane::records;
using namespace quillvane::scanner;

TEST(Filters, FileExtension) {
  // The text after the last dot counts. A dot that starts the name, or one with nothing after it,
  // gives no extension. Lower-casing touches ASCII letters alone: in the bytes C3 84 Z just the Z
  // changes.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Movie.MKV", "mkv"},
      {"archive.tar.GZ", "gz"},
      {"a..b", "b"},
      {".gitignore", std::nullopt},
      {"Makefile", std::nullopt},
      {"ends.", std::nullopt},
      {"x.\xC3\x84Z", "\xC3\x84z"},
      {"", std::nullopt},
      // An override turns the shown text around, never the extension.
      {"rtl\u202Egnp.exe", "exe"},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(file_extension(name), ext) << name;
}

TEST(Filters, CategoryTable) {
  using C = FileCategory;
  // Leading dots are skipped, so "..txt" is a Document and ".." comes down to nothing. Blanks are
  // not trimmed, so " mp4" is Other. Several near relatives of listed extensions, such as htm
  // beside html, are Other on purpose of the table and must stay so unless these rows change too.
  const std::pair<std::optional<std::string_view>, C> cases[] = {
      {"mkv", C::Video},      {"JPEG", C::Image},  {"Md", C::Document},      {std::nullopt, C::Other},
      {"gz", C::Archive},     {"tgz", C::Archive}, {"c", C::Code},           {"h", C::Code},
      {"cc", C::Other},       {"cxx", C::Other},   {"hh", C::Other},         {"htm", C::Other},
      {"html", C::Code},      {"jpe", C::Other},   {"yml", C::Code},         {"yaml", C::Code},
      {"log", C::System},     {"tmp", C::System},  {"dat", C::System},       {"bak", C::System},
      {"etl", C::System},     {"iso", C::Archive}, {"app", C::Application},  {"apk", C::Application},
      {"raw", C::Image},      {"psd", C::Image},   {"mid", C::Audio},        {"vob", C::Video},
      {"..txt", C::Document}, {"..", C::Other},    {"", C::Other},           {" mp4", C::Other},
      {"xhtml", C::Other},    {"class", C::Other}, {"\xC3\xA4pp", C::Other}, {"..MP4", C::Video},
      {"opus", C::Audio},     {"toml", C::Code},   {"epub", C::Document},    {"exe", C::Application},
  };
  for (const auto& [ext, cat] : cases)
    EXPECT_EQ(category_for_extension(ext), cat) << (ext ? std::string(*ext) : "<none>");
}

TEST(Filters, EveryRowOfTheTableAndItsNearMisses) {
  using C = FileCategory;
  // This repeats the expected table in full, so moving an extension to another category means
  // changing its row here as well. An extension added to the code alone is noticed just when it
  // happens to be a near miss of a row.
  const std::pair<C, std::vector<std::string>> rows[] = {
      {C::Video, {"mp4", "mkv", "avi", "mov", "wmv", "flv", "m4v", "mpg", "vob", "webm", "mpeg"}},
      {C::Audio, {"mp3", "wav", "aac", "ogg", "wma", "m4a", "mid", "flac", "opus", "aiff"}},
      {C::Image, {"jpg", "png", "gif", "bmp", "tif", "svg", "raw", "psd", "ico", "jpeg", "tiff", "webp", "heic"}},
      {C::Document,
       {"md", "pdf", "doc", "xls", "ppt", "txt", "rtf", "odt", "ods", "csv", "docx", "xlsx", "pptx", "epub"}},
      {C::Archive, {"7z", "gz", "xz", "zip", "rar", "tar", "bz2", "iso", "cab", "tgz"}},
      {C::Application,
       {"exe", "msi", "dll", "bat", "cmd", "com", "app", "apk", "deb", "rpm", "so", "run", "elf", "appimage",
        "flatpak"}},
      {C::System, {"sys", "tmp", "log", "dat", "bak", "inf", "reg", "dmp", "etl", "ko"}},
      {C::Code, {"c",   "h",   "js",  "ts",  "rs",  "py",  "cs",   "go",   "rb",   "sh",   "jsx", "tsx",
                 "cpp", "hpp", "php", "css", "xml", "yml", "java", "html", "json", "yaml", "toml"}},
  };
  // Needed before the main loop: a near miss of one extension may be a listed one of any row,
  // earlier or later.
  std::set<std::string> listed;
  for (const auto& [cat, exts] : rows) listed.insert(exts.begin(), exts.end());
  for (const auto& [cat, exts] : rows) {
    for (const std::string& e : exts) {
      std::string upper = e;
      // The cast to unsigned char is required by toupper, whose behaviour is undefined for
      // negative char values.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(category_for_extension(e), cat) << e;
      EXPECT_EQ(category_for_extension(upper), cat) << upper;
      EXPECT_EQ(category_for_extension("." + e), cat) << e;
      // One byte more, less or changed names nothing, unless it names
      // another row; a zero byte is a byte like any other.
      for (const std::string& near :
           {e + "x", e + std::string(1, '\0'), std::string(1, '\0') + e, e.substr(1), e.substr(0, e.size() - 1),
            std::string(1, static_cast<char>(e[0] ^ 0x80)) + e.substr(1), " " + e, e + " "})
        if (!listed.count(near)) {
          // For "js" the added x gives "jsx", which is listed and skipped here, while "js " must
          // be Other. For "c" dropping a byte leaves the empty string, also Other. The variant
          // with 0x80 flipped keeps the length and changes just the top bit of the first byte,
          // which catches a comparison that ignores that bit.
          EXPECT_EQ(category_for_extension(near), C::Other) << e << " near " << near;
        }
    }
  }
}

TEST(Filters, LinuxKinds) {
  using C = FileCategory;
  // Shared libraries carry their version parts after the extension.
  const std::pair<const char*, std::optional<std::string>> names[] = {
      {"libc.so.6", "so"},
      {"libx.so.1.2.3", "so"},
      {"a.so", "so"},
      {"LIBZ.SO.1", "so"},
      {"notes.so.txt", "txt"},
      {"x.so.1a", "1a"},
      {"x.so..1", "1"},
      {".so.1", "1"},
      {"so.6", "6"},
      {"lib.1.2", "2"},
      {"tool.AppImage", "appimage"},
  };
  // Trailing parts made of digits are passed over when they lead back to "so" with a name before
  // it: "libx.so.1.2.3" gives so. Otherwise the last part stands. "1a" is not all digits,
  // "x.so..1" has an empty part in between, ".so.1" and "so.6" have no name before the so, and
  // "lib.1.2" has no so at all.
  for (const auto& [name, ext] : names) EXPECT_EQ(file_extension(name), ext) << name;
  // The two package kinds pass the five-byte rule; nothing else does.
  const std::pair<std::string_view, C> kinds[] = {
      {"so", C::Application},
      {"appimage", C::Application},
      {"AppImage", C::Application},
      {"flatpak", C::Application},
      {"run", C::Application},
      {"elf", C::Application},
      {"ko", C::System},
      {"1a", C::Other},
      {"appimages", C::Other},
      {"flatpa", C::Other},
      {"appimag", C::Other},
      {"xhtml", C::Other},
  };
  // The last rows are one byte away from the long names or of a length near them. "1a" is what
  // file_extension gives for "x.so.1a" above, so such a file ends up as Other.
  for (const auto& [ext, cat] : kinds) EXPECT_EQ(category_for_extension(ext), cat) << ext;
}

TEST(Filters, ExecutableWithoutAnExtensionIsAnApplication) {
  using C = FileCategory;
  // The flag does not override an extension: "run.txt" stays a Document though executable, and
  // "libc.so.6" is an Application without the flag, through its so. "ends." and ".hidden" have no
  // extension, so for them the flag decides.
  const struct {
    const char* name;
    bool executable;
    C cat;
  } cases[] = {
      {"bash", true, C::Application},  {"Makefile", false, C::Other},        {"run.txt", true, C::Document},
      {"script.sh", true, C::Code},    {"libc.so.6", false, C::Application}, {".hidden", true, C::Application},
      {"ends.", true, C::Application}, {"notes.so.txt", false, C::Document},
  };
  for (const auto& c : cases) {
    // Kept in a named variable because the string_view passed on below points into it and must not
    // outlive it.
    const auto ext = file_extension(c.name);
    EXPECT_EQ(category_for_file(ext ? std::optional<std::string_view>(*ext) : std::nullopt, c.executable), c.cat)
        << c.name;
  }
}
