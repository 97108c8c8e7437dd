// Choosing the command that a command line names.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace korvath::cli {

struct Found {
  Command* command = nullptr;
  // The arguments without the command words that chose the command, in their order.
  std::vector<std::string> args;
};

// Walks from `root` down the tree. Command words are told apart from flags and their values from
// the left, before any flag is parsed, by the flags of the command reached so far: "--" ends the
// command words; "--name" without "=" and "-c" take the next argument with them unless they name
// a boolean flag (-h/--help does not count yet, so it takes the next argument too); any other
// argument that begins with "-" stands alone. Each command word must name a subcommand (exactly,
// or by an alias) of the command reached so far, which keeps the word as its calledAs(); the walk
// stops at the first that does not.
//
// Fails with "unknown command ..." and suggestions when the walk ends at the root with a command
// word left over; below the root such a word stays as an argument.
korvath::Expected<Found> find(Command& root, const std::vector<std::string>& args);

}  // namespace korvath::cli
