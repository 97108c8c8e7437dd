/*
 * Drives the retry policy mostly through a whole client, with an in-process gateway that answers
 * from a queue of replies filled before each call. The rig's fake sleep moves the same clock that
 * the policy reads, so minutes of backoff and the time limit play out at once and every wait can
 * be compared exactly. The refused connection runs on the real clock and sleep instead, and the
 * Retry-After parser is called directly.
 */
#include "api/retry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/limiter.h"
#include "support/in_process.h"
#include "support/test_gateway.h"

namespace korvath::api {
namespace {

using namespace std::chrono_literals;
using internal::ClientPeer;
using testgw::Reply;
using ::testing::ElementsAre;

using Clock = RetryPolicy::Clock;

// A client of an in-process gateway whose retry policy runs on a fake clock: a sleep moves the
// clock on and is written down. Its limiter never waits but counts its grants.
struct RetryRig {
  // The callbacks hold this, so a rig must stay where it was built: a copy or a move would leave
  // them on the old object.
  explicit RetryRig(RetryPolicy::Limits limits = {}) {
    auto policy = std::make_shared<const RetryPolicy>(
        limits, [this] { return now; }, [this] { return wallNow; },
        [this](const Context&, Clock::duration d) {
          slept.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
          // Without this step the waits would not count towards the policy's total, and the case
          // where time runs out would end on the tries instead.
          now += d;
          return std::optional<std::string>();
        },
        [] { return 0.0; });  // the shortest jitter: half the doubled wait
    client = std::make_unique<Client>(New(
        {.User = "u", .Password = "p", .Context = "c", .Token = "", .Endpoint = ""},
        {WithTransport(gw.transport()),
         WithLimiter(std::make_shared<Limiter>([this] { return now; },
                                               [this](const Context&, Limiter::Clock::duration) {
                                                 // Counts the sleeps the limiter asks for, so a
                                                 // request let through at once adds nothing. Unlike
                                                 // the policy's sleep, it leaves the clock where it
                                                 // is.
                                                 ++grants;
                                                 return std::optional<std::string>();
                                               })),
         WithRetryPolicy(policy), WithReporter([this](NoticeKind kind, const std::string& line) {
           // Other kinds are dropped, so that the number of notices equals the number of retries.
           if (kind == NoticeKind::Progress) notices.push_back(line);
         })}));
  }

  RunResult read() { return ClientPeer::run(*client, Context::background(), zoneInfo()); }

  // Static, so that a test with a client of its own can send the same read without a rig.
  static Task zoneInfo() {
    Task t;
    t.Code = "0205";
    t.Zone = ZoneRef{.Name = "example.com", .SystemNS = "", .VirtualNS = ""};
    return t;
  }

