/*
 * Checks how a client settles a write whose answer is lost, and how the zone is classified against
 * an update. The first test calls landing() and foundAt() on hand-made records. The others drive a
 * real Client through WriteRig, where update tasks go to a callback that may carry them out in the
 * sandbox, spoil the answer, or both. They then judge the outcome by the returned error, the order
 * of reads and updates, the notices and the sandbox's own records.
 */
#include "api/verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/limiter.h"
#include "api/record_testing.h"
#include "support/in_process.h"
#include "support/sandbox_handler.h"

namespace korvath::api {
namespace {

using fixtures::rr;
using testgw::Received;
using testgw::Reply;
using ::testing::HasSubstr;

TEST(Landing, WhereTheZoneStandsAgainstAnUpdate) {
  const Update set{.RRAdd = {rr("www", "A", "192.0.2.9", 300)},
                   .RRRem = {rr("www", "A", "192.0.2.1", 300)}};
  // Name, type and value are the same on both sides, so only the TTL (300 or 600) tells Landed
  // from Untouched.
  const Update ttlOnly{.RRAdd = {rr("www", "A", "192.0.2.1", 600)},
                       .RRRem = {rr("www", "A", "192.0.2.1", 300)}};
  // With nothing to remove, "every removal is there" holds trivially, so an empty zone counts as
  // Untouched rather than Other.
  const Update noTTL{.RRAdd = {rr("new", "TXT", "hello")}, .RRRem = {}};
  struct Case {
    const char* name;
    Update update;
    std::vector<Record> zone;
    Landing want;
  };
  const std::vector<Case> cases = {
      {"as before", set, {rr("www", "A", "192.0.2.1", 300)}, Landing::Untouched},
      {"landed", set, {rr("www", "a", "192.0.2.9", 300)}, Landing::Landed},
      {"both old and new",
       set,
       {rr("www", "A", "192.0.2.1", 300), rr("www", "A", "192.0.2.9", 300)},
       Landing::Other},
      {"neither", set, {rr("www", "A", "192.0.2.5", 300)}, Landing::Other},
      {"new value, other TTL", set, {rr("www", "A", "192.0.2.9", 60)}, Landing::Other},
      {"a TTL change landed", ttlOnly, {rr("www", "A", "192.0.2.1", 600)}, Landing::Landed},
      {"a TTL change did not", ttlOnly, {rr("www", "A", "192.0.2.1", 300)}, Landing::Untouched},
      {"a TTL left to the gateway", noTTL, {rr("new", "TXT", "hello", 3600)}, Landing::Landed},
      {"an addition missing", noTTL, {}, Landing::Untouched},
  };
  for (const Case& c : cases) EXPECT_EQ(landing(c.zone, c.update), c.want) << c.name;

  // The mail record is left out because the update touches only www A.
  EXPECT_EQ(foundAt({rr("www", "A", "192.0.2.5", 300), rr("mail", "A", "192.0.2.6")}, set),
            "www A: 192.0.2.5 (ttl 300)");
  EXPECT_EQ(foundAt({}, noTTL), "none at new TXT");
}

// A client of the sandbox's engine in-process, whose gateway answers each update task through
// `onUpdate` (with the sandbox itself to carry it out, or not).
struct WriteRig {
  using OnUpdate = std::function<Reply(const Received&, const korvath::Expected<Request>&, int n)>;

  // The handler and the reporter capture `this`, so a rig must stay where it was built.
  explicit WriteRig(OnUpdate onUpdate, Verification verification = {}) {
    gw.setHandler([this, onUpdate](const Received& r, const korvath::Expected<Request>& req) {
      // `req` is tested first because a body that failed to decode has no task to look at; such
      // requests go to the sandbox like the reads. The count is raised before the call, so the
      // first update is n == 1.
      if (req && req->Task.at(0).Code == "0202001") return onUpdate(r, req, ++updates);
      return sandbox->serve(r, req);
    });
    client = std::make_unique<Client>(New(
        {.User = "u", .Password = "p", .Context = "c", .Token = "", .Endpoint = ""},
        {WithTransport(gw.transport()),
         WithLimiter(std::make_shared<Limiter>([] { return Limiter::Clock::now(); },
                                               [](const Context&, Limiter::Clock::duration) {
                                                 // The limiter's wait returns at once, so no test
                                                 // spends real time on pacing.
                                                 return std::optional<std::string>();
                                               })),
         WithVerification(verification),
         WithReporter([this](NoticeKind, const std::string& line) { notices.push_back(line); })}));
  }

