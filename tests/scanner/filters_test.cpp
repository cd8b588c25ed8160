#include <gtest/gtest.h>

#include "scanner/filters.hpp"

using namespace quillvane::records;
using namespace quillvane::scanner;

TEST(Filters, FileExtension) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Movie.MKV", "mkv"}, {"archive.tar.GZ", "gz"}, {"a..b", "b"}, {".gitignore", std::nullopt},
      {"Makefile", std::nullopt}, {"ends.", std::nullopt}, {"x.\xC3\x84Z", "\xC3\x84z"}, {"", std::nullopt},
      // An override turns the shown text around, never the extension.
      {"rtl\u202Egnp.exe", "exe"},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(file_extension(name), ext) << name;
}

TEST(Filters, CategoryTable) {
  using C = FileCategory;
  const std::pair<std::optional<std::string_view>, C> cases[] = {
      {"mkv", C::Video},      {"JPEG", C::Image},    {"Md", C::Document},       {std::nullopt, C::Other},
      {"gz", C::Archive},     {"tgz", C::Archive},   {"c", C::Code},            {"h", C::Code},
      {"cc", C::Other},       {"cxx", C::Other},     {"hh", C::Other},          {"htm", C::Other},
      {"html", C::Code},      {"jpe", C::Other},     {"yml", C::Code},          {"yaml", C::Code},
      {"log", C::System},     {"tmp", C::System},    {"dat", C::System},        {"bak", C::System},
      {"etl", C::System},     {"iso", C::Archive},   {"app", C::Application},   {"apk", C::Application},
      {"raw", C::Image},      {"psd", C::Image},     {"mid", C::Audio},         {"vob", C::Video},
      {"..txt", C::Document}, {"..", C::Other},      {"", C::Other},            {" mp4", C::Other},
      {"xhtml", C::Other},    {"class", C::Other},   {"\xC3\xA4pp", C::Other},  {"..MP4", C::Video},
      {"opus", C::Audio},     {"toml", C::Code},     {"epub", C::Document},     {"exe", C::Application},
  };
  for (const auto& [ext, cat] : cases)
    EXPECT_EQ(category_for_extension(ext), cat) << (ext ? std::string(*ext) : "<none>");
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
  for (const auto& [ext, cat] : kinds) EXPECT_EQ(category_for_extension(ext), cat) << ext;
}

TEST(Filters, ExecutableWithoutAnExtensionIsAnApplication) {
  using C = FileCategory;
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
    const auto ext = file_extension(c.name);
    EXPECT_EQ(category_for_file(ext ? std::optional<std::string_view>(*ext) : std::nullopt, c.executable), c.cat)
        << c.name;
  }
}
