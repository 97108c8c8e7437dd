#include "text/duration.h"

#include <cstdint>
#include <optional>
#include <string>

#include "text/quote.h"

namespace korvath::text {
namespace {

constexpr int64_t kMostMilliseconds = int64_t{24} * 3600 * 1000;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Milliseconds in one of `unit`, or 0 for an unknown unit.
int64_t unitMilliseconds(std::string_view unit) {
  if (unit == "ms") return 1;
  if (unit == "s") return 1000;
  if (unit == "m") return int64_t{60} * 1000;
  if (unit == "h") return int64_t{3600} * 1000;
  return 0;
}

// The number at `i` (digits, and a point with more digits), moving `i` past it; nothing when
// there is none or it is too long to be meant.
std::optional<double> readNumber(std::string_view s, size_t& i) {
  const size_t start = i;
  while (i < s.size() && digit(s[i])) ++i;
  const size_t whole = i - start;
  size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t from = i;
    while (i < s.size() && digit(s[i])) ++i;
    fraction = i - from;
  }
  if (whole + fraction == 0 || whole > 9 || fraction > 9) return std::nullopt;
  return std::stod(std::string(s.substr(start, i - start)));
}

}  // namespace

korvath::Expected<std::chrono::milliseconds> parseDuration(std::string_view s) {
  const auto invalid = [s](const std::string& why) {
    return korvath::Error("invalid duration " + quote(s) + ": " + why);
  };
  if (s.empty()) return invalid("it is empty");
  double total = 0;  // milliseconds
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const std::optional<double> number = readNumber(s, i);
    if (!number) return invalid("a number must come before each unit");
    const size_t unitStart = i;
    while (i < s.size() && !digit(s[i]) && s[i] != '.') ++i;
    const std::string_view unit = s.substr(unitStart, i - unitStart);
    if (unit.empty()) {
      if (start != 0 || i != s.size()) return invalid("a unit must follow each number");
      total = *number * 1000;  // a bare number: seconds
      break;
    }
    const int64_t per = unitMilliseconds(unit);
    if (per == 0) return invalid("unknown unit " + quote(unit) + ", use ms, s, m or h");
    total += *number * static_cast<double>(per);
    if (total > static_cast<double>(kMostMilliseconds)) break;
  }
  if (total > static_cast<double>(kMostMilliseconds)) return invalid("it is over 24 hours");
  const auto ms = static_cast<int64_t>(total);
  if (ms <= 0) return invalid("it must be at least 1ms");
  return std::chrono::milliseconds(ms);
}

}  // namespace korvath::text