  testgw::InProcessGateway gw;
  Clock::time_point now{};
  // Stays fixed while sleeps move only now, so a Retry-After date ten seconds later is a wait of
  // exactly 10 s.
  std::chrono::system_clock::time_point wallNow =
      std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  std::vector<std::chrono::milliseconds> slept;
  std::vector<std::string> notices;
  int grants = 0;
  // Declared last and so destroyed first, while the gateway and the values its callbacks use still
  // exist.
  std::unique_ptr<Client> client;
};

// An empty retryAfter sends no header at all, which leaves the wait to the doubling backoff.
Reply status(int code, std::string retryAfter = "") {
  Reply r = Reply::xml("busy", code);
  if (!retryAfter.empty()) r.headers.emplace_back("Retry-After", std::move(retryAfter));
  return r;
}

// The bare failure, as a single try returns it; tests with several tries put the "after N tries: "
// prefix before it.
const std::string k503 =
    "gateway returned HTTP 503 (a server error at the gateway or a proxy before it, not a task "
    "error)";

TEST(Retry, ReadsAreAskedAgainAfterPassingFaults) {
  const Reply rejected = Reply::xml(
      "<response><result><status><type>error</type><text>no</text></status></result></response>");
  struct Case {
    const char* name;
    RetryPolicy::Limits limits;
    std::vector<Reply> replies;  // then success
    size_t tries;
    // One entry fewer than tries, since each retry in this table has a wait above zero.
    std::vector<std::chrono::milliseconds> slept;
    std::string error;  // empty: success
  };
  const RetryPolicy::Limits usual;
  RetryPolicy::Limits off;
  off.retries = 0;
  // The rig's jitter halves each step, so 500, 1000 and 2000 ms become 250, 500 and 1000 ms. The
  // case that runs out of tries queues five replies, one more than the four that may be asked for,
  // so a try too many would show in the request count.
  const std::vector<Case> cases = {
      {"503 with Retry-After twice, then success",
       usual,
       {status(503, "1"), status(503, "1")},
       3,
       {1000ms, 1000ms},
       ""},
      {"429, 502 and 504 back off doubling",
       usual,
       {status(429), status(502), status(504)},
       4,
       {250ms, 500ms, 1000ms},
       ""},
      {"an HTTP date as Retry-After",
       usual,
       {status(503, "Sun, 06 Nov 1994 08:49:47 GMT")},
       2,
       {10000ms},
       ""},
      {"a Retry-After far off is capped", usual, {status(429, "86400")}, 2, {30000ms}, ""},
      {"a Retry-After that is no number nor date backs off",
       usual,
       {status(503, "soon")},
       2,
       {250ms},
       ""},
      {"the tries run out",
       usual,
       {status(503), status(503), status(503), status(503), status(503)},
       4,
       {250ms, 500ms, 1000ms},
       "after 4 tries: " + k503},
      {"the time runs out before the tries",
       usual,
       {status(503, "30"), status(503, "30"), status(503, "30")},
       3,
       {30000ms, 30000ms},
       "after 3 tries: " + k503},
      {"--retries 0", off, {status(503, "1")}, 1, {}, k503},
      {"500 is not retried",
       usual,
       {status(500)},
       1,
       {},
       "gateway returned HTTP 500 (a server error at the gateway or a proxy before it, not a "
       "task error)"},
      {"a task error is not retried", usual, {rejected}, 1, {}, "no"},
      {"a broken answer is not retried",
       usual,
       {Reply::xml("<response>")},
       1,
       {},
       "parse response: XML syntax error on line 1: unexpected EOF"},
  };
  for (const Case& c : cases) {
    // A fresh rig for each case, so the clock, the queue and the recorded waits start from
    // nothing.
    RetryRig rig(c.limits);
    for (const Reply& r : c.replies) rig.gw.push(r);
    RunResult out = rig.read();
    // Success is compared as an empty text, which is what error holds in the cases that end well.
    EXPECT_EQ(out.error ? out.error->text() : "", c.error) << c.name;
    EXPECT_EQ(rig.gw.requests().size(), c.tries) << c.name;
    EXPECT_EQ(rig.slept, c.slept) << c.name;
    EXPECT_EQ(rig.notices.size(), c.tries - 1) << c.name;
  }
}

TEST(Retry, EachRetryPassesTheLimiterAndIsReported) {
  RetryRig rig;
  // Zero is a valid Retry-After and is not replaced by the backoff: the policy skips its sleep,
  // and the fake clock stands still between the tries.
  rig.gw.push(status(503, "0"));
  rig.gw.push(status(503, "0"));
  RunResult out = rig.read();
  // The message after the macro is evaluated only when the check fails, so error is not read on
  // success.
  ASSERT_FALSE(out.error) << out.error->text();
  const auto reqs = rig.gw.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // With no wait between the tries, the limiter spaces them: it had to hold back both retries.
  EXPECT_EQ(rig.grants, 2);
  EXPECT_THAT(rig.notices,
              ElementsAre("retry 1 of 3 in 0.0s: " + k503, "retry 2 of 3 in 0.0s: " + k503));
}

TEST(Retry, WritesAreNeverAskedAgain) {
  RetryRig rig;
  // The same kind of answer makes a read try again, so the single request below is due to the task
  // being a write.
  rig.gw.push(status(503, "1"));
  // Only a second sending would take this reply, and it would change both the error text and the
  // request count.
  rig.gw.push(Reply::xml("", 400));  // an update the rig's reads never get to
  Task update;
  update.Code = "0202001";
  update.Zone = ZoneRef{.Name = "example.com", .SystemNS = "ns.", .VirtualNS = ""};
  update.Default =
      Update{.RRAdd = {{.Name = "www", .Type = "A", .Value = "192.0.2.1"}}, .RRRem = {}};
  RunResult out = ClientPeer::run(*rig.client, Context::background(), update);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(), k503);
  EXPECT_EQ(rig.gw.requests().size(), 1u);
}

TEST(Retry, RefusedConnectionsAreAskedAgain) {
  int port = 0;
  {
    // Started only to learn a port number. It is destroyed at the closing brace, so that
    // connections to that port are refused.
    testgw::TestGateway gone;
    port = gone.port();
  }
  RetryPolicy::Limits limits;
  // This client sleeps for real between tries; from 1 ms the three backoffs add up to 7 ms at
  // most, against 3.5 s from the default.
  limits.first = 1ms;
  Client c = New({.User = "u", .Password = "p", .Context = "c", .Token = "", .Endpoint = ""},
                 {WithEndpoint("http://127.0.0.1:" + std::to_string(port) + "/"),
                  WithRetryPolicy(std::make_shared<const RetryPolicy>(limits)),
                  WithLimiter(std::make_shared<Limiter>())});
  RunResult out = ClientPeer::run(c, Context::background(), RetryRig::zoneInfo());
  ASSERT_TRUE(out.error);
  // Four tries show that a refused connection counts as transient. The text after the prefix is
  // left open.
  EXPECT_THAT(out.error->text(), ::testing::StartsWith("after 4 tries: contact gateway: "));
}

TEST(RetryAfter, SecondsOrAnHTTPDate) {
  // The same instant as the rig's wall clock, 08:49:37, so the date at 08:49:40 is 3 s away.
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    std::string value;
    std::optional<std::chrono::seconds> want;
  };
  // The twenty-digit number would overflow an int64_t if it were summed. The date with the full
  // weekday name is 30 characters long and fails on length; the one ending in UTC has the right 29
  // and fails on its suffix.
  const std::vector<Case> cases = {
      {"0", 0s},
      {"120", 120s},
      {"99999999999999999999", 86400s},
      {"Sun, 06 Nov 1994 08:49:40 GMT", 3s},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0s},  // in the past
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseRetryAfter(c.value, now), c.want) << c.value;
}

}  // namespace
}  // namespace korvath::api
