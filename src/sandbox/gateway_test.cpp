/*
 * Tests the gateway from outside, through request and answer documents. Small builders make a
 * task, request adds a login, body encodes the whole, and ask sends it and decodes the answer. The
 * fixture gives each test a fresh gateway over three seeded zones, with a save callback that
 * records the zones or fails on demand. The tests compare the answer, the `saved` list and
 * gw.zones() to show what an exchange changed.
 */
#include "sandbox/gateway.h"

#include <gtest/gtest.h>

#include <set>

namespace korvath::sandbox {
namespace {

const Login kLogin{"alice", "s3cret", "ctx", ""};

api::Task zoneInfo(std::string zone) {
  api::Task t;
  // The task codes are written out in these builders, so a changed constant in the gateway makes
  // the tests fail.
  t.Code = "0205";
  t.Zone = api::ZoneRef{std::move(zone), "", ""};
  t.Key = {"name", "system_ns", "soa"};
  return t;
}

api::Task zoneList(int64_t offset, int64_t limit) {
  api::Task t;
  t.Code = "0205";
  t.View = api::View{offset, limit, 1};
  t.Key = {"name", "system_ns"};
  return t;
}

api::Task zoneUpdate(std::string zone, std::string ns, api::Update u) {
  api::Task t;
  t.Code = "0202001";
  t.Zone = api::ZoneRef{std::move(zone), std::move(ns), ""};
  t.Default = std::move(u);
  return t;
}

std::string body(const api::Request& r) {
  auto xml = api::encodeRequest(r);
  EXPECT_TRUE(xml.ok());
  return std::string(api::kXMLDeclaration) + (xml.ok() ? *xml : "");
}

api::Request request(api::Task task, api::Auth auth = {"alice", "s3cret", "ctx", ""}) {
  return api::Request{std::move(auth), "en", {std::move(task)}};
}

class GatewayTest : public ::testing::Test {
 protected:
  // Answers `body` and reads the answer back as the client would.
  api::Response ask(const std::string& raw) {
    Gateway::Answer a = gw.handle(raw);
    // Checked for each answer that passes through here: whatever the request held, the log entry
    // stays one line.
    EXPECT_EQ(a.log.find('\n'), std::string::npos);
    auto r = api::decodeResponse(a.body);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    if (!r.ok()) return {};
    EXPECT_EQ(r->Result.size(), 1u);
    EXPECT_FALSE(r->Stid.empty());
    return *r;
  }
  api::Response ask(api::Task task) { return ask(body(request(std::move(task)))); }

  std::vector<std::vector<api::Zone>> saved;
  bool saveFails = false;
  // The callback reads `saveFails` when it runs, so a test can set it after the gateway is built.
  Gateway gw{kLogin, ZoneStore(seedZones()), [this](const std::vector<api::Zone>& zones) {
               if (saveFails) return korvath::Expected<void>(Error("disk full"));
               saved.push_back(zones);
               return korvath::Expected<void>();
             }};

