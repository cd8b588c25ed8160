/*
 * Checks the values build_app_context puts together and the rules that come with them: page
 * headers, plugin permissions, the opener's addresses, version parsing and glob matching. The
 * tests that need a context build their own from an empty PageAssets, so they need no packed page
 * files and share no state. The permission and address tests go through the finished context,
 * which means they check the rules as the shell receives them.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/version.hpp"
#include "shell/config.hpp"

namespace quillvane::shell {
namespace {

TEST(AppContext, HoldsTheIdentityWindowAndPackage) {
  const AppContext ctx = build_app_context(PageAssets{});
  EXPECT_EQ(ctx.product_name, "Quillvane");
  EXPECT_EQ(ctx.version, base::kVersion);
  EXPECT_EQ(ctx.identifier, "com.kestu.quillvane");
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig& w = ctx.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quillvane");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280, 820));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(960, 640));
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.private_storage);
  EXPECT_EQ(ctx.package.name, "Quillvane");
  EXPECT_EQ(ctx.package.version.text(), base::kVersion);
  EXPECT_EQ(ctx.package.description, "Quillvane: see exactly where your disk space went");
  EXPECT_EQ(ctx.package.package_name, "quillvane");
  // The program's drawn icon at 16 px: clear corners, the large blue tile on the left.
  ASSERT_EQ(ctx.icon.rgba.size(), 1024u);
  // Pixels lie row by row, four bytes each, which gives 16 * 16 * 4 = 1024 bytes. pixel(4, 8)
  // starts at byte (8 * 16 + 4) * 4 = 528; offset 0 is red, 2 is blue and 3 is alpha.
  const auto pixel = [&](int x, int y) { return &ctx.icon.rgba[static_cast<size_t>((y * 16 + x) * 4)]; };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(4, 8)[3], 255);
  EXPECT_GT(pixel(4, 8)[2], pixel(4, 8)[0] + 100);
  // The provider is there even though the table passed in was empty.
  ASSERT_TRUE(ctx.assets);
}

TEST(AppContext, EveryPageFileCarriesThePolicy) {
  const AppContext ctx = build_app_context(PageAssets{});
  for (const char* key : {"/index.html", "/assets/index.js", "/assets/index.css", "/vite.svg"}) {
    // The body is left empty because the expected headers rest on the MIME type and the fixed
    // policy alone.
    const ServedAsset asset{key, "", mime_type_for(key)};
    const HeaderList headers = page_response_headers(ctx, asset);
    ASSERT_EQ(headers.size(), 2u) << key;
    // Headers are compared by position: the content type comes first, the policy second.
    EXPECT_EQ(headers[0], std::make_pair(std::string("Content-Type"), std::string(mime_type_for(key))));
    EXPECT_EQ(headers[1].first, "Content-Security-Policy");
    EXPECT_EQ(headers[1].second,
              "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
              "base-uri 'none'; form-action 'none'; object-src 'none'");
  }
}

TEST(AppContext, ParsesOnlyWholeVersions) {
  const SemVer v = parse_semver("0.1.16");
  EXPECT_EQ(v.major, 0);
  EXPECT_EQ(v.minor, 1);
  EXPECT_EQ(v.patch, 16);
  // Too few parts, too many, a letter, a sign and a suffix each throw, so a caller never gets a
  // half-read version.
  for (const char* bad : {"", "0.1", "0.1.16.0", "0.1.x", "-1.0.0", "0.1.16-beta"})
    EXPECT_THROW(parse_semver(bad), std::invalid_argument) << bad;
}

TEST(PermissionTable, AllowsExactlyTheGrantedPluginCommands) {
  const auto entries = allowed_plugin_commands();
  // The exact count makes a grant added or dropped show up here, even one that neither list below
  // names.
  EXPECT_EQ(entries.size(), 105u);
  std::set<std::string> names;
  for (const auto& e : entries) {
    names.insert(e.command);
    EXPECT_EQ(e.window_pattern, "main");
    EXPECT_TRUE(e.local_only);
  }
  EXPECT_EQ(names.size(), 105u) << "no command twice";

  // The reference binds to a member of the returned temporary, which keeps the whole context alive
  // until the test ends.
  const PermissionTable& acl = build_app_context(PageAssets{}).acl;
  for (const char* allowed :
       {"plugin:window|set_title", "plugin:window|destroy", "plugin:window|close", "plugin:dialog|save",
        "plugin:dialog|open", "plugin:dialog|message", "plugin:updater|check", "plugin:updater|download_and_install",
        "plugin:process|restart", "plugin:process|exit", "plugin:app|version", "plugin:app|name", "plugin:event|listen",
        "plugin:event|unlisten", "plugin:opener|open_url", "plugin:window|internal_toggle_maximize"})
    EXPECT_TRUE(acl.allows(allowed, "main", true)) << allowed;
  // Near misses matter here: open_url is granted but open_path is not, and a trailing space after
  // set_title is enough to be refused.
  for (const char* refused :
       {"plugin:window|set_size", "plugin:window|maximize", "plugin:window|minimize", "plugin:window|hide",
        "plugin:window|set_focus", "plugin:opener|reveal_item_in_dir", "plugin:opener|open_path", "plugin:dialog|ask",
        "plugin:fs|read_file", "list_drives", "plugin:window|set_title "})
    EXPECT_FALSE(acl.allows(refused, "main", true)) << refused;
  // Bound to the window "main" and to the program's own page.
  EXPECT_FALSE(acl.allows("plugin:window|set_title", "second", true));
  // The last argument says whether the call comes from the program's own page; the right command
  // and window do not make up for false.
  EXPECT_FALSE(acl.allows("plugin:window|set_title", "main", false));
  EXPECT_EQ(acl_refusal_text("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
}

TEST(OpenerScope, OpensOnlyWebMailAndPhoneAddresses) {
  const UrlScope& scope = build_app_context(PageAssets{}).opener_scope;
  // The scheme is matched without regard to case, "https:" needs both slashes, and a space or line
  // break in the address refuses it.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/a?b=c", true},
      {"http://example.org", true},
      {"HTTPS://example.org/", true},
      {"mailto:someone@example.org", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"https:/example.org", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"example.org", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(scope.allows(url), allowed) << url;
}

TEST(GlobMatch, StarsAndQuestionMarks) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("ma*", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("m?in", "main"));
  // The question mark must take exactly one character: it uses up the "i" of "min", and "in" then
  // has only "n" left to match.
  EXPECT_FALSE(glob_match("m?in", "min"));
  // The first star takes "xx" and the second "yy". Without the closing "c", as in the next case,
  // no split fits, since the pattern must cover the whole text.
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
  EXPECT_FALSE(glob_match("a*b*c", "axxbyy"));
}

}  // namespace
}  // namespace quillvane::shell
