/*
 * Looks up embedded page files by key and hands them out decompressed, with a MIME type taken from
 * the key's extension. A page request goes through serve, which tries a chain of keys and calls
 * get for the first ones present; get finds the table entry through the index and runs
 * brotli_decompress on it. Nothing is cached, so each request decompresses its file again. The
 * table and index are filled in the constructor and only read afterwards.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>

namespace quillvane::shell {

AssetProvider::AssetProvider(PageAssets assets) : assets_(std::move(assets)) {
  // The index keys are views of the text the table's keys point to, so that text must outlive the
  // provider. With a duplicate key the first entry wins, since emplace leaves an existing one
  // alone.
  for (size_t i = 0; i < assets_.table.size(); ++i) index_.emplace(assets_.table[i].key, i);
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
  const auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  const AssetEntry& e = assets_.table[it->second];
  return brotli_decompress(e.data, e.size);
}

std::optional<ServedAsset> AssetProvider::serve(std::string_view request_path) const {
  std::string path(request_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  // Tried in order: a request for "settings" becomes "/settings", then "/settings.html",
  // "/settings/index.html" and "/index.html".
  const std::array<std::string, 4> chain = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const std::string& key : chain) {
    if (!index_.contains(key)) continue;
    auto body = get(key);
    // An entry that does not decompress is passed over like a missing one, so the request can
    // still end at the start page.
    if (!body) continue;
    // The type follows the key that was found, not the request: "/settings" answered by
    // "/settings.html" goes out as text/html.
    return ServedAsset{key, std::move(*body), mime_type_for(key)};
  }
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},         {".svg", "image/svg+xml"},     {".json", "application/json"},
      {".png", "image/png"},        {".ico", "image/x-icon"},      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},      {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".ttf", "font/ttf"},         {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".map", "application/json"},
  };
  const size_t dot = key.find_last_of('.');
  const size_t slash = key.find_last_of('/');
  // The dot must come after the last slash, or a folder's dot would count: "/v1.2/readme" has its
  // dot at 3 and slash at 5, so it gets the fallback type. The comparison is case-sensitive.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = key.substr(dot);
    for (const auto& [e, type] : types)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t avail_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<uint8_t, 64 * 1024> buffer{};
  // All the input is offered at once, so a decoder asking for more input means a truncated stream;
  // that ends the loop and is refused below. Only a full output buffer leads to another round.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = buffer.size();
    uint8_t* next_out = buffer.data();
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after a complete stream also make the entry invalid.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace quillvane::shell
