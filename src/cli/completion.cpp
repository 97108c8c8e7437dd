#include "cli/completion.h"

#include <string>
#include <vector>

namespace korvath::cli {

namespace {

struct Shell {
  std::string_view name;
  // The help text after its first line; "%s" stands for the program's name.
  std::string_view instructions;
};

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
     "A new shell picks it up.\n"},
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
     "A new shell picks it up.\n"},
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
     "A new shell picks it up.\n"},
    {"powershell",
     "Generate the autocompletion script for powershell.\n"
     "\n"
     "To load completions into the current shell:\n"
     "\n"
     "  %s completion powershell | Out-String | Invoke-Expression\n"
     "\n"
     "To load them into every new shell, add the output of the command above to\n"
     "your PowerShell profile.\n"},
};

std::string withProgram(std::string_view format, std::string_view program) {
  std::string out;
  for (size_t at = 0;;) {
    size_t next = format.find("%s", at);
    out.append(format.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    out.append(program);
    at = next + 2;
  }
}

korvath::Result<void> scriptsNotAvailable(Command&, const std::vector<std::string>&) {
  return korvath::Error("completion scripts are not available yet");
}

korvath::Result<void> requestsNotAvailable(Command&, const std::vector<std::string>&) {
  return korvath::Error("completion requests are not available yet");
}

}  // namespace

std::unique_ptr<Command> newCompletionCommand(const Command& root) {
  const std::string program(root.name());
  auto completion = std::make_unique<Command>(CommandDef{
      .use = "completion",
      .short_ = "Generate the autocompletion script for the specified shell",
      .long_ = "Generate the autocompletion script for " + program +
               " for the specified shell.\n"
               "See each sub-command's help for details on how to use the generated script.\n",
  });
  for (const Shell& shell : kShells) {
    completion->add(CommandDef{
        .use = std::string(shell.name),
        .short_ = "Generate the autocompletion script for " + std::string(shell.name),
        .long_ = withProgram(shell.instructions, program),
        .args = noArgs(),
        .action = scriptsNotAvailable,
        .flags = {Flag::boolean("no-descriptions", false, "disable completion descriptions")},
        .noFlagsInUseLine = shell.name == "bash",
    });
  }
  return completion;
}

std::unique_ptr<Command> newCompleteCommand() {
  return std::make_unique<Command>(CommandDef{
      .use = std::string(kCompleteCommand) + " [command-line]",
      .short_ = "Request shell completion choices for the specified command-line",
      .args = minimumArgs(1),
      .action = requestsNotAvailable,
      .aliases = {std::string(kCompleteNoDescCommand)},
      .hidden = true,
      .rawArgs = true,
  });
}

}  // namespace korvath::cli
