// When a read that failed on the way is asked again, and how long the client waits first. Only
// reads come here: a write is never sent again blind (see verify.h).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "api/notice.h"
#include "api/wire.h"
#include "base/context.h"
#include "base/result.h"

namespace korvath::api {

// Carried by the failure of an answer whose HTTP status is not a success.
struct HTTPStatusFailure : korvath::ErrorDetail {
  HTTPStatusFailure(long s, std::string after) : status(s), retryAfter(std::move(after)) {}
  long status;
  std::string retryAfter;  // the answer's Retry-After header, or empty
};

class RetryPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using WallNow = std::function<std::chrono::system_clock::time_point()>;
  // Sleeps unless the context ends first; then returns why it ended.
  using Sleep = std::function<std::optional<std::string>(const Context&, Clock::duration)>;
  // A number drawn evenly from [0, 1).
  using Random = std::function<double()>;

  struct Limits {
    int retries = 3;                                   // tries after the first; 0 turns retries off
    Clock::duration total = std::chrono::seconds(60);  // no retry starts later after the first try
    Clock::duration first = std::chrono::milliseconds(500);  // the first backoff; each one doubles
    Clock::duration longest = std::chrono::seconds(30);      // the longest wait, Retry-After too
  };

  // The default limits, the real clocks and sleep, and a random jitter.
  RetryPolicy();
  explicit RetryPolicy(Limits limits);
  // Injected clocks, sleep and randomness, for tests.
  RetryPolicy(Limits limits, Now now, WallNow wallNow, Sleep sleep, Random random);

  const Limits& limits() const { return limits_; }

  // Calls `attempt` until it succeeds, fails in a way that another try cannot mend, or the tries
  // or the time are spent. Tells `report` (when set) of each retry. A failure after more than one
  // try says how many there were: "after 4 tries: ...".
  korvath::Expected<Response> run(const Context& ctx,
                                  const std::function<korvath::Expected<Response>()>& attempt,
                                  const Reporter& report) const;

  // Whether another try may mend `e`: an HTTP 429, 502, 503 or 504, or a connection refused or
  // reset, or a time-out while connecting. A task the gateway rejected never is.
  static bool transient(const korvath::Error& e);

  // The wait after the `n`-th try (1 for the first) failed with `e`: its Retry-After when it
  // has one, else the doubling backoff with jitter; at most `longest` either way.
  Clock::duration backoff(int n, const korvath::Error& e) const;

 private:
  Limits limits_;
  Now now_;
  WallNow wallNow_;
  Sleep sleep_;
  Random random_;
};

// Reads a Retry-After value: a number of seconds or an HTTP date, as a wait from `now`; nothing
// for a value that is neither. A date in the past is no wait.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

}  // namespace korvath::api
