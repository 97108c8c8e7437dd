#include "cli/walk.h"

#include "cli/help.h"
#include "text/quote.h"

namespace korvath::cli {

namespace {

// Whether a flag argument of `cmd`, as the walk sees it, takes the next argument as its value.
bool takesNext(Command& cmd, const std::string& arg) {
  const Flag* f = nullptr;
  if (arg.size() > 2 && arg[1] == '-') {
    if (arg.find('=') != std::string::npos) return false;
    f = cmd.flag(std::string_view(arg).substr(2));
  } else if (arg.size() == 2 && arg[1] != '-') {
    f = cmd.flagByShorthand(static_cast<unsigned char>(arg[1]));
  } else {
    return false;  // "-" alone, or a group of one-letter flags
  }
  // Unknown flags are assumed to take a value; the help flag is not defined at this stage.
  return f == nullptr || f == &cmd.helpFlag() || f->takesValue();
}

}  // namespace

korvath::Error unknownCommand(const Command& parent, std::string_view word) {
  return korvath::Error("unknown command " + text::quote(word) + " for " +
                        text::quote(parent.path()) + suggestions(parent, word));
}

korvath::Expected<Found> find(Command& root, const std::vector<std::string>& args) {
  Command* cmd = &root;
  std::optional<std::string> unknown;
  std::vector<bool> matched(args.size(), false);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (!a.empty() && a[0] == '-') {
      if (takesNext(*cmd, a)) ++i;
      continue;
    }
    if (cmd->commands().empty()) break;
    Command* sub = cmd->subcommand(a);
    if (sub == nullptr) {
      if (cmd == &root) return unknownCommand(root, a);
      if (cmd->def().action == nullptr) unknown = a;
      break;
    }
    cmd = sub;
    cmd->setCalledAs(a);
    matched[i] = true;
  }
  Found found{cmd, {}, std::move(unknown)};
  found.args.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (!matched[i]) found.args.push_back(args[i]);
  }
  return found;
}

}  // namespace korvath::cli
