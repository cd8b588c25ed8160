/*
 * Packs small files with Brotli, hands them to an AssetProvider and checks what it finds, unpacks
 * and labels for a request, then checks the MIME type chosen for a path. Table owns the keys and
 * the packed bytes, and the entries it hands out point into it, so the tests keep it alive while
 * they use the provider.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

#include "shell/assets.hpp"

namespace quillvane::shell {
namespace {

// A small asset table made the way the build makes it.
class Table {
 public:
  Table& add(std::string key, const std::string& body) {
    size_t size = BrotliEncoderMaxCompressedSize(body.size()) + 16;
    std::string out(size, '\0');
    // size goes in as the capacity of out and comes back as the number of bytes written, so out is
    // cut to it afterwards.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                      reinterpret_cast<const uint8_t*>(body.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return raw(std::move(key), std::move(out));
  }
  // Stores the bytes unpacked, so a test can plant an entry that does not decode.
  Table& raw(std::string key, std::string bytes) {
    keys_.push_back(std::move(key));
    bytes_.push_back(std::move(bytes));
    return *this;
  }
  AssetProvider provider() const {
    PageAssets assets;
    for (size_t i = 0; i < keys_.size(); ++i)
      assets.table.push_back({keys_[i], reinterpret_cast<const unsigned char*>(bytes_[i].data()), bytes_[i].size()});
    return AssetProvider(std::move(assets));
  }

 private:
  // A deque leaves its elements in place on push_back, so pointers from provider() survive later
  // additions. A vector would move short strings together with their inline buffers.
  std::deque<std::string> keys_, bytes_;
};

TEST(AssetProvider, FollowsTheLookupChainAndEndsWithTheStartPage) {
  const std::string big(200000, 'x');
  Table t;
  t.add("/index.html", "<start>").add("/about.html", "<about>").add("/docs/index.html", "<docs>");
  t.add("/assets/app.js", big).add("/vite.svg", "<svg/>");
  const AssetProvider p = t.provider();
  // The MIME type follows the key served, not the request: "/assets/missing.js" falls back to
  // "/index.html" and is text/html.
  const struct {
    const char* request;
    const char* key;
    std::string_view mime;
  } cases[] = {
      {"/index.html", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/vite.svg", "/vite.svg", "image/svg+xml"},
      {"/no/such/page", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const auto served = p.serve(c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->mime_type, c.mime) << c.request;
  }
  EXPECT_EQ(p.serve("/assets/app.js")->body, big);
  EXPECT_EQ(p.serve("/nowhere")->body, "<start>");
  EXPECT_EQ(*p.get("/about.html"), "<about>");
  // get takes exact keys; only serve tries "/about.html" for "/about".
  EXPECT_FALSE(p.get("/about"));
}

TEST(AssetProvider, ABrokenEntryIsNeverServed) {
  Table t;
  t.add("/index.html", "<start>").raw("/broken.js", "not brotli at all");
  const AssetProvider p = t.provider();
  EXPECT_FALSE(p.get("/broken.js"));
  EXPECT_EQ(p.serve("/broken.js")->key, "/index.html");

  Table none;
  none.add("/other.html", "<other>");
  // With no "/index.html" in the table the chain has nothing to end on.
  EXPECT_FALSE(none.provider().serve("/missing"));
}

TEST(MimeTypes, ByExtensionOfTheLastPathPart) {
  EXPECT_EQ(mime_type_for("/a/b.css"), "text/css");
  // The dot belongs to the folder "a.b", so "c" has no extension.
  EXPECT_EQ(mime_type_for("/a.b/c"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/font.woff2"), "font/woff2");
}

}  // namespace
}  // namespace quillvane::shell
