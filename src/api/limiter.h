// The token bucket that spaces the requests of a run: one token per 350 ms, room for one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/shared_pace.h"
#include "base/context.h"
#include "base/result.h"

namespace korvath::api {

// Sleeps for `d` unless the context ends first; then returns why it ended.
std::optional<std::string> sleepUnlessEnded(const Context& ctx,
                                            std::chrono::steady_clock::duration d);

class Limiter {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // Sleeps for the duration unless the context ends first; then returns why it ended.
  using Sleep = std::function<std::optional<std::string>(const Context&, Clock::duration)>;

  static constexpr double kRate = 2.857142857142857;  // tokens per second
  static constexpr double kBurst = 1;                 // most tokens the bucket holds

  // The real clock and a sleep that wakes early when the context ends.
  Limiter();
  // The real clock and sleep, with the grants kept in `pace` (when not null) so that every run
  // of the account keeps the pace together; should the file fail, the bucket takes over.
  explicit Limiter(std::shared_ptr<SharedPace> pace);
  // An injected clock and sleep, for tests.
  Limiter(Now now, Sleep sleep, std::shared_ptr<SharedPace> pace = nullptr);

  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;

  // Takes one token, waiting for it when the bucket is in debt. Fails at once, taking nothing,
  // when the context has ended or its deadline falls before the wait would end; fails when the
  // context ends during the wait (the token then stays spent). The error is the context's reason.
  korvath::Expected<void> wait(const Context& ctx);

 private:
  // The wait before the token of a request at `t`, or an error when `deadline` comes first; takes
  // the token. Called with mu_ held.
  korvath::Expected<Clock::duration> take(Clock::time_point t,
                                          const std::optional<Clock::time_point>& deadline);

  Now now_;
  Sleep sleep_;
  std::shared_ptr<SharedPace> pace_;
  std::mutex mu_;
  double tokens_ = kBurst;  // may go negative: a debt the next requests repay first
  std::optional<Clock::time_point> last_;
};

}  // namespace korvath::api
