/*
 * Repeats a failed attempt while its error looks passing and both the number of tries and the time
 * allow. After each failure the loop in run asks transient whether to go on and backoff how long
 * to wait; backoff takes the answer's Retry-After when parseRetryAfter can read it, and computes a
 * jittered delay otherwise. The time limit is checked with that wait added, before anything is
 * reported or slept. The try count and start time are locals of run, so calls share only the
 * limits and the injected functions.
 */
#include "api/retry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>

#include "api/errors.h"
#include "api/limiter.h"
#include "api/transport.h"

namespace korvath::api {
namespace {

using namespace std::chrono_literals;

// Each thread seeds its own generator on its first call, so threads that retry at once need no
// lock.
double randomUnit() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

// "1.5s": the waits a person reads.
std::string seconds(RetryPolicy::Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  std::array<char, 32> buf{};
  std::snprintf(buf.data(), buf.size(), "%.1fs", static_cast<double>(ms) / 1000.0);
  return buf.data();
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT", the form that HTTP dates are sent in.
std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view s) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "Www, DD Mmm YYYY HH:MM:SS GMT"
  if (s.size() != 29 || s[3] != ',' || s[4] != ' ' || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':' || s.substr(25) != " GMT") {
    return std::nullopt;
  }
  // At most four digits are read, so the int cannot overflow; one character that is no digit voids
  // the date.
  auto number = [&s](size_t at, size_t len) -> std::optional<int> {
    const std::string_view digits = s.substr(at, len);
    if (!allDigits(digits)) return std::nullopt;
    int v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v;
  };
  const auto month = std::find(kMonths.begin(), kMonths.end(), s.substr(8, 3));
  const auto day = number(5, 2);
  const auto year = number(12, 4);
  const auto hour = number(17, 2);
  const auto minute = number(20, 2);
  const auto second = number(23, 2);
  if (month == kMonths.end() || !day || !year || !hour || !minute || !second) return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = static_cast<int>(month - kMonths.begin());
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm takes the fields as UTC, as the GMT suffix requires; mktime would shift the date by the
  // local zone's offset.
  const time_t t = timegm(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
  if (allDigits(value)) {
    // Anything longer than a day is a day: the caller caps it far below that anyway.
    if (value.size() > 5) return std::chrono::seconds(86400);
    // Five digits at most get here, so n stays within 99999; 90000 comes back as 86400.
    int64_t n = 0;
    for (char c : value) n = n * 10 + (c - '0');
    return std::chrono::seconds(std::min<int64_t>(n, 86400));
  }
  const auto date = parseHTTPDate(value);
  if (!date) return std::nullopt;
  if (*date <= now) return std::chrono::seconds(0);
  // Rounded up, so that the wait does not end before the date: 2.3 s left gives 3 s.
  return std::chrono::ceil<std::chrono::seconds>(*date - now);
}

RetryPolicy::RetryPolicy() : RetryPolicy(Limits{}) {}

RetryPolicy::RetryPolicy(Limits limits)
    : RetryPolicy(limits, &Clock::now, &std::chrono::system_clock::now, &sleepUnlessEnded,
                  &randomUnit) {}

RetryPolicy::RetryPolicy(Limits limits, Now now, WallNow wallNow, Sleep sleep, Random random)
    : limits_(limits),
      now_(std::move(now)),
      wallNow_(std::move(wallNow)),
      sleep_(std::move(sleep)),
      random_(std::move(random)) {}

bool RetryPolicy::transient(const korvath::Error& e) {
  // A rejected task settles it first, whatever other details the error carries. After that an HTTP
  // status decides alone.
  if (e.detail<APIError>() != nullptr) return false;
  if (const auto* http = e.detail<HTTPStatusFailure>()) {
    return http->status == 429 || http->status == 502 || http->status == 503 || http->status == 504;
  }
  return e.detail<TransientFailure>() != nullptr;
}

RetryPolicy::Clock::duration RetryPolicy::backoff(int n, const korvath::Error& e) const {
  if (const auto* http = e.detail<HTTPStatusFailure>(); http && !http->retryAfter.empty()) {
    // An HTTP date is calendar time, so it is measured against the wall clock. An unreadable value
    // falls through to the doubling.
    if (auto after = parseRetryAfter(http->retryAfter, wallNow_())) {
      return std::min<Clock::duration>(*after, limits_.longest);
    }
  }
  // Doubling from `first`, then a random half of it taken off, so that clients that failed
  // together do not come back together.
  const double full = std::chrono::duration<double>(limits_.first).count() *
                      std::ldexp(1.0, std::clamp(n, 1, 30) - 1);
  // Capped before the jitter, so that waits at the limit still spread out. With the default
  // limits, n = 3 gives 2 s and a wait of 1 to 2 s; n = 7 gives 32 s, cut to 30 s, and a wait of
  // 15 to 30 s.
  const double capped = std::min(full, std::chrono::duration<double>(limits_.longest).count());
  const double jittered = capped * (0.5 + 0.5 * std::clamp(random_(), 0.0, 1.0));
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(jittered));
}

korvath::Expected<Response> RetryPolicy::run(
    const Context& ctx, const std::function<korvath::Expected<Response>()>& attempt,
    const Reporter& report) const {
  // Taken before the first try, so the time spent in the attempts counts towards the total too.
  const Clock::time_point start = now_();
  for (int n = 1;; ++n) {
    auto response = attempt();
    if (response) return response;
    const korvath::Error& e = response.error();
    // n counts tries made, so 3 retries allow 4 calls of attempt.
    const bool again = n <= limits_.retries && transient(e);
    const Clock::duration wait = again ? backoff(n, e) : Clock::duration::zero();
    // A wait that ends exactly on the total is still allowed: 30 s in, another 30 s fits into 60
    // s.
    if (!again || now_() + wait - start > limits_.total) {
      if (n == 1) return response;
      // This empties the error that e refers to, so e must not be read afterwards.
      return korvath::Error::wrap("after " + std::to_string(n) + " tries",
                                  std::move(response).error());
    }
    if (report) {
      report(NoticeKind::Progress, "retry " + std::to_string(n) + " of " +
                                       std::to_string(limits_.retries) + " in " + seconds(wait) +
                                       ": " + e.text());
    }
    if (wait > Clock::duration::zero()) {
      if (auto why = sleep_(ctx, wait)) {
        return korvath::Error::wrap("after " + std::to_string(n) + " tries",
                                    std::move(response).error());
      }
    }
  }
}

}  // namespace korvath::api
