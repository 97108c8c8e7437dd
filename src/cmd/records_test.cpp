#include "cmd/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/wire.h"
#include "cmd/action_rig.h"

namespace korvath::cmd {
namespace {

using api::Record;

const std::vector<Record> kSeed = {
    {"", "A", "192.0.2.1", 3600, 0},           {"", "TXT", "v=spf1 mx -all", 3600, 0},
    {"", "MX", "mail.example.com.", 3600, 10}, {"www", "A", "192.0.2.10", 3600, 0},
    {"mail", "A", "192.0.2.25", 3600, 0},
};

constexpr const char* kDryRunLine = "dry run: nothing was sent to the gateway\n";

TEST(RecordsAction, List) {
  ActionRig rig;
  auto mx = rig.run({"records", "list", "example.com", "--type", "MX"});
  ASSERT_TRUE(mx.result.ok()) << mx.result.error().text();
  EXPECT_EQ(mx.out,
            "NAME  TYPE  VALUE                 TTL\n"
            "@     MX    10 mail.example.com.  3600\n");

  auto json = rig.run({"records", "list", "example.com", "--output", "json", "--type", "MX"});
  ASSERT_TRUE(json.result.ok()) << json.result.error().text();
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n"
            "    \"name\": \"@\",\n"
            "    \"type\": \"MX\",\n"
            "    \"value\": \"mail.example.com.\",\n"
            "    \"ttl\": 3600,\n"
            "    \"pref\": 10\n"
            "  }\n"
            "]\n");
}

TEST(RecordsAction, SetPreviewsThenReplaces) {
  ActionRig rig;
  const std::vector<std::string> set = {"records", "set", "example.com", "--name",    "www",
                                        "--type",  "A",   "--value",     "192.0.2.20"};
  std::vector<std::string> dry = set;
  dry.push_back("--dry-run");
  auto preview = rig.run(dry);
  ASSERT_TRUE(preview.result.ok()) << preview.result.error().text();
  EXPECT_EQ(preview.out, std::string("zone example.com: set 1 A record(s) at www\n"
                                     "  - A 192.0.2.10 (ttl 3600)\n"
                                     "  + A 192.0.2.20 (ttl 3600)\n") +
                             kDryRunLine);
  EXPECT_EQ(rig.records(), kSeed);

  auto done = rig.run(set);
  ASSERT_TRUE(done.result.ok()) << done.result.error().text();
  EXPECT_EQ(done.out, "set A 192.0.2.20 at www in zone example.com\n");
  std::vector<Record> want = kSeed;
  want.erase(want.begin() + 3);
  want.push_back({"www", "A", "192.0.2.20", 3600, 0});
  EXPECT_EQ(rig.records(), want);
}

TEST(RecordsAction, DeletePreviewsThenRemoves) {
  ActionRig rig;
  const std::vector<std::string> del = {"records", "delete", "example.com", "--type", "MX"};
  std::vector<std::string> dry = del;
  dry.push_back("--dry-run");
  auto preview = rig.run(dry);
  ASSERT_TRUE(preview.result.ok()) << preview.result.error().text();
  EXPECT_EQ(
      preview.out,
      std::string("would remove MX 10 mail.example.com. at @ in zone example.com\n") + kDryRunLine);
  EXPECT_EQ(rig.records(), kSeed);

  auto done = rig.run(del);
  ASSERT_TRUE(done.result.ok()) << done.result.error().text();
  EXPECT_EQ(done.out, "removed MX (all) from @ in zone example.com\n");
  std::vector<Record> want = kSeed;
  want.erase(want.begin() + 2);
  EXPECT_EQ(rig.records(), want);
}

// A command line the action refuses fails before the client is made: no settings are read, no
// warning is written, nothing is sent.
TEST(RecordsAction, FlagsAreCheckedBeforeTheClientIsMade) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"records", "list", "example.com", "--output", "xml"},
       "unknown output format \"xml\": use table or json"},
      {{"records", "set", "example.com", "--value", "x"},
       "--type is required, for example TXT, A or AAAA"},
      {{"records", "set", "example.com", "--type", "A"}, "--value is required"},
      {{"records", "set", "example.com", "--type", "A", "--value", "x", "--pref", "5"},
       "--pref is only for MX and SRV records, not A"},
      {{"records", "set", "example.com", "--type", "MX", "--value", "x", "--pref", "0"},
       "invalid --pref 0: use a preference from 1 to 65535"},
      {{"records", "delete", "example.com", "--type", " "},
       "--type is required, for example TXT, A or AAAA"},
  };
  for (const auto& c : cases) {
    ActionRig rig;
    auto r = rig.run(c.args);
    ASSERT_FALSE(r.result.ok()) << testing::PrintToString(c.args);
    EXPECT_EQ(r.result.error().text(), c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(rig.clientsMade.empty());
    EXPECT_TRUE(rig.gw.requests().empty());
  }
}

}  // namespace
}  // namespace korvath::cmd
