// The generated commands of shell completion: "completion" with one command per shell, which
// writes that shell's script, and the hidden "__complete", which the scripts run to ask for the
// candidates of the word under the cursor.
#pragma once

#include <memory>
#include <string_view>

#include "cli/command.h"

namespace korvath::cli {

// The name of the request command, and its alias for scripts that want no descriptions.
inline constexpr std::string_view kCompleteCommand = "__complete";
inline constexpr std::string_view kCompleteNoDescCommand = "__completeNoDesc";

// "completion" with its shells bash, zsh, fish and powershell, in that order, for the program
// named by `root`.
std::unique_ptr<Command> newCompletionCommand(const Command& root);

// "__complete" (alias "__completeNoDesc"): hidden, takes its arguments unparsed, at least one.
std::unique_ptr<Command> newCompleteCommand();

}  // namespace korvath::cli