  korvath::Expected<PlanSet> set(const std::string& value) {
    return client->SetRecords(Context::background(), "example.com", "www", "A", {value}, 300);
  }
  // Reads the sandbox's state directly instead of through the client, so looking at the result
  // adds no "R" to trail().
  std::vector<Record> www() const {
    std::vector<Record> out;
    for (const api::Zone& z : sandbox->zones()) {
      if (z.Name != "example.com") continue;
      for (const Record& r : z.RRs) {
        if (r.Name == "www" && r.Type == "A") out.push_back(r);
      }
    }
    return out;
  }
  // "R" for a read and "U" for an update, in the order they reached the gateway.
  std::string trail() const {
    std::string s;
    for (const Received& r : gw.requests())
      s += r.body.find("0202001") != std::string::npos ? "U" : "R";
    return s;
  }

  // The sandbox, the gateway and `notices` are declared ahead of `client`, so the client, which
  // uses them, is destroyed first.
  std::shared_ptr<testgw::SandboxHandler> sandbox = std::make_shared<testgw::SandboxHandler>(
      sandbox::Login{.User = "u", .Password = "p", .Context = "c", .Token = ""});
  testgw::InProcessGateway gw;
  int updates = 0;
  std::vector<std::string> notices;
  std::unique_ptr<Client> client;
};

TEST(Verify, AWriteInDoubtIsCheckedNeverSentBlind) {
  struct Case {
    const char* name;
    // How the gateway answers the n-th update; `carry` carries it out and returns its answer.
    std::function<Reply(const std::function<Reply()>& carry, int n)> answer;
    // The first "R" is the read that comes before the update; an "R" after a "U" is the check.
    // "RURU" is thus read, update, check that finds the zone untouched, and the update sent again.
    std::string trail;
    std::string error;  // empty: success
    bool lands;
  };
  const Reply bad502 = Reply::xml("bad gateway", 502);
  const std::vector<Case> cases = {
      {"carried out, answered 502: verified",
       [&](const auto& carry, int) {
         (void)carry();
         return bad502;
       },
       "RUR", "", true},
      {"carried out, the answer cut short",
       [&](const auto& carry, int) {
         Reply r = carry();
         // Half of the XML cannot contain the root's end tag, so decoding fails although the
         // update has landed.
         r.body.resize(r.body.size() / 2);
         return r;
       },
       "RUR", "", true},
      {"not carried out, answered 502 once: sent once more",
       [&](const auto& carry, int n) { return n == 1 ? bad502 : carry(); }, "RURU", "", true},
      {"not carried out, answered 502 twice", [&](const auto&, int) { return bad502; }, "RURUR",
       "the answer to the update of zone example.com was lost (gateway returned HTTP 502 (a server "
       "error at the gateway or a proxy before it, not a task error)), but the zone does not hold "
       "it: it is as it was",
       false},
      {"answered 404: nothing to check", [&](const auto&, int) { return Reply::xml("", 404); },
       "RU", "gateway returned HTTP 404 (this is a routing error, not a task error)", false},
      {"rejected: nothing to check",
       [&](const auto&, int) {
         // A complete answer that reports an error leaves no doubt about the outcome, so no second
         // read follows.
         return Reply::xml(
             "<response><result><status><type>error</type><text>no</text></status></result>"
             "</response>");
       },
       "RU", "no", false},
  };
  for (const Case& c : cases) {
    // The callback needs the sandbox of a rig that is still being built. It captures this pointer
    // by reference, and the pointer must be set before the first write, or the callback would
    // dereference null.
    WriteRig* self = nullptr;
    WriteRig rig([&](const Received& r, const korvath::Expected<Request>& req, int n) {
      return c.answer([&] { return self->sandbox->serve(r, req); }, n);
    });
    self = &rig;
    auto out = rig.set("192.0.2.77");
    EXPECT_EQ(out ? "" : out.error().text(), c.error) << c.name;
    EXPECT_EQ(rig.trail(), c.trail) << c.name;
    // Checked apart from the error, since a lost answer says nothing about whether the zone
    // changed.
    EXPECT_EQ(!rig.www().empty() && rig.www().front().Value == "192.0.2.77", c.lands) << c.name;
  }
}

TEST(Verify, SaysWhatItFound) {
  WriteRig* self = nullptr;
  WriteRig rig([&](const Received& r, const korvath::Expected<Request>& req, int) {
    (void)self->sandbox->serve(r, req);
    // Someone else sets www too, before the answer is lost.
    Request other = *req;
    other.Task.at(0).Default->RRAdd = {rr("www", "A", "192.0.2.99", 300)};
    other.Task.at(0).Default->RRRem = {rr("www", "A", "192.0.2.77", 300)};
    Received otherReceived = r;
    // The body is encoded again so that the raw request and the decoded one passed beside it
    // agree.
    otherReceived.body = std::string(kXMLDeclaration) + *encodeRequest(other);
    (void)self->sandbox->serve(otherReceived, other);
    return Reply::xml("", 504);
  });
  self = &rig;
  auto out = rig.set("192.0.2.77");
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().text(),
              HasSubstr("and meanwhile the zone changed otherwise: found www A: 192.0.2.99 (ttl "
                        "300)"));
  // There is no second "U": once the records match neither state, sending the update again could
  // overwrite someone else's change.
  EXPECT_EQ(rig.trail(), "RUR");
}

TEST(Verify, OnRequestEveryWriteIsChecked) {
  WriteRig* self = nullptr;
  // The gateway answers normally here, so the second read comes from `always` alone.
  WriteRig rig([&](const Received& r, const korvath::Expected<Request>& req,
                   int) { return self->sandbox->serve(r, req); },
               Verification{.always = true, .holdSignals = true});
  self = &rig;
  ASSERT_TRUE(rig.set("192.0.2.77"));
  EXPECT_EQ(rig.trail(), "RUR");
  EXPECT_THAT(rig.notices, ::testing::ElementsAre(
                               "the gateway took the update of zone example.com; verified: the "
                               "zone holds the update"));
}

TEST(Verify, ASignalDuringTheUpdateWaitsForItsAnswer) {
  WriteRig* self = nullptr;
  WriteRig rig([&](const Received& r, const korvath::Expected<Request>& req, int) {
    // Under the default action an unheld SIGINT would end the test process here.
    std::raise(SIGINT);  // held until the answer is in
    return self->sandbox->serve(r, req);
  });
  self = &rig;
  ASSERT_TRUE(rig.set("192.0.2.77"));
  EXPECT_THAT(rig.notices,
              ::testing::ElementsAre("interrupted by SIGINT: waited for the gateway's answer; the "
                                     "update landed in zone example.com"));
  // Outside the update the signal is the process's again.
  struct sigaction now {};
  // A null new action makes this a pure query that leaves the handler as it is.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(Verify, AnIgnoredSignalStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  // Keeps the earlier action in `before`, since signal actions belong to the whole process and
  // would carry over into later tests.
  sigaction(SIGINT, &ignore, &before);
  WriteRig* self = nullptr;
  WriteRig rig([&](const Received& r, const korvath::Expected<Request>& req, int) {
    std::raise(SIGINT);  // as to a background job: nothing happens
    return self->sandbox->serve(r, req);
  });
  self = &rig;
  // EXPECT rather than ASSERT: a failure must not return before the earlier action is restored
  // below.
  EXPECT_TRUE(rig.set("192.0.2.77"));
  EXPECT_TRUE(rig.notices.empty());
  struct sigaction now {};
  // One call restores the earlier action and reports the one it replaces, so `now` shows what the
  // write left in place.
  sigaction(SIGINT, &before, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace korvath::api
