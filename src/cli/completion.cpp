/*
 * Builds the commands that print a shell's completion script and the hidden command that those
 * scripts call back. A table holds each shell's name, help template and script generator, and one
 * subcommand is made from each row. A script request runs that row's generator with the root's
 * name and writes the result. A completion request goes the other way: its raw words are split
 * into the words before the cursor and the word under it, handed to complete(), and the result is
 * written as text. In both cases a failed write to the output becomes the result of the action.
 */
#include "cli/completion.h"

#include <string>
#include <vector>

#include "cli/complete.h"
#include "cli/scripts.h"

namespace korvath::cli {

namespace {

struct Shell {
  std::string_view name;
  // The help text; "%s" stands for the program's name.
  std::string_view instructions;
  // With `descriptions` false the generator is asked for a script without descriptions, which is
  // what --no-descriptions selects.
  std::string (*script)(std::string_view program, bool descriptions);
};

// Actions keep references to these rows, so the table needs static storage. The row order is also
// the order in which the subcommands are added.
constexpr Shell kShells[] = {
    {"bash",
     "Generate the autocompletion script for the bash shell.\n"
     "\n"
     "The script relies on the bash-completion package; install it with the system's\n"
     "package manager if the shell does not have it yet.\n"
     "\n"
     "To load completions into the current shell:\n"
     "\n"
     "  source <(%s completion bash)\n"
     "\n"
     "To load them into every new shell, write the script once into your own\n"
     "completion directory:\n"
     "\n"
     "  mkdir -p ~/.local/share/bash-completion/completions\n"
     "  %s completion bash > ~/.local/share/bash-completion/completions/%s\n"
     "\n"
     "A new shell picks it up.\n",
     bashScript},
    {"zsh",
     "Generate the autocompletion script for the zsh shell.\n"
     "\n"
     "Completion has to be switched on in zsh first. If it is not, add this line to\n"
     "~/.zshrc:\n"
     "\n"
     "  autoload -U compinit; compinit\n"
     "\n"
     "To load completions into the current shell:\n"
     "\n"
     "  source <(%s completion zsh)\n"
     "\n"
     "To load them into every new shell, write the script once as _%s into a\n"
     "directory on your $fpath:\n"
     "\n"
     "  %s completion zsh > \"${fpath[1]}/_%s\"\n"
     "\n"
     "A new shell picks it up.\n",
     zshScript},
    {"fish",
     "Generate the autocompletion script for the fish shell.\n"
     "\n"
     "To load completions into the current shell:\n"
     "\n"
     "  %s completion fish | source\n"
     "\n"
     "To load them into every new shell, write the script once into fish's\n"
     "completion directory:\n"
     "\n"
     "  %s completion fish > ~/.config/fish/completions/%s.fish\n"
     "\n"
     "A new shell picks it up.\n",
     fishScript},
    {"powershell",
     "Generate the autocompletion script for powershell.\n"
     "\n"
     "To load completions into the current shell:\n"
     "\n"
     "  %s completion powershell | Out-String | Invoke-Expression\n"
     "\n"
     "To load them into every new shell, add the output of the command above to\n"
     "your PowerShell profile.\n",
     powershellScript},
};

// Replaces each "%s" in `format` with `program`: "  %s completion fish | source" for "prog"
// becomes "  prog completion fish | source".
std::string withProgram(std::string_view format, std::string_view program) {
  std::string out;
  for (size_t at = 0;;) {
    size_t next = format.find("%s", at);
    // Without a further "%s", `next` is npos and the count is huge; substr cuts it at the end, so
    // the rest of the text is copied before the return below.
    out.append(format.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    out.append(program);
    // Skips the two characters of "%s". The search goes on in `format`, not in `out`, so a "%s"
    // inside the program's name is not replaced again.
    at = next + 2;
  }
}

// Writes the shell's script for the program at the root of the tree.
Action writeScript(const Shell& shell) {
  // The reference outlives this call only because `shell` is a row of the static table; a
  // temporary Shell would dangle.
  return [&shell](Command& self, const std::vector<std::string>&) {
    const bool descriptions = !self.boolFlag("no-descriptions");
    return self.out().write(shell.script(self.root().name(), descriptions));
  };
}

// Answers a completion request: its last argument is the word under the cursor, the others are
// the words before it. The answer goes to the output, and a line that names the directive to
// the error stream, where the scripts drop it; it helps whoever runs the request by hand.
korvath::Expected<void> answerRequest(Command& self, const std::vector<std::string>& args) {
  // Before the words are walked, which may choose this command again.
  const bool descriptions = self.calledAs() != kCompleteNoDescCommand;
  // Needs at least one argument, which minimumArgs(1) ensures before execute() runs the action.
  // For "records", "" the words before are {"records"} and the word is "".
  const std::vector<std::string> before(args.begin(), args.end() - 1);
  const Completions c = complete(self.root(), before, args.back());
  if (!c.reason.empty()) (void)self.err().write(c.reason + "\n");
  // The result is held so that the directive line is still written when the output fails; failures
  // of the error stream are ignored.
  auto written = self.out().write(answerText(c, descriptions));
  (void)self.err().write("Completion ended with directive: " + directiveNames(c.directive) + "\n");
  return written;
}

}  // namespace

// Only the name of `root` is read here, and the caller has to add the returned command to the
// tree.
std::unique_ptr<Command> newCompletionCommand(const Command& root) {
  const std::string program(root.name());
  auto completion = std::make_unique<Command>(CommandDef{
      .use = "completion",
      .short_ = "Generate the autocompletion script for the specified shell",
      .long_ = "Generate the autocompletion script for " + program +
               " for the specified shell.\n"
               "See each sub-command's help for details on how to use the generated script.\n",
      .completeNoFiles = true,
  });
  for (const Shell& shell : kShells) {
    completion->add(CommandDef{
        .use = std::string(shell.name),
        .short_ = "Generate the autocompletion script for " + std::string(shell.name),
        .long_ = withProgram(shell.instructions, program),
        .args = noArgs(),
        .action = writeScript(shell),
        .flags = {Flag::boolean("no-descriptions", false, "disable completion descriptions")},
        .noFlagsInUseLine = shell.name == "bash",
        .completeNoFiles = true,
    });
  }
  return completion;
}

// Raw arguments let a word such as "-h" reach the action as a word to complete instead of being
// parsed as this command's own flag.
std::unique_ptr<Command> newCompleteCommand() {
  return std::make_unique<Command>(CommandDef{
      .use = std::string(kCompleteCommand) + " [command-line]",
      .short_ = "Request shell completion choices for the specified command-line",
      .args = minimumArgs(1),
      .action = answerRequest,
      .aliases = {std::string(kCompleteNoDescCommand)},
      .hidden = true,
      .rawArgs = true,
  });
}

}  // namespace korvath::cli
