// A small tree shaped like a real tool's, shared by the engine's tests:
//   prog (persistent --output "table", --endpoint, --dry-run; no action)
//   ├── records (no action)
//   │   ├── set <zone>   exactly one; --name "@", --type, --value (list), --ttl (int)
//   │   └── list <zone>  exactly one; --type
//   └── zones            no positional argument
// Every action records the command it ran for and its arguments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"

namespace korvath::cli::testing {

struct TestTree {
  std::unique_ptr<Command> root;
  std::string output, endpoint;
  bool dryRun = false;
  // The command whose action ran, with its positional arguments.
  Command* ran = nullptr;
  std::vector<std::string> args;
  StringOutput out, err;
};

inline std::unique_ptr<TestTree> makeTestTree() {
  auto t = std::make_unique<TestTree>();
  Action record = [tree = t.get()](Command& cmd, const std::vector<std::string>& args) {
    tree->ran = &cmd;
    tree->args = args;
    return korvath::Expected<void>();
  };
  t->root = std::make_unique<Command>(CommandDef{
      .use = "prog",
      .short_ = "A test program",
      .persistentFlags = {Flag::text("output", "table", "output format", &t->output)
                              .withChoices({"table", "json"}),
                          Flag::text("endpoint", "", "gateway URL", &t->endpoint),
                          Flag::boolean("dry-run", false, "send nothing", &t->dryRun)},
  });
  Command& records = t->root->add(CommandDef{.use = "records", .short_ = "Records"});
  records.add(CommandDef{
      .use = "set <zone>",
      .short_ = "Set records",
      .args = exactArgs(1),
      .action = record,
      .flags = {Flag::text("name", "@", "record name"), Flag::text("type", "", "record type"),
                Flag::textList("value", {}, "record value"), Flag::integer("ttl", 0, "TTL")},
  });
  records.add(CommandDef{
      .use = "list <zone>",
      .short_ = "List records",
      .args = exactArgs(1),
      .action = record,
      .flags = {Flag::text("type", "", "record type")},
  });
  t->root->add(
      CommandDef{.use = "zones", .short_ = "List zones", .args = noArgs(), .action = record});
  t->root->setOutputs(t->out, t->err);
  return t;
}

// The arguments joined by blanks, for failure messages.
inline std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s.append(s.empty() ? "" : " ").append(a);
  return s;
}

// A command found by its path below the root ("records set"), or nullptr.
inline Command* lookup(Command& root, const std::vector<std::string>& path) {
  Command* c = &root;
  for (const std::string& word : path) {
    if (c == nullptr) break;
    c = c->subcommand(word);
  }
  return c;
}

}  // namespace korvath::cli::testing
