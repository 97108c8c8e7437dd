// Help pages, usage texts, flag listings, the generated help command and the suggestions for a
// mistyped command word. All of it is rendered from the command records and changes nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace korvath::cli {

// The long text (or the short text), then the usage text if the command has an action or
// subcommands.
std::string helpPage(const Command& cmd);

// The path of the parent, the use text, and " [flags]" where the command has flags and the use
// text does not name them already.
std::string useLine(const Command& cmd);

// "Usage:" with the use line and "<path> [command]", then Examples, Available Commands, Flags,
// Global Flags and the pointer to "<path> [command] --help", each where the command has one.
std::string usage(const Command& cmd);

// One line per flag in order of name: its left part ("  -c, --name" or "      --name", then the
// value name), the usage text starting three columns after the longest left part, and the
// default where it is not the zero value.
std::string flagListing(std::vector<const Flag*> flags);

// "\n\nDid you mean this?\n" and "\t<name>\n" for each visible subcommand of `parent`, in order
// of addition, whose name is within two edits of `typed` or begins with it, ignoring case; empty
// when none is.
std::string suggestions(const Command& parent, std::string_view typed);

// The command "help [command]": writes the help page of the command that its words choose from
// the root. For words that choose none it writes "Unknown help topic" and the root's usage to
// the error stream, and fails with an error that says it was reported (Reported).
std::unique_ptr<Command> newHelpCommand(const Command& root);

}  // namespace korvath::cli
