/*
 * Runs the zones command in two ways. The first test goes through ActionRig and compares the exact
 * table and JSON for its one zone; the second builds the command tree itself, around a client
 * factory that fails, to see what reaches the factory and what is printed when no client comes
 * back.
 */
#include "cmd/zones.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/action_rig.h"

namespace korvath::cmd {
namespace {

TEST(ZonesAction, ListsTheAccountsZonesInTheFormatOfTheRun) {
  ActionRig rig;
  auto table = rig.run({"zones"});
  ASSERT_TRUE(table.result.ok()) << table.result.error().text();
  EXPECT_EQ(table.out,
            "ZONE         NAMESERVER\n"
            "example.com  ns1.example.net.\n");
  EXPECT_EQ(table.err, "");

  auto json = rig.run({"--output", "json", "zones"});
  ASSERT_TRUE(json.result.ok()) << json.result.error().text();
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n"
            "    \"Name\": \"example.com\",\n"
            "    \"SystemNS\": \"ns1.example.net.\"\n"
            "  }\n"
            "]\n");
  // One client per run: index 1 belongs to the second run, so its settings must carry the json
  // given on that command line.
  ASSERT_EQ(rig.clientsMade.size(), 2u);
  EXPECT_EQ(rig.clientsMade[1].output, "json");
}

// The factory gets the settings of the run and the command's error stream; when it fails, the
// action stops with its error after the warning and writes nothing.
TEST(ZonesAction, ClientThatCannotBeMade) {
  // Declared ahead of the runtime, whose factory writes to it by reference.
  std::string endpoint;
  Runtime runtime{
      .settings = {},
      .newClient = [&endpoint](const Settings& s,
                               cli::Output& warnings) -> korvath::Expected<api::Client> {
        endpoint = s.endpoint;
        (void)warnings.write("warning: .env is readable by others\n");
        // No client exists after this, so nothing ever connects to the endpoint given below.
        return korvath::Error("missing KORVATH_USER");
      },
  };
  auto root = newRootCommand(runtime);
  cli::StringOutput out, err;
  root->setOutputs(out, err);
  auto result = cli::execute(*root, {"zones", "--endpoint", "http://127.0.0.1:9/gw"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "missing KORVATH_USER");
  EXPECT_EQ(endpoint, "http://127.0.0.1:9/gw");
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "warning: .env is readable by others\n");
}

}  // namespace
}  // namespace korvath::cmd
