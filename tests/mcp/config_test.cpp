/*
 * Checks how settings text becomes an McpConfig, how the file is found and loaded, and how the
 * result enters the shared McpState. The parser reports invalid text as an empty optional, whereas
 * loading turns a missing, damaged or oversized file into the defaults. The state tests then read
 * the settings back through snapshot_mcp_config, including after a lock holder has failed. Tests
 * that load a file set up their own home or environment first, because the path depends on it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "mcp/config.hpp"
#include "mcp/state.hpp"
#include "support/testing.hpp"

using namespace quillvane;
using namespace quillvane::mcp;

namespace {

McpConfig cfg(bool enabled, std::optional<std::string> key, uint16_t port) { return {enabled, std::move(key), port}; }

// Gives valid JSON of the wanted depth: 2 yields "[[]]". The round brackets matter, as braces
// would make a string from a list of characters.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(McpConfigFile, ReadingRules) {
  const McpConfig defaults;
  struct Case {
    std::string text;
    std::optional<McpConfig> expect;  // none: the file is invalid
  };
  // Missing fields take their defaults, but a known field with a wrong type, an out-of-range value
  // or a second occurrence spoils the whole file. Unknown fields may hold anything or repeat, as
  // long as the JSON is valid. An array is read by position as enabled, key, port and may be cut
  // short. For depth, the outer object counts too: 511 arrays inside it make 512 levels and pass,
  // 512 make 513 and fail.
  const Case cases[] = {
      {"{\n  \"enabled\": true,\n  \"key\": \"qvn_ab\",\n  \"port\": 5000\n}", cfg(true, "qvn_ab", 5000)},
      {"{\n  \"enabled\": false,\n  \"key\": null,\n  \"port\": 47615\n}", defaults},
      {R"({"enabled":true})", cfg(true, std::nullopt, 47615)},
      {R"({"port":1,"key":"k","enabled":true})", cfg(true, "k", 1)},
      {R"({"key":""})", cfg(false, "", 47615)},
      {R"({"key":"a\u00e9\ud83d\ude00"})", cfg(false, "a\xc3\xa9\xf0\x9f\x98\x80", 47615)},
      {R"({"port":0})", cfg(false, std::nullopt, 0)},
      {R"({"port":65535})", cfg(false, std::nullopt, 65535)},
      {R"({"port":70000})", std::nullopt},
      {R"({"port":-1})", std::nullopt},
      {R"({"port":-0})", std::nullopt},
      {R"({"port":4.5})", std::nullopt},
      {R"({"port":5e3})", std::nullopt},
      {R"({"port":"5000"})", std::nullopt},
      {R"({"port":null})", std::nullopt},
      {R"({"enabled":"true"})", std::nullopt},
      {R"({"enabled":1})", std::nullopt},
      {R"({"enabled":null})", std::nullopt},
      {R"({"key":5})", std::nullopt},
      {R"({"key":["k"]})", std::nullopt},
      {R"({"enabled":{}})", std::nullopt},
      {R"({"enabled":true,"enabled":true})", std::nullopt},
      {R"({"key":"a","port":1,"key":"b"})", std::nullopt},
      {R"({"other":1,"other":2,"enabled":true})", cfg(true, std::nullopt, 47615)},
      {R"({"x":{"port":"no","enabled":[1,{"a":null}]},"port":9})", cfg(false, std::nullopt, 9)},
      {R"({"x":[1,)", std::nullopt},
      {" \t\r\n{}\n\r\t ", defaults},
      {"{}", defaults},
      {"{} x", std::nullopt},
      {"{}{}", std::nullopt},
      {"\f{}", std::nullopt},
      {"{}\v", std::nullopt},
      {std::string("{}\0", 3), std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{/* note */}", std::nullopt},
      {"{\"key\":\"\xff\"}", std::nullopt},
      {"[true,null,5000]", cfg(true, std::nullopt, 5000)},
      {"[]", defaults},
      {R"([true,"k"])", cfg(true, "k", 47615)},
      {R"([true,"k",1,2])", std::nullopt},
      {R"(["true"])", std::nullopt},
      {R"([true,{}])", std::nullopt},
      {R"([false,null,[]])", std::nullopt},
      {"\"text\"", std::nullopt},
      {"null", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"{\"x\":" + nested_arrays(511) + ",\"enabled\":true}", cfg(true, std::nullopt, 47615)},
      {"{\"x\":" + nested_arrays(512) + "}", std::nullopt},
      {nested_arrays(100000), std::nullopt},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters because the deepest case alone is 200000 characters long.
    SCOPED_TRACE(c.text.substr(0, 80));
    // Compares optionals, so an invalid file and one that merely yields the defaults remain
    // different results.
    EXPECT_EQ(parse_mcp_config(c.text), c.expect);
  }
}

