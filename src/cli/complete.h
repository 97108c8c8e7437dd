// Answering a shell's completion request: the candidates for the word under the cursor, and the
// directive that tells the shell's script what to do with them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace korvath::cli {

// The bits of a directive. 0 leaves everything to the shell's own completion, which normally
// offers file names.
namespace directive {
inline constexpr unsigned kError = 1;           // offer nothing
inline constexpr unsigned kNoSpace = 2;         // add no blank after the completed word
inline constexpr unsigned kNoFiles = 4;         // no file names when there is no candidate
inline constexpr unsigned kFileExtensions = 8;  // only file names with the candidates' extensions
inline constexpr unsigned kDirectories = 16;    // only directories, within the one candidate
inline constexpr unsigned kKeepOrder = 32;      // keep the candidates' order, do not sort them
}  // namespace directive

struct Candidate {
  std::string value;
  std::string description;
};

struct Completions {
  std::vector<Candidate> candidates;
  unsigned directive = 0;
  // Why there is no candidate, when the words before the cursor are not a valid command line;
  // empty otherwise.
  std::string reason;
};

// The candidates for `word`, the word under the cursor, after the words `before` of a command
// line of the tree of `root` (the arguments after the program's name):
//  - when `before` ends with a flag that takes a value: for a flag whose value is a directory,
//    none with directive 16 (directories); else the flag's choices that begin with the word, in
//    their order, with directive 4; without choices none, and directive 0;
//  - when `before` chooses no command or holds a flag error: none, directive 0, and the reason;
//  - after -h or --help: none;
//  - for a word that begins with "-" and holds no "=": the forms of the chosen command's flags
//    that begin with it, the inherited flags first, then its own, each group by name; a flag
//    given before is left out unless it takes a list;
//  - after "help": the subcommands of the command that its words choose;
//  - for a command with subcommands and no positional argument or local flag yet: its visible
//    subcommands (and "help" at the root);
//  - for a positional argument of a command with an argument completer that answers: the values
//    it gives that begin with the word, in its order, with directive 4;
//  - otherwise none, and directive 0 unless the command's arguments are never file names.
// Candidates come by name within each group. The run parses flags into the tree, as a run of
// the command line would.
Completions complete(Command& root, const std::vector<std::string>& before, std::string_view word);

// The answer to the shell: one line per candidate ("value", or "value\tdescription" with
// `descriptions`), each cut at its first line feed and trimmed of white space at both ends, then
// ":" and the directive in decimal.
std::string answerText(const Completions& completions, bool descriptions);

// The names of the directive's bits, joined by ", " ("default" for 0), for the debug line.
std::string directiveNames(unsigned directive);

}  // namespace korvath::cli
