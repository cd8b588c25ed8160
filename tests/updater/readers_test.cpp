// The readers of what the update server sends: the manifest, minisign keys
// and signatures, and the base64 inside them.
#include <gtest/gtest.h>

#include "updater/fixture.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace quillvane::updater {
namespace {

TEST(UpdaterReaders, VersionsAreThreeNumbersAndCompareByNumber) {
  // Partial, padded and prefixed forms are refused rather than trimmed. 2147483648 is one more
  // than a signed 32-bit integer holds, so it must fail instead of wrapping to a negative number.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.x", "1..3", "-1.2.3", "1.2.3 ", " 1.2.3", "v1.2.3",
                          "1.2.3-beta", "2147483648.0.0", "99999999999.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
  EXPECT_EQ(parse_version("0.1.16"), (Version{0, 1, 16}));
  // By number 9 is less than 16, while a comparison of text would put "0.1.9" last.
  EXPECT_LT(*parse_version("0.1.9"), *parse_version("0.1.16"));
  EXPECT_LT(*parse_version("0.9.99"), *parse_version("1.0.0"));
  EXPECT_EQ(*parse_version("0.1.16"), (Version{0, 1, 16}));
}

TEST(UpdaterReaders, TheManifestNeedsAVersionAndPlatforms) {
  const std::string entry = R"({"url": "https://u/p", "signature": "s"})";
  auto good = read_manifest(R"({"version": "0.1.17", "notes": "n", "pub_date": "d", "extra": 1, "platforms":
      {"linux-x86_64": )" + entry +
                            R"(, "linux-aarch64": {"url": 5}, "windows-x86_64": )" + entry + "}}");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->version, (Version{0, 1, 17}));
  EXPECT_EQ(good->notes, "n");
  EXPECT_EQ(good->pub_date, "d");
  // A malformed entry is skipped, the others stay.
  EXPECT_EQ(good->platforms.size(), 2u);
  EXPECT_EQ(good->platforms.at("linux-x86_64").url, "https://u/p");
  EXPECT_EQ(good->raw.value("extra", 0), 1);

  // A null note counts as absent, and an empty platforms object is valid: it only means that no
  // platform has a package.
  auto bare = read_manifest(R"({"version": "1.0.0", "notes": null, "platforms": {}})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);

  for (const std::string& bad : std::vector<std::string>{
           "", "[]", "{}", R"({"version": "1.0"})", R"({"version": 1, "platforms": {}})", R"({"version": "1.0.0"})",
           R"({"version": "1.0.0", "platforms": []})", std::string(kMaxManifestBytes + 1, ' ')}) {
    auto m = read_manifest(bad);
    // Shortened because the last input is more than 1 MiB of spaces.
    ASSERT_FALSE(m) << bad.substr(0, 40);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(m.error().rfind("The update manifest is not valid: ", 0), 0u) << m.error();
  }
}

TEST(UpdaterReaders, Base64IsReadStrictly) {
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("TWFu"), "Man");
  EXPECT_EQ(decode_base64("TWE="), "Ma");
  EXPECT_EQ(decode_base64("TQ=="), "M");
  // Covers the last two characters of the alphabet, values 62 and 63.
  EXPECT_EQ(decode_base64("+/+/"), "\xfb\xff\xbf");
  // Besides bad lengths, padding and characters, "TR==" and "TWF=" have nonzero bits that decoding
  // would throw away. Refusing them leaves one valid text for each byte string.
  for (const char* bad : {"TWF", "TW=u", "T===", "====", "TQ==TWFu", "TWFu\n", "TW u", "TR==", "TWF=", "TWE*"})
    EXPECT_FALSE(decode_base64(bad)) << bad;
}

TEST(UpdaterReaders, KeysAndSignaturesInMinisignsShape) {
  test::SigningKey key;
  const std::string pub = key.public_key();
  EXPECT_EQ(pub.size(), 152u);
  auto read = read_public_key(pub);
  ASSERT_TRUE(read) << read.error();
  const std::string sig_text = key.sign("data", "version:1.0.0\tplatform:p");
  auto sig = read_signature(sig_text);
  ASSERT_TRUE(sig) << sig.error();
  EXPECT_EQ(sig->key_id, read->key_id);
  EXPECT_EQ(sig->trusted_comment, "version:1.0.0\tplatform:p");
  EXPECT_TRUE(verify_signature(*read, *sig, "data"));
  EXPECT_FALSE(verify_signature(*read, *sig, "datA"));
  // Without the last line end, and with CR LF, it reads the same.
  EXPECT_TRUE(read_signature(sig_text.substr(0, sig_text.size() - 1)));
  std::string crlf;
  for (char c : sig_text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(read_signature(crlf));

  const std::string key_file = *decode_base64(pub);
  const std::string key_line = key_file.substr(key_file.find('\n') + 1, 56);
  // The last three inputs have a proper comment line but a wrong key: 39 bytes, 43 bytes, and
  // finally the right 42 bytes under the tag "ED", which is refused for a key.
  for (const std::string& bad : std::vector<std::string>{
           std::string(), key_line, test::base64(key_line), test::base64("comment\n" + key_line + "\n"),
           test::base64("untrusted comment: x\n" + key_line.substr(0, 52) + "\n"),
           test::base64("untrusted comment: x\n" + test::base64("Ed" + std::string(41, 'k')) + "\n"),
           test::base64("untrusted comment: x\n" + test::base64("ED" + std::string(40, 'k')) + "\n")})
    EXPECT_FALSE(read_public_key(bad)) << bad;

  // Returns the signature text without line number `drop`, counted from 0. It relies on the text
  // ending in a line end: without one, find would return npos, and `at` would wrap to 0 and start
  // over.
  const auto lines_of_sig = [&](size_t drop) {
    std::string out;
    size_t n = 0;
    for (size_t at = 0; at < sig_text.size();) {
      const size_t end = sig_text.find('\n', at);
      if (n++ != drop) out += sig_text.substr(at, end - at + 1);
      at = end + 1;
    }
    return out;
  };
  // Missing here are in turn the untrusted comment, the trusted comment and the second signature.
  // A fifth line is refused as well.
  for (const std::string& bad :
       std::vector<std::string>{std::string(), lines_of_sig(0), lines_of_sig(2), lines_of_sig(3), sig_text + "extra\n",
                                std::string(kMaxSignatureBytes + 1, 'a')})
    EXPECT_FALSE(read_signature(bad)) << bad;
}

TEST(UpdaterReaders, TrustedCommentFields) {
  // A field splits at its first colon, so "file" keeps "a:b". The first of two equal names wins, a
  // field without a colon is ignored, and an empty value is kept.
  const auto f = trusted_fields("timestamp:1\tfile:a:b\tversion:1.2.3\tversion:9.9.9\tnocolon\tplatform:");
  EXPECT_EQ(f.at("timestamp"), "1");
  EXPECT_EQ(f.at("file"), "a:b");
  EXPECT_EQ(f.at("version"), "1.2.3");
  EXPECT_EQ(f.at("platform"), "");
  EXPECT_EQ(f.count("nocolon"), 0u);
  EXPECT_TRUE(trusted_fields("").empty());
}

}  // namespace
}  // namespace quillvane::updater
