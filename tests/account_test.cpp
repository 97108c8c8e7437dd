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

const sandbox::Login kLogin{.User = "ops", .Password = "s3cret-pass", .Context = "10", .Token = ""};

std::string zoneName(int i) { return "zone" + std::to_string(i) + ".example"; }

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

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Account : public ::testing::Test {
 protected:
  Account() {
    http_.setHandler(handler_);
    tool_.setenv("KORVATH_USER", kLogin.User)
        .setenv("KORVATH_PASSWORD", kLogin.Password)
        .setenv("KORVATH_CONTEXT", kLogin.Context)
        .setenv("KORVATH_ENDPOINT", http_.url())
        .setenv("XDG_CACHE_HOME", tool_.dir().file("cache"));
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

TEST_F(Account, ZoneArgumentsCompleteFromTheCacheWithoutARequest) {
  const ProcessResult first = run({"__completeNoDesc", "records", "list", ""});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with("zone0.example\nzone1.example\n")) << first.out;
  EXPECT_TRUE(first.out.ends_with("zone19.example\n:4\n")) << first.out;
  EXPECT_EQ(requests(), 1u);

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
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(e.path().filename().string().find(kLogin.Password), std::string::npos);
    EXPECT_EQ(slurp(e.path()).find(kLogin.Password), std::string::npos);
  }
}

}  // namespace
}  // namespace korvath
