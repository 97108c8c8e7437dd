// The flag syntax of a command line.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace korvath::cli {

// Parses `args` from left to right against the flags `cmd` accepts (its own, its ancestors'
// persistent ones and -h/--help) and returns the positional arguments in their order.
//   --name=value, or --name value (the next argument, whatever it looks like);
//   --name alone for a boolean, which takes a value only after "=";
//   -abc: one-letter flags, each one defined; a one-letter flag that takes a value takes the
//     rest of the argument (after an optional "="), or else the next argument;
//   "--" makes every later argument positional; "-" alone is positional;
//   an argument that begins with "---" or "--=" is a syntax error.
// The first error ends parsing. A flag that needs a value and stands last fails with the
// detail NeedsValue, which names the flag.
struct NeedsValue : korvath::ErrorDetail {
  explicit NeedsValue(const Flag& f) : flag(&f) {}
  const Flag* flag;
};
korvath::Expected<std::vector<std::string>> parseFlags(Command& cmd,
                                                       const std::vector<std::string>& args);

}  // namespace korvath::cli