TEST(McpConfigFile, LoadsFromTheRoamingFolderOrGivesTheDefaults) {
  test::IsolatedHome home;
  const auto file = home.config_dir() / "mcp.json";
  EXPECT_EQ(load_mcp_config(), McpConfig{});
  EXPECT_FALSE(std::filesystem::exists(file));  // reading creates no file

  test::write_file(file, R"({"enabled":true,"key":"qvn_1","port":5001})");
  EXPECT_EQ(load_mcp_config(), cfg(true, "qvn_1", 5001));

  test::write_file(file, R"({"enabled":true,"key":"qvn_1","port":70000})");
  EXPECT_EQ(load_mcp_config(), McpConfig{});  // the key read before the bad port is not used
  // Loading leaves a damaged file as it was, so the user's key can still be recovered from it.
  EXPECT_EQ(test::read_file(file), R"({"enabled":true,"key":"qvn_1","port":70000})");

  std::filesystem::remove(file);
  // A folder under the file's name exists but cannot be read as settings.
  std::filesystem::create_directory(file);
  EXPECT_EQ(load_mcp_config(), McpConfig{});
  std::filesystem::remove(file);

  // Settings padded to the bound read; a byte more, or a sparse 1.5 GB file,
  // is damaged and not read.
  const std::string text = R"({"enabled":true,"key":"qvn_1","port":5001})";
  // Blanks after the JSON are allowed, so this file and the next differ only in being at the bound
  // or one byte over it.
  test::write_file(file, text + std::string(kMaxMcpConfigBytes - text.size(), ' '));
  EXPECT_EQ(load_mcp_config(), cfg(true, "qvn_1", 5001));
  test::write_file(file, text + std::string(kMaxMcpConfigBytes + 1 - text.size(), ' '));
  EXPECT_EQ(load_mcp_config(), McpConfig{});
  test::write_file(file, "");
  // Growing an empty file leaves a hole, so 1500 MiB take up hardly any disk space where the file
  // system supports sparse files.
  std::filesystem::resize_file(file, uint64_t{1500} << 20);
  EXPECT_EQ(load_mcp_config(), McpConfig{});
}

TEST(McpConfigFile, NoRoamingFolderGivesTheDefaults) {
  test::TempDir dir;
  // Both have to go, since the configuration folder is looked for under HOME when XDG_CONFIG_HOME
  // is unset.
  test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt), home("HOME", std::nullopt);
  EXPECT_EQ(load_mcp_config(), McpConfig{});
  // The XDG rules accept absolute paths only, so a relative one counts as no folder.
  test::ScopedEnv relative("XDG_CONFIG_HOME", "relative/path");
  EXPECT_EQ(load_mcp_config(), McpConfig{});
}

TEST(McpState, LoadedStateStartsWithTheSettingsAndNothingElse) {
  test::IsolatedHome home;
  // Uses the array form, so the positional reading is covered through the file as well.
  test::write_file(home.config_dir() / "mcp.json", "[true,\"k\",5000]");
  const auto state = load_mcp_state();
  EXPECT_EQ(snapshot_mcp_config(*state), cfg(true, "k", 5000));
  // The temporary lock lasts to the end of the statement, so the value is compared while it is
  // held.
  EXPECT_EQ(*state->last_error.lock(), std::nullopt);
  EXPECT_TRUE(state->queue.lock()->empty());
  EXPECT_FALSE(state->server.lock()->has_value());
}

TEST(McpState, PortZeroIsKeptAsReadWithItsKey) {
  // Not a port the server can listen on, but the start reports that itself;
  // the user keeps the key and picks another port.
  test::IsolatedHome home;
  test::write_file(home.config_dir() / "mcp.json", R"({"enabled":true,"key":"qvn_k","port":0})");
  EXPECT_EQ(snapshot_mcp_config(*load_mcp_state()), cfg(true, "qvn_k", 0));
}

TEST(McpState, ALockWhoseHolderFailedGivesTheDefaults) {
  McpState state(cfg(true, "k", 5000));
  // The exception unwinds through the block and destroys the lock guard on its way, which is how
  // the lock learns that its holder failed.
  EXPECT_THROW(
      {
        auto config = state.config.lock();
        config->port = 1;  // half-made change
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(state.config.poisoned());
  // Neither the half-made port 1 nor the earlier 5000 comes back: after a failure the stored value
  // is not used at all.
  EXPECT_EQ(snapshot_mcp_config(state), McpConfig{});
  // The other parts keep their own locks.
  EXPECT_FALSE(state.queue.poisoned());
  EXPECT_FALSE(state.last_error.poisoned());
}
