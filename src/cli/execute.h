// Running a command tree once over a command line.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace korvath::cli {

// The command that `args` choose (find()) with its flags parsed (parseFlags()), unless it takes
// its arguments unparsed, and the positional arguments that are left. Shared by a run and by a
// completion request, so both read a command line the same way.
struct Chosen {
  Command* command = nullptr;
  std::vector<std::string> positional;
};
korvath::Expected<Chosen> choose(Command& root, const std::vector<std::string>& args);

// Runs the tree of `root` once over `args` (the command line without the program's name):
//  1. adds the generated commands to the root: "help", then "__complete" (kept only if the
//     arguments choose it), then "completion";
//  2. chooses the command (find());
//  3. parses its flags (parseFlags()), unless it takes its arguments unparsed;
//  4. with --help, or for a command without an action, writes its help page to the output; with
//     --version, for a command that has a version, writes its name and version;
//  5. checks the argument rule and calls the action.
// Returns the first error. Nothing is printed on an error: that is the caller's business.
// A tree runs once: its flags keep the values of the run.
korvath::Expected<void> execute(Command& root, const std::vector<std::string>& args);

}  // namespace korvath::cli