  // Returns new copies, so tests can also use it as the expected state of untouched zones.
  static std::vector<api::Zone> seedZones() {
    api::Zone a{"example.com",
                "",
                "ns1.example.net.",
                api::SOA{86400, 1, 2, 3, "h@example.com"},
                {{"", "A", "192.0.2.1", 3600, 0}, {"", "MX", "mail.example.com.", 3600, 10}}};
    api::Zone b{"example.org", "", "ns1.example.net.", std::nullopt, {}};
    api::Zone c{"example.net", "", "ns2.example.net.", std::nullopt, {}};
    return {a, b, c};
  }
};

void expectRefused(const api::Response& r, std::string_view code, const std::string& context) {
  // A failed ASSERT leaves this helper but not the calling test; it guards the indexing that
  // follows. `context` tells which case failed.
  ASSERT_EQ(r.Result.size(), 1u) << context;
  const api::Result& res = r.Result[0];
  EXPECT_EQ(res.Status.Type, "error") << context;
  ASSERT_EQ(res.Msg.size(), 1u) << context;
  EXPECT_EQ(res.Msg[0].Code, code) << context;
  EXPECT_EQ(res.Msg[0].Type, "error") << context;
  EXPECT_FALSE(res.Msg[0].Text.empty()) << context;
  EXPECT_FALSE(res.Data.has_value()) << context;
}

TEST_F(GatewayTest, RejectsEveryOtherLoginAndRunsNothingForIt) {
  const api::Update add{{{"x", "A", "192.0.2.7", 0, 0}}, {}};
  // Near misses: a password one character short, one with a trailing space, another user, another
  // context, and a login with empty fields.
  const api::Auth wrong[] = {
      {"alice", "s3cre", "ctx", ""},
      {"alice", "s3cret ", "ctx", ""},
      {"bob", "s3cret", "ctx", ""},
      {"alice", "s3cret", "other", ""},
      {"", "", "", ""},
  };
  for (const auto& auth : wrong) {
    api::Response r = ask(body(request(zoneUpdate("example.com", "ns1.example.net.", add), auth)));
    expectRefused(r, kLoginRejected, auth.User + "/" + auth.Password + "/" + auth.Context);
    // The same text in each case keeps the answer from telling which field was wrong.
    EXPECT_EQ(r.Result[0].Msg[0].Text,
              "login failed: the user, password, context or token is wrong");
    expectRefused(ask(body(request(zoneInfo("example.com"), auth))), kLoginRejected, auth.User);
  }
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(gw.zones(), seedZones());
}

TEST_F(GatewayTest, AsksForTheTokenOnlyWhenStartedWithOne) {
  // A separate gateway, because the fixture's login has no token to check.
  Gateway twoFactor(Login{"alice", "s3cret", "ctx", "123456"}, ZoneStore(seedZones()));
  auto answer = [&](std::string token) {
    return *api::decodeResponse(
        twoFactor.handle(body(request(zoneInfo("example.com"), {"alice", "s3cret", "ctx", token})))
            .body);
  };
  expectRefused(answer(""), kLoginRejected, "no token");
  expectRefused(answer("654321"), kLoginRejected, "wrong token");
  EXPECT_EQ(answer("123456").Result.at(0).Status.Type, "success");
}

TEST_F(GatewayTest, NeverLogsThePassword) {
  // This password is not the fixture's, so the exchange takes the refusal path, where both the log
  // and the answer must leave it out.
  Gateway::Answer a =
      gw.handle(body(request(zoneInfo("example.com"), {"alice", "hunter2", "ctx", ""})));
  EXPECT_EQ(a.log.find("hunter2"), std::string::npos) << a.log;
  EXPECT_EQ(a.body.find("hunter2"), std::string::npos);
}

TEST_F(GatewayTest, AnswersMalformedRequestsWithAnErrorResult) {
  api::Request twoTasks = request(zoneInfo("example.com"));
  twoTasks.Task.push_back(zoneInfo("example.org"));
  api::Request noTask = request(zoneInfo("example.com"));
  noTask.Task.clear();
  api::Task noZone = zoneUpdate("example.com", "ns1.example.net.", {});
  noZone.Zone.reset();

  // The bad integer comes with an empty login and still counts as malformed, because decoding
  // precedes the login check. The cases after it carry the right login, so they reach the checks
  // behind it.
  const struct {
    std::string what, body;
    std::string_view code;
  } cases[] = {
      {"empty body", "", kMalformedRequest},
      {"garbage", "\x01\x02 not xml at all", kMalformedRequest},
      {"wrong root", "<response><stid>x</stid></response>", kMalformedRequest},
      {"cut off", body(request(zoneInfo("example.com"))).substr(0, 80), kMalformedRequest},
      {"bad integer",
       "<request><auth/><task><code>0205</code><view><offset>x</offset></view>"
       "</task></request>",
       kMalformedRequest},
      {"unknown task", body(request(api::Task{"0999", {}, {}, {}, {}, {}})), kUnknownTask},
      {"two tasks", body(twoTasks), kOneTaskOnly},
      {"no task", body(noTask), kOneTaskOnly},
      {"update without zone", body(request(noZone)), kBadTask},
      {"negative offset", body(request(zoneList(-1, 500))), kBadTask},
  };
  for (const auto& c : cases) expectRefused(ask(c.body), c.code, c.what);
  EXPECT_TRUE(saved.empty());
}

TEST_F(GatewayTest, AnswersZoneInfoAndZoneLists) {
  // Upper case and a trailing dot still find example.com, and the answer gives the name as stored.
  api::Response info = ask(zoneInfo("EXAMPLE.com."));
  ASSERT_EQ(info.Result.at(0).Status.Type, "success");
  ASSERT_TRUE(info.Result[0].Data.has_value());
  EXPECT_EQ(info.Result[0].Data->Zone, std::vector<api::Zone>{seedZones()[0]});

  api::Response none = ask(zoneInfo("nowhere.example"));
  expectRefused(none, kNoSuchZone, "unknown zone");
  EXPECT_EQ(none.Result[0].Msg[0].Text, "no such zone exists");
  EXPECT_EQ(none.Result[0].Msg[0].Object, (api::Object{"zone", "nowhere.example"}));

  // Skips one zone and takes one, so example.org comes back alone while the summary still counts
  // 3.
  api::Response page = ask(zoneList(1, 1));
  ASSERT_TRUE(page.Result.at(0).Data.has_value());
  EXPECT_EQ(page.Result[0].Data->Summary, 3);
  EXPECT_EQ(page.Result[0].Data->Zone,
            (std::vector<api::Zone>{{"example.org", "", "ns1.example.net.", std::nullopt, {}}}));
  // An offset of 3 is just past the last zone, which gives an empty page and not a refusal.
  EXPECT_TRUE(ask(zoneList(3, 500)).Result.at(0).Data->Zone.empty());
}

TEST_F(GatewayTest, SavesEachUpdateBeforeAnsweringIt) {
  // The first list is added and the second removed: www comes in and the A record with the empty
  // name goes.
  api::Update u{{{"www", "A", "192.0.2.80", 300, 0}}, {{"", "A", "192.0.2.1", 3600, 0}}};
  api::Response r = ask(zoneUpdate("example.com", "ns1.example.net.", u));
  EXPECT_EQ(r.Result.at(0).Status.Type, "success");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], gw.zones());
  // The seeded MX record remains and the new record follows it; the comparison depends on that
  // order.
  EXPECT_EQ(gw.zones()[0].RRs, (std::vector<api::Record>{{"", "MX", "mail.example.com.", 3600, 10},
                                                         {"www", "A", "192.0.2.80", 300, 0}}));

