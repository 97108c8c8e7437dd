#pragma once

namespace korvath::cmd {

// Runs the command tree over the process's arguments. On an error prints one "error:" line to
// standard error and ends the process with status 1; otherwise returns.
void Execute(int argc, char** argv);

}  // namespace korvath::cmd
