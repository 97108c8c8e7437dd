// Choosing the command that a command line names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace korvath::cli {

struct Found {
  Command* command = nullptr;
  // The arguments without the command words that chose the command, in their order.
  std::vector<std::string> args;
  // The command word at which the walk stopped below the root, when it names no subcommand of
  // a command that has subcommands and no action of its own: a mistyped command rather than an
  // argument. Empty otherwise. It stays in `args` too.
  std::optional<std::string> unknown;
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
// word left over; below the root such a word stays as an argument, and Found::unknown names it
// where the command cannot take it (see unknownCommand()).
korvath::Expected<Found> find(Command& root, const std::vector<std::string>& args);

// "unknown command %q for %q" with the word and the path of `parent`, then the suggestions
// among the subcommands of `parent`.
korvath::Error unknownCommand(const Command& parent, std::string_view word);

}  // namespace korvath::cli