  // A refused update is neither applied nor saved.
  expectRefused(ask(zoneUpdate("example.com", "ns2.example.net.", u)), kSystemNSMismatch, "ns");
  // The same update again: the record it removes is already gone.
  expectRefused(ask(zoneUpdate("example.com", "ns1.example.net.", u)), kNoSuchRecord, "again");
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(GatewayTest, RefusesAnUpdateThatCannotBeSavedAndKeepsTheZones) {
  saveFails = true;
  // Calls handle directly, because ask drops the log, and the cause of the failure is expected
  // there.
  Gateway::Answer a = gw.handle(body(request(
      zoneUpdate("example.com", "ns1.example.net.", {{{"x", "A", "192.0.2.7", 0, 0}}, {}}))));
  auto r = api::decodeResponse(a.body);
  ASSERT_TRUE(r.ok());
  expectRefused(*r, kNotSaved, "save fails");
  EXPECT_NE(a.log.find("disk full"), std::string::npos) << a.log;
  EXPECT_EQ(gw.zones(), seedZones());
}

TEST_F(GatewayTest, GivesEveryAnswerItsOwnStid) {
  std::set<std::string> stids;
  for (int i = 0; i < 5; ++i) stids.insert(ask(zoneInfo("example.com")).Stid);
  // A malformed request takes an id too, so five good requests and this one make six.
  stids.insert(ask("garbage").Stid);
  EXPECT_EQ(stids.size(), 6u);
}

}  // namespace
}  // namespace korvath::sandbox
