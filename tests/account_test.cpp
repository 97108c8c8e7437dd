// Runs over a whole account through the built binary: `records export --all` of twenty zones,
// and the completion of zone arguments from the cache of the account's zone list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/record_testing.h"
#include "api/wire.h"
#include "sandbox/login.h"
#include "support/process.h"
#include "support/sandbox_handler.h"
#include "support/test_gateway.h"

namespace korvath {
namespace {

using api::fixtures::rr;
using testgw::ProcessResult;
using Args = std::vector<std::string>;

// The gateway's handler and the tool's settings both take this login, so the two agree. The cache
// test also searches for this password in what the tool leaves on disk.
const sandbox::Login kLogin{.User = "ops", .Password = "s3cret-pass", .Context = "10", .Token = ""};

std::string zoneName(int i) { return "zone" + std::to_string(i) + ".example"; }

// The zone's number goes into its address and its targets, so no two zones have the same records
// and an export written to the wrong file would not match.
std::vector<api::Zone> twentyZones() {
  std::vector<api::Zone> zones;
  zones.reserve(20);
  for (int i = 0; i < 20; ++i) {
    zones.push_back({.Name = zoneName(i),
                     .Origin = "",
                     .SystemNS = "ns1.korvath.example.",
                     .SOA = api::SOA{86400, 43200, 7200, 1209600, "hostmaster@example.com"},
                     .RRs = {rr("", "A", "192.0.2." + std::to_string(i), 3600),
                             rr("www", "CNAME", zoneName(i) + ".", 300),
                             rr("", "MX", "mx." + zoneName(i) + ".", 3600, 10)}});
  }
  return zones;
}

// Reads in binary mode, so the comparison is byte for byte. A file that cannot be opened gives an
// empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a new fixture, and with it its own gateway, working folder and empty cache, so
// the request counts start at zero and no test sees another's files.
class Account : public ::testing::Test {
 protected:
  Account() {
    http_.setHandler(handler_);
    // The cache goes into the runner's own folder, which keeps the cache of the user who runs the
    // tests out of it.
    tool_.account(kLogin, http_.url()).setenv("XDG_CACHE_HOME", tool_.dir().file("cache"));
  }

  ProcessResult run(const Args& args) { return tool_.run(args); }
  size_t requests() const { return http_.requests().size(); }

