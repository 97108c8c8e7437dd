// A command of a command tree, declared as data: its texts, argument rule, action and flags.
// The tree owns its subcommands; every command knows its parent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/flag.h"
#include "cli/output.h"

namespace korvath::cli {

class Command;

// The detail of an error that the run has already written to its error stream: whoever runs the
// tree ends with a failure status and writes nothing more.
struct Reported : korvath::ErrorDetail {};

// Does the command's work with the positional arguments (flags and command words removed).
using Action = std::function<korvath::Expected<void>(Command&, const std::vector<std::string>&)>;

// The values that shell completion offers for a positional argument of `cmd`, whose flags are
// parsed: `before` are the positional arguments before the one under the cursor, `word` is what
// it holds so far. No answer (an empty optional) leaves the argument to the shell's file names,
// or to nothing where the command's arguments are never file names; an empty list offers none.
using ArgCompleter = std::function<std::optional<std::vector<std::string>>(
    Command& cmd, const std::vector<std::string>& before, std::string_view word)>;

// How many positional arguments a command accepts.
struct ArgRule {
  enum class Kind { Any, None, Exactly, AtLeast };
  Kind kind = Kind::Any;
  int count = 0;
};
inline constexpr ArgRule anyArgs() { return {}; }
inline constexpr ArgRule noArgs() { return {ArgRule::Kind::None, 0}; }
inline constexpr ArgRule exactArgs(int n) { return {ArgRule::Kind::Exactly, n}; }
inline constexpr ArgRule minimumArgs(int n) { return {ArgRule::Kind::AtLeast, n}; }

// Every field has an initializer, so a declaration names only the fields it needs.
struct CommandDef {
  // The name, optionally followed by a space and a hint of the arguments: "list <zone>".
  std::string use{};
  // One line, for the parent's list of commands and for shell completion.
  std::string short_{};
  // The body of the help page; the short text stands in when it is empty.
  std::string long_{};
  // Shown as stored under "Examples:".
  std::string example{};
  ArgRule args{};
  // Without an action the command only shows its help page.
  Action action{};
  // Not empty: the command gets a local flag --version, which writes the command's name, a blank
  // and this text instead of running it.
  std::string version{};
  // Flags of this command alone.
  std::vector<Flag> flags{};
  // Flags of this command and all its descendants.
  std::vector<Flag> persistentFlags{};
  // Other names the command is chosen by.
  std::vector<std::string> aliases{};
  // Never listed, suggested or completed.
  bool hidden = false;
  // Every argument after the command words goes to the action as it is: no flag is parsed, not
  // even --help.
  bool rawArgs = false;
  // The use line never gets " [flags]".
  bool noFlagsInUseLine = false;
  // The command's arguments are never file names: a completion request that finds no candidate
  // for it tells the shell to offer none either.
  bool completeNoFiles = false;
  // Offers the values of the positional arguments to shell completion; may be empty.
  ArgCompleter completeArgs{};
};

class Command {
 public:
  explicit Command(CommandDef def);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a subcommand after the existing ones and returns it.
  Command& add(CommandDef def);
  Command& add(std::unique_ptr<Command> sub);
  // Takes a subcommand out of the tree and hands it back.
  std::unique_ptr<Command> remove(const Command& sub);

  const CommandDef& def() const { return def_; }
  void setAction(Action action) { def_.action = std::move(action); }
  void setArgCompleter(ArgCompleter complete) { def_.completeArgs = std::move(complete); }
  // The use text up to its first space.
  std::string_view name() const;
  // The names from the root down to this command, separated by single spaces.
  std::string path() const;
  // The name or one of the aliases, compared exactly.
  bool isNamed(std::string_view word) const;
  // The word by which the walk chose this command: its name or one of its aliases. The name
  // until the walk has chosen it.
  std::string_view calledAs() const;
  void setCalledAs(std::string_view word) { calledAs_ = word; }

  Command* parent() const { return parent_; }
  Command& root();
  const Command& root() const;
  // In order of addition.
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  // The subcommand chosen by `word`, or nullptr.
  Command* subcommand(std::string_view word) const;

  // The generated help command (see newHelpCommand()).
  bool isHelpCommand() const { return isHelp_; }
  // Not hidden, not the help command, and with an action or a visible subcommand.
  bool isVisible() const;
  bool hasVisibleSubcommands() const;

  // -h/--help, which every command has.
  Flag& helpFlag() { return help_; }
  const Flag& helpFlag() const { return help_; }
  // The local flags, the persistent flags of this command and -h/--help.
  std::vector<const Flag*> ownFlags() const;
  // The persistent flags of the ancestors, the nearest first.
  std::vector<const Flag*> inheritedFlags() const;
  // A flag this command accepts (its own, then its ancestors' persistent ones), by name or by
  // one-letter form; nullptr if there is none.
  Flag* flag(std::string_view name);
  const Flag* flag(std::string_view name) const;
  Flag* flagByShorthand(char32_t c);

  // The value of a flag this command accepts, by name. Asking for a flag that the command does
  // not define, or as the wrong kind, is a programming error (asserted; the zero value otherwise).
  const std::string& textFlag(std::string_view name) const;
  const std::vector<std::string>& listFlag(std::string_view name) const;
  int64_t intFlag(std::string_view name) const;
  bool boolFlag(std::string_view name) const;

  // Where the run writes and the context it runs in; set on the root, shared by the whole tree.
  // By default the process's standard output and standard error, and a background context.
  void setOutputs(Output& out, Output& err);
  void setContext(Context context);
  Output& out() const;
  Output& err() const;
  const Context& context() const;

 private:
  friend std::unique_ptr<Command> newHelpCommand(const Command& root);
  // The first flag this command accepts that `match` picks: its own, then its ancestors'.
  const Flag* findFlag(const std::function<bool(const Flag&)>& match) const;
  const Flag* typedFlag(std::string_view name, FlagKind kind) const;

  CommandDef def_;
  Flag help_;
  bool isHelp_ = false;
  std::string calledAs_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  Output* out_ = nullptr;
  Output* err_ = nullptr;
  Context context_ = Context::background();
};

}  // namespace korvath::cli
