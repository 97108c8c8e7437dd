#include "api/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

namespace korvath::api {
namespace {

using namespace std::chrono_literals;

}  // namespace

// The context has no wake-up signal of its own, so a wait looks at it every few milliseconds.
std::optional<std::string> sleepUnlessEnded(const Context& ctx, Limiter::Clock::duration d) {
  const auto end = Limiter::Clock::now() + d;
  for (;;) {
    if (auto why = ctx.err()) return why;
    const auto now = Limiter::Clock::now();
    if (now >= end) return std::nullopt;
    std::this_thread::sleep_for(std::min<Limiter::Clock::duration>(end - now, 10ms));
  }
}

Limiter::Limiter() : Limiter(&Clock::now, &sleepUnlessEnded) {}

Limiter::Limiter(std::shared_ptr<SharedPace> pace)
    : Limiter(&Clock::now, &sleepUnlessEnded, std::move(pace)) {}

Limiter::Limiter(Now now, Sleep sleep, std::shared_ptr<SharedPace> pace)
    : now_(std::move(now)), sleep_(std::move(sleep)), pace_(std::move(pace)) {}

korvath::Expected<Limiter::Clock::duration> Limiter::take(
    Clock::time_point t, const std::optional<Clock::time_point>& deadline) {
  if (pace_) {
    // The shared file holds this run's grants as well as the others': it alone decides.
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kRate));
    if (auto grant = pace_->reserve(t, interval, deadline.value_or(Clock::time_point::max()))) {
      if (deadline && *deadline < *grant) return korvath::Error("context deadline exceeded");
      tokens_ = 0;
      last_ = *grant;
      return *grant - t;
    }
    pace_.reset();  // a file that failed once is not trusted again
  }
  double tokens = tokens_;
  if (last_ && t > *last_) {
    tokens += std::chrono::duration<double>(t - *last_).count() * kRate;
  }
  tokens = std::min(tokens, kBurst) - 1;
  Clock::duration delay{};
  if (tokens < 0) {
    // Until the bucket is back at zero; rounded up so a wait is never short.
    const double ns = std::ceil(-tokens / kRate * 1e9);
    delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<int64_t>(ns)));
  }
  if (deadline && *deadline < t + delay) return korvath::Error("context deadline exceeded");
  tokens_ = tokens;
  last_ = t;
  return delay;
}

korvath::Expected<void> Limiter::wait(const Context& ctx) {
  if (auto why = ctx.err()) return korvath::Error(std::move(*why));

  Clock::duration delay{};
  {
    std::lock_guard lock(mu_);
    KORVATH_TRY(delay, take(now_(), ctx.deadline()));
  }

  if (delay > Clock::duration::zero()) {
    if (auto why = sleep_(ctx, delay)) return korvath::Error(std::move(*why));
  }
  return {};
}

}  // namespace korvath::api
