#include "api/limiter.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace korvath::api {
namespace {

using namespace std::chrono_literals;
using Clock = Limiter::Clock;

// A clock that moves only when told to or when the limiter sleeps.
struct FakeTime {
  Clock::time_point now = Clock::now();
  std::vector<Clock::duration> sleeps;
  std::function<void()> duringSleep;  // runs inside a sleep, before it ends

  Limiter limiter() {
    return Limiter([this] { return now; },
                   [this](const Context& ctx, Clock::duration d) -> std::optional<std::string> {
                     sleeps.push_back(d);
                     if (duringSleep) duringSleep();
                     if (auto why = ctx.err()) return why;
                     now += d;
                     return std::nullopt;
                   });
  }
};

// Rounded to the microsecond: the limiter rounds its waits up to whole nanoseconds.
int64_t micros(Clock::duration d) {
  return std::chrono::round<std::chrono::microseconds>(d).count();
}

TEST(Limiter, SpacesRequestsBy350Milliseconds) {
  struct Step {
    Clock::duration advance;  // time passing before the call
    int64_t waitMicros;       // how long the call must sleep; 0 for not at all
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"first at once, then one token per 350 ms", {{0ms, 0}, {0ms, 350000}, {0ms, 350000}}},
      {"a second or more after the last grant goes at once", {{0ms, 0}, {1s, 0}, {5s, 0}}},
      {"time in transit counts towards the spacing", {{0ms, 0}, {200ms, 150000}}},
      {"a full bucket holds one token only", {{0ms, 0}, {10s, 0}, {0ms, 350000}}},
      // Two calls at once leave a debt; a call 500 ms after the first waits until 700 ms.
      {"debt is repaid first", {{0ms, 0}, {0ms, 350000}, {150ms, 200000}}},
  };
  for (const Case& c : cases) {
    FakeTime t;
    Limiter l = t.limiter();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      t.now += c.steps[i].advance;
      t.sleeps.clear();
      ASSERT_TRUE(l.wait(Context::background()).ok()) << c.name << " step " << i;
      if (c.steps[i].waitMicros == 0) {
        EXPECT_TRUE(t.sleeps.empty()) << c.name << " step " << i;
      } else {
        ASSERT_EQ(t.sleeps.size(), 1u) << c.name << " step " << i;
        EXPECT_GE(t.sleeps[0], std::chrono::microseconds(c.steps[i].waitMicros) - 1us);
        EXPECT_EQ(micros(t.sleeps[0]), c.steps[i].waitMicros) << c.name << " step " << i;
      }
    }
  }
}

TEST(Limiter, NeverWaitsLessThanAWholeToken) {
  FakeTime t;
  Limiter l = t.limiter();
  ASSERT_TRUE(l.wait(Context::background()).ok());
  ASSERT_TRUE(l.wait(Context::background()).ok());
  ASSERT_EQ(t.sleeps.size(), 1u);
  EXPECT_GE(t.sleeps[0], 350ms);
}

TEST(Limiter, EndedContextFailsAtOnceAndTakesNothing) {
  FakeTime t;
  Limiter l = t.limiter();
  Context ctx = Context::cancellable();
  ctx.cancel();
  auto r = l.wait(ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "context canceled");
  // The token is still there.
  ASSERT_TRUE(l.wait(Context::background()).ok());
  EXPECT_TRUE(t.sleeps.empty());
}

TEST(Limiter, DeadlineBeforeTheEndOfTheWaitFailsAtOnce) {
  FakeTime t;
  Limiter l = t.limiter();
  ASSERT_TRUE(l.wait(Context::background()).ok());

  auto r = l.wait(Context::background().withDeadline(t.now + 300ms));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "context deadline exceeded");
  EXPECT_TRUE(t.sleeps.empty());

  // Nothing was taken: the next caller waits one token, not two.
  ASSERT_TRUE(l.wait(Context::background().withDeadline(t.now + 1s)).ok());
  ASSERT_EQ(t.sleeps.size(), 1u);
  EXPECT_EQ(micros(t.sleeps[0]), 350000);
}

TEST(Limiter, ContextEndingDuringTheWaitEndsIt) {
  FakeTime t;
  Limiter l = t.limiter();
  ASSERT_TRUE(l.wait(Context::background()).ok());
  Context ctx = Context::cancellable();
  t.duringSleep = [&] { ctx.cancel(); };
  auto r = l.wait(ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "context canceled");
}

TEST(Limiter, RealSleepWakesWhenTheContextIsCancelled) {
  Limiter l;
  ASSERT_TRUE(l.wait(Context::background()).ok());
  Context ctx = Context::cancellable();
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(20ms);
    ctx.cancel();
  });
  auto r = l.wait(ctx);
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "context canceled");
}

}  // namespace
}  // namespace korvath::api
