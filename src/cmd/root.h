// The root of the tool's command line: its persistent flags and the settings they fill, the
// tree, and the entry point.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace korvath::cmd {

// The values of the persistent flags. The parser writes them before an action runs; actions
// only read them.
struct Settings {
  std::string output;    // --output: the output format, "table" unless given
  std::string endpoint;  // --endpoint: a gateway URL that overrides every other, or empty
  bool dryRun = false;   // --dry-run: show what would change, send nothing
};
Settings& settings();

// The tool's tree: the root with its persistent flags, `records` with its commands, and
// `zones`. Binds the persistent flags to settings() and resets those to their defaults.
std::unique_ptr<cli::Command> newRootCommand();

// An action's way to end the process with another status than 0 or 1 (a dry run's "something
// would change"), without an "error:" line: return exitStatus(n).
struct ExitStatus : korvath::ErrorDetail {
  explicit ExitStatus(int s) : status(s) {}
  int status;
};
korvath::Error exitStatus(int status);

// Runs the command tree over the process's arguments. On an error prints one "error:" line to
// standard error (unless the run has already said what went wrong, as `help` does for an unknown
// topic) and ends the process with status 1, or quietly with the status of an exitStatus();
// otherwise returns.
void Execute(int argc, char** argv);

}  // namespace korvath::cmd
