#include "cli/execute.h"

#include "cli/completion.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/walk.h"
#include "text/quote.h"

namespace korvath::cli {

namespace {

void addGeneratedCommands(Command& root, const std::vector<std::string>& args) {
  root.add(newHelpCommand(root));
  // The request command joins the tree only for the run that asks for it, so it never shows up
  // in listings, suggestions or completions.
  Command& complete = root.add(newCompleteCommand());
  auto found = find(root, args);
  if (!found || found->command != &complete) root.remove(complete);
  root.add(newCompletionCommand(root));
}

korvath::Expected<void> checkArgs(const Command& cmd, const std::vector<std::string>& args) {
  const ArgRule& rule = cmd.def().args;
  const std::string received = std::to_string(args.size());
  switch (rule.kind) {
    case ArgRule::Kind::Any:
      break;
    case ArgRule::Kind::None:
      if (!args.empty()) {
        return korvath::Error("unknown command " + text::quote(args[0]) + " for " +
                              text::quote(cmd.path()));
      }
      break;
    case ArgRule::Kind::Exactly:
      if (args.size() != static_cast<size_t>(rule.count)) {
        return korvath::Error("accepts " + std::to_string(rule.count) + " arg(s), received " +
                              received);
      }
      break;
    case ArgRule::Kind::AtLeast:
      if (args.size() < static_cast<size_t>(rule.count)) {
        return korvath::Error("requires at least " + std::to_string(rule.count) +
                              " arg(s), only received " + received);
      }
      break;
  }
  return {};
}

}  // namespace

korvath::Expected<Chosen> choose(Command& root, const std::vector<std::string>& args) {
  KORVATH_TRY(auto found, find(root, args));
  if (found.unknown) return unknownCommand(*found.command, *found.unknown);
  Chosen chosen{.command = found.command, .positional = {}};
  if (chosen.command->def().rawArgs) {
    chosen.positional = std::move(found.args);
    return chosen;
  }
  KORVATH_TRY(auto parsed, parseFlags(*chosen.command, found.args));
  chosen.positional = std::move(parsed);
  return chosen;
}

korvath::Expected<void> execute(Command& root, const std::vector<std::string>& args) {
  addGeneratedCommands(root, args);
  KORVATH_TRY(auto chosen, choose(root, args));
  Command& cmd = *chosen.command;
  const std::vector<std::string>& positional = chosen.positional;

  // A script that asks for a page learns whether it got it, as for the version.
  if (cmd.helpFlag().boolean()) return cmd.out().write(helpPage(cmd));
  // A script that asks for the version learns whether it got it.
  if (!cmd.def().version.empty() && cmd.boolFlag("version")) {
    return cmd.out().write(std::string(cmd.name()) + " " + cmd.def().version + "\n");
  }
  if (cmd.def().action == nullptr) return cmd.out().write(helpPage(cmd));
  if (auto r = checkArgs(cmd, positional); !r) return r;
  return cmd.def().action(cmd, positional);
}

}  // namespace korvath::cli
