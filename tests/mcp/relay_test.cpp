// The bundle's relay script under Node.js, as unpacked from the archive.
#include <gtest/gtest.h>

#include "commands/mcp_install_commands.hpp"
#include "install_support.hpp"
#include "mcp/settings/bundle.hpp"
#include "platform/process.hpp"

using namespace quillvane;

TEST(Relay, AnswersFromItsFactsAndRelaysToTheServer) {
  if (std::string(QUILLVANE_NODE).empty()) GTEST_SKIP() << "node is not installed";
  test::TempDir dir;
  // Processes started below inherit this, so their temporary files land in the test's own folder.
  test::ScopedEnv tmp("TMPDIR", dir.path().string());
  mcp::BundleFacts facts = commands::current_bundle_facts();
  // Added before the archive is built, so the unpacked script's facts list this tool as well.
  facts.tools.push_back(nlohmann::json::parse(R"({"name":"probe","description":"d","inputSchema":{"type":"object"}})"));
  auto bytes = mcp::mcpb_bundle_bytes(facts);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  for (const auto& [name, data] : test::zip_entries(*bytes)) test::write_file(dir / "unpacked" / name, data);

  auto run = platform::run_program(QUILLVANE_NODE,
                                   {QUILLVANE_RELAY_DRIVER, (dir / "unpacked" / "server" / "index.js").string()});
  ASSERT_TRUE(run.ok()) << run.error();
  ASSERT_FALSE(run->not_found);
  EXPECT_EQ(run->output.exit_code, 0u) << run->output.out << run->output.err;
  // The exit code alone would not show that the driver reached its end; the summary line does, and
  // it must report no failures.
  EXPECT_NE(run->output.out.find(" passed, 0 failed\n"), std::string::npos) << run->output.out << run->output.err;
}
