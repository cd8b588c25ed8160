// Build step: compresses every file of the page's build output with brotli
// and writes a C++ source holding the asset table and the scripts' hashes.
//   embed_assets <build output folder> <output .cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool is_text(const std::string& key) {
  for (const char* ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map"})
    if (key.ends_with(ext)) return true;
  return false;
}

std::string compress(const std::string& in, bool text) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// "'sha256-{base64}'", a content-security-policy hash source.
std::string hash_source(const std::string& in) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<size_t>(n));
  return "'sha256-" + b64 + "'";
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <build output folder> <output .cpp>\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) files.emplace_back("/" + fs::relative(e.path(), root).generic_string(), e.path());
    std::sort(files.begin(), files.end());
    if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "/index.html"; }))
      throw std::runtime_error("the page's build output has no index.html");

    std::ostringstream src;
    src << "// Generated from the page's build output by embed_assets. Do not edit.\n"
        << "#include \"page/embedded_assets.hpp\"\n\nnamespace quillvane::page {\nnamespace {\n\n";
    std::ostringstream table, hashes;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string body = read_all(files[i].second);
      const std::string packed = compress(body, is_text(files[i].first));
      src << "const unsigned char asset_" << i << "[] = {";
      for (size_t j = 0; j < packed.size(); ++j) {
        if (j % 24 == 0) src << "\n ";
        src << ' ' << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ',';
      }
      src << "\n};\n\n";
      table << "      {" << c_string(files[i].first) << ", asset_" << i << ", sizeof asset_" << i << "},\n";
      if (files[i].first.ends_with(".js")) hashes << "      " << c_string(hash_source(body)) << ",\n";
    }
    src << "}  // namespace\n\nshell::PageAssets embedded_page_assets() {\n  shell::PageAssets assets;\n  assets.table "
           "= {\n"
        << table.str() << "  };\n  assets.script_hashes = {\n"
        << hashes.str() << "  };\n  return assets;\n}\n\n}  // namespace quillvane::page\n";

    const std::string text = src.str();
    const fs::path out = argv[2];
    if (fs::exists(out) && read_all(out) == text) return 0;
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o << text;
    if (!o) throw std::runtime_error("could not write " + out.string());
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
