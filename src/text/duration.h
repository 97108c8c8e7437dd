// Durations as people write them on a command line or in a settings file: "30s", "1500ms",
// "2m", "1m30s", "1.5s", or a bare number of seconds.
#pragma once

#include <chrono>
#include <string_view>

#include "base/result.h"

namespace korvath::text {

// Reads a duration: one or more numbers (digits, optionally a point and more digits), each
// followed by a unit (ms, s, m or h); a bare number alone means seconds. At most 24 hours. The
// error is the reason alone, naming the text.
korvath::Expected<std::chrono::milliseconds> parseDuration(std::string_view s);

}  // namespace korvath::text
