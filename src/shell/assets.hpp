#pragma once
// The page's files embedded in the program: each entry holds a file of the
// page's build output compressed with brotli, keyed by its path with a
// leading "/". The provider serves them decompressed.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillvane::shell {

struct AssetEntry {
  std::string_view key;  // "/index.html"
  const unsigned char* data = nullptr;
  size_t size = 0;
};

struct PageAssets {
  std::vector<AssetEntry> table;
  std::vector<std::string> script_hashes;  // "'sha256-…'" of each script
  std::map<std::string, std::vector<std::string>> page_hashes;
};

struct ServedAsset {
  std::string key;
  std::string body;
  std::string_view mime_type;
};

class AssetProvider {
 public:
  explicit AssetProvider(PageAssets assets);

  // The decompressed bytes of one entry, or nothing.
  std::optional<std::string> get(std::string_view key) const;
  // A page request: the path itself, then with ".html", then with
  // "/index.html", then the start page. Nothing only when the start page
  // itself is missing or broken.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

  // Called by nothing yet: the page's build writes them (tools/embed_assets) for a policy that lists hashes.
  const std::vector<std::string>& script_hashes() const { return assets_.script_hashes; }
  const std::map<std::string, std::vector<std::string>>& page_hashes() const { return assets_.page_hashes; }
  size_t size() const { return assets_.table.size(); }

 private:
  PageAssets assets_;
  std::unordered_map<std::string_view, size_t> index_;
};

std::string_view mime_type_for(std::string_view key);

// Brotli round trip, shared by the provider and the build-time embedder.
std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size);

}  // namespace quillvane::shell
