// The exchange with the gateway through the built binary: where requests may go, what messages
// may show, and how far apart the requests of one run reach the gateway.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/wire.h"
#include "sandbox/login.h"
#include "support/process.h"
#include "support/sandbox_handler.h"
#include "support/test_gateway.h"

namespace korvath {
namespace {

using namespace std::chrono_literals;
using testgw::ProcessResult;
using testgw::Reply;
using testgw::TestGateway;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kPassword[] = "S3cr3tPW";
constexpr char kToken[] = "T0k3n77";

// The built binary with an account whose password and token must never show.
struct Tool : testgw::BinaryRunner {
  Tool() : BinaryRunner(KORVATH_BINARY) {
    setenv("KORVATH_USER", "ops")
        .setenv("KORVATH_PASSWORD", kPassword)
        .setenv("KORVATH_CONTEXT", "10")
        .setenv("KORVATH_TOKEN", kToken);
  }
};

void expectNoSecret(const ProcessResult& r) {
  for (const char* secret : {kPassword, kToken}) {
    EXPECT_THAT(r.out, Not(HasSubstr(secret)));
    EXPECT_THAT(r.err, Not(HasSubstr(secret)));
  }
}

std::string origin(const TestGateway& gw) {
  return "http://127.0.0.1:" + std::to_string(gw.port());
}

TEST(Exchange, RedirectToAnotherOriginIsRefusedAndTheOtherSeesNothing) {
  for (int status : {307, 308}) {
    TestGateway gw;
    TestGateway other;
    gw.push(Reply::redirect(status, other.url("/collect")));
    Tool t;
    t.setenv("KORVATH_ENDPOINT", gw.url());

    const ProcessResult r = t.run(
        {"records", "set", "example.com", "--name", "www", "--type", "A", "--value", "192.0.2.7"});

    EXPECT_EQ(r.status, 1) << status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: contact gateway: Post \"" + gw.url() + "\": refused redirect from " +
                         origin(gw) + " to another origin, " + origin(other) + "\n");
    EXPECT_EQ(gw.requests().size(), 1u);
    EXPECT_TRUE(other.requests().empty()) << status;
    expectNoSecret(r);
  }
}

TEST(Exchange, UserInfoInURLsNeverReachesTheScreen) {
  const std::string closed = [] {
    TestGateway gone;
    return "127.0.0.1:" + std::to_string(gone.port());
  }();
  struct Case {
    std::vector<std::string> args;
    std::string proxy;  // HTTP_PROXY
    std::string wantErrPrefix;
  };
  const std::vector<Case> cases = {
      {{"--endpoint", std::string("https://u:") + kPassword + "@ho st/", "zones"},
       "",
       "error: build request: parse \"https://xxxxx@ho st/\": "},
      {{"--endpoint", std::string("http://u:") + kPassword + "@127.0.0.1:99999/", "zones"},
       "",
       "error: build request: parse \"http://xxxxx@127.0.0.1:99999/\": "},
      {{"--endpoint", std::string("http://") + kPassword + "@" + closed + "/", "zones"},
       "",
       "error: contact gateway: Post \"http://xxxxx@" + closed + "/\": "},
      {{"--endpoint", "http://gateway.invalid/", "zones"},
       std::string("http://p:") + kPassword + "@ho st:1",
       "error: contact gateway: Post \"http://gateway.invalid/\": "},
  };
  for (const Case& c : cases) {
    Tool t;
    if (!c.proxy.empty()) t.setenv("HTTP_PROXY", c.proxy);
    const ProcessResult r = t.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith(c.wantErrPrefix));
    expectNoSecret(r);
  }
}

// The spacing that counts is the one the gateway sees: the requests of a run arrive at least
// 350 ms apart (345 ms leaves room for the clocks of two processes), also the first two, whose
// start-up costs (loading libcurl, the first connection) come before the limiter's token.
TEST(Exchange, RequestsOfARunArriveSpacedAtTheGateway) {
  std::vector<api::Zone> zones;
  for (int i = 0; i < 501; ++i) {
    api::Zone z;
    z.Name = "z" + std::to_string(i) + ".test";
    z.SystemNS = "ns1.korvath.example.";
    zones.push_back(std::move(z));
  }
  zones[0].Name = "example.com";
  const sandbox::Login login{
      .User = "ops", .Password = kPassword, .Context = "10", .Token = kToken};
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"two pages of zones", {"zones"}},
      {"the read and the update of a set",
       {"records", "set", "example.com", "--name", "www", "--type", "A", "--value", "192.0.2.7"}},
  };
  for (const Case& c : cases) {
    TestGateway gw;
    gw.setHandler(std::make_shared<testgw::SandboxHandler>(login, zones));
    Tool t;
    t.setenv("KORVATH_ENDPOINT", gw.url());
    const ProcessResult r = t.run(c.args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const auto reqs = gw.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.name;
    EXPECT_GE(reqs[1].arrival - reqs[0].arrival, 345ms) << c.name;
  }
}

}  // namespace
}  // namespace korvath
