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