  std::shared_ptr<testgw::SandboxHandler> handler_ =
      std::make_shared<testgw::SandboxHandler>(kLogin, twentyZones());
  testgw::BinaryRunner tool_{KORVATH_BINARY};
  testgw::TestGateway http_;  // last: it stops before its handler goes away
};

TEST_F(Account, ExportAllWritesEachZonesOwnExport) {
  const ProcessResult all = run({"records", "export", "--all", "--dir", "d"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "");  // not a terminal: no progress line
  EXPECT_TRUE(all.out.ends_with("exported 20 zone(s) to d: 20 written, 0 unchanged\n")) << all.out;
  EXPECT_EQ(requests(), 21u);  // the zone list, then each zone once

  // The count is exact so that a file left over beside the twenty exports, such as a temporary
  // one, would fail the test too.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(tool_.dir().file("d"))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 20u);
  for (int i = 0; i < 20; ++i) {
    const ProcessResult single = run({"records", "export", zoneName(i)});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(slurp(tool_.dir().file("d/" + zoneName(i) + ".zone")), single.out) << zoneName(i);
  }
}

// The zones that the requests so far sent an update task for.
std::vector<std::string> updatedZones(const testgw::TestGateway& http) {
  std::vector<std::string> out;
  for (const testgw::Received& r : http.requests()) {
    auto request = api::decodeRequest(r.body);
    // Bodies that do not decode are passed over. Names are kept in order of arrival, and a zone
    // updated twice appears twice, so a comparison with this list also checks order and number.
    if (!request) continue;
    for (const api::Task& t : request->Task) {
      if (t.Code == "0202001" && t.Zone) out.push_back(t.Zone->Name);
    }
  }
  return out;
}

TEST_F(Account, ApplyDirSendsTheEditedZonesOnly) {
  ASSERT_EQ(run({"records", "export", "--all", "--dir", "d"}).status, 0);
  // Two zones whose order by number and by text differ: 3 comes before 17, but "zone17" sorts
  // before "zone3", which is the order of the plan and of the updates below.
  for (const int i : {3, 17}) {
    const std::string path = tool_.dir().file("d/" + zoneName(i) + ".zone");
    // The stream is a temporary that closes at the end of this statement, so the line is on disk
    // before the next run reads the file.
    std::ofstream(path, std::ios::app) << "added 300 IN TXT \"edited\"\n";
  }

  const ProcessResult dry = run({"records", "apply", "--dir", "d", "--dry-run", "--exit-code"});
  EXPECT_EQ(dry.status, 2) << dry.err;
  EXPECT_EQ(dry.out,
            "zone zone17.example: set 1 TXT record(s) at added\n"
            "  + TXT edited (ttl 300)\n"
            "1 record set(s) to change: 0 record(s) to remove, 1 to add\n"
            "zone zone3.example: set 1 TXT record(s) at added\n"
            "  + TXT edited (ttl 300)\n"
            "1 record set(s) to change: 0 record(s) to remove, 1 to add\n"
            "20 zone file(s) in d: 2 zone(s) to change, 18 unchanged\n"
            "dry run: nothing was sent to the gateway\n");
  // A dry run still reads the zones, so the total number of requests would prove nothing; only
  // update tasks are looked for.
  EXPECT_TRUE(updatedZones(http_).empty());

  const ProcessResult apply = run({"records", "apply", "--dir", "d"});
  EXPECT_EQ(apply.status, 0) << apply.err;
  EXPECT_EQ(updatedZones(http_), (std::vector<std::string>{"zone17.example", "zone3.example"}));

  // Running the same folder again shows that the gateway now holds the edits: the comparison finds
  // no difference and the status falls from 2 to 0.
  const ProcessResult again = run({"records", "apply", "--dir", "d", "--dry-run", "--exit-code"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out,
            "20 zone file(s) in d: nothing to change\ndry run: nothing was sent to the gateway\n");
}

TEST_F(Account, ZoneArgumentsCompleteFromTheCacheWithoutARequest) {
  // The last argument is the word to complete; an empty one matches every zone. The list ends with
  // zone19, not zone9, so the names keep the gateway's order and are not sorted as text.
  const ProcessResult first = run({"__completeNoDesc", "records", "list", ""});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with("zone0.example\nzone1.example\n")) << first.out;
  EXPECT_TRUE(first.out.ends_with("zone19.example\n:4\n")) << first.out;
  EXPECT_EQ(requests(), 1u);

  // "zone1" is a prefix of eleven names: zone1 itself and zone10 to zone19.
  const ProcessResult second = run({"__completeNoDesc", "records", "list", "zone1"});
  EXPECT_EQ(second.out,
            "zone1.example\nzone10.example\nzone11.example\nzone12.example\nzone13.example\n"
            "zone14.example\nzone15.example\nzone16.example\nzone17.example\nzone18.example\n"
            "zone19.example\n:4\n");
  EXPECT_EQ(requests(), 1u);  // from the cache

  // The cache: a private folder, a private file, and nowhere the password.
  const std::string folder = tool_.dir().file("cache/korvath-dns");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // st_mode also carries the file type, so the mask 0777 leaves just the permission bits to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The name of a cache file is searched as well as its content, since a name made from the
    // login could give the password away too.
    EXPECT_EQ(e.path().filename().string().find(kLogin.Password), std::string::npos);
    EXPECT_EQ(slurp(e.path()).find(kLogin.Password), std::string::npos);
  }
}

}  // namespace
}  // namespace korvath
