// The reader of ".env" files: NAME=value lines with comments, an optional "export" in front,
// single- and double-quoted values and $NAME references to names defined earlier in the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace korvath::text {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Parses a whole dotenv file. Each name appears once, in the order of its first definition,
// with the value of its last one. A statement that starts with its separator, or a lone word at
// the very end of the file, yields a pair with an empty name: the caller decides what to do
// with it. The first syntax error ends the parse. Error messages start with "line N: " and may
// name a variable or quote the one character that is wrong, never other text of the file: a
// line that looks like a broken name may well be a value, such as a password on its own line.
korvath::Expected<EnvPairs> parseDotenv(std::string_view contents);

// The most bytes that references may add to the values of one file, all together. Without a
// bound, a few lines that each double the previous value would exhaust memory.
inline constexpr size_t kMaxDotenvExpansion = size_t{64} << 20;

}  // namespace korvath::text
