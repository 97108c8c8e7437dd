#include "api/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

namespace korvath::api {
namespace {

using namespace std::chrono_literals;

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

}  // namespace

Limiter::Limiter() : Limiter(&Clock::now, &sleepUnlessEnded) {}

Limiter::Limiter(Now now, Sleep sleep) : now_(std::move(now)), sleep_(std::move(sleep)) {}

korvath::Expected<void> Limiter::wait(const Context& ctx) {
  if (auto why = ctx.err()) return korvath::Error(std::move(*why));

  Clock::duration delay{};
  {
    std::lock_guard lock(mu_);
    const Clock::time_point t = now_();
    double tokens = tokens_;
    if (last_ && t > *last_) {
      tokens += std::chrono::duration<double>(t - *last_).count() * kRate;
    }
    tokens = std::min(tokens, kBurst) - 1;
    if (tokens < 0) {
      // Until the bucket is back at zero; rounded up so a wait is never short.
      const double ns = std::ceil(-tokens / kRate * 1e9);
      delay = std::chrono::duration_cast<Clock::duration>(
          std::chrono::nanoseconds(static_cast<int64_t>(ns)));
    }
    if (const auto& deadline = ctx.deadline(); deadline && *deadline < t + delay) {
      return korvath::Error("context deadline exceeded");
    }
    tokens_ = tokens;
    last_ = t;
  }

  if (delay > Clock::duration::zero()) {
    if (auto why = sleep_(ctx, delay)) return korvath::Error(std::move(*why));
  }
  return {};
}

}  // namespace korvath::api
