/*
 * Drives whole command lines through execute() on a sample tree and checks the returned result,
 * the text on both streams and which command's action ran. The tables feed run(), which builds one
 * tree for one line, because flags keep their values after a run. pageOf() renders the expected
 * help page from a second tree that has also run. Tests that need their own action or context
 * build the tree themselves and change it before they call execute().
 */
#include "cli/execute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/test_tree.h"

namespace korvath::cli {
namespace {

using Args = std::vector<std::string>;

// The tree travels with the result because the checks read the streams, the variables and the
// command that ran from it afterwards.
struct Outcome {
  std::unique_ptr<testing::TestTree> tree;
  korvath::Expected<void> result;
};

Outcome run(const Args& args) {
  auto t = testing::makeTestTree();
  auto r = execute(*t->root, args);
  return {std::move(t), std::move(r)};
}

// The help page of the command at `path` in a fresh tree that has run once (so that it holds the
// generated commands too).
std::string pageOf(const Args& path) {
  // This run is made only for its effect on the tree, so its result is dropped.
  auto t = testing::makeTestTree();
  (void)execute(*t->root, {"--help"});
  // An empty path stands for the root, as in the case of a bare "help".
  return helpPage(*testing::lookup(*t->root, path));
}

// One flag stands before the command's name and one after the positional argument. Both are taken
// out with their values, so the action gets only example.com. The value json is checked in the
// tree's variable, www through the command that ran.
TEST(Execute, CallsTheActionWithThePositionalArguments) {
  auto o = run({"--output", "json", "records", "set", "example.com", "--name", "www"});
  ASSERT_TRUE(o.result.ok()) << o.result.error().text();
  ASSERT_NE(o.tree->ran, nullptr);
  EXPECT_EQ(o.tree->ran->path(), "prog records set");
  EXPECT_EQ(o.tree->args, Args{"example.com"});
  EXPECT_EQ(o.tree->ran->textFlag("name"), "www");
  EXPECT_EQ(o.tree->output, "json");
  EXPECT_TRUE(o.tree->out.text().empty());
}

// The place of the help flag matters: "--help zones" shows the root's page, "zones --help" that of
// zones. Help also wins over the argument count, as in "records list a b -h". A topic that leads
// only part of the way, such as "help records nosuch", shows the page of the last command reached.
TEST(Execute, ShowsTheHelpPageForHelpFlagsAndCommandsWithoutAction) {
  struct Case {
    Args args;
    Args page;  // path of the command whose page is shown
  };
  const Case cases[] = {
      {{}, {}},
      {{"--help", "zones"}, {}},
      {{"-h", "zones"}, {}},
      {{"zones", "--help"}, {"zones"}},
      {{"records"}, {"records"}},
      {{"records", "-h", "list"}, {"records"}},
      {{"records", "list", "a", "b", "-h"}, {"records", "list"}},
      {{"records", "list", "--help=true"}, {"records", "list"}},
      {{"zones", "extra", "-h"}, {"zones"}},
      {{"help", "records", "set"}, {"records", "set"}},
      {{"help", "records", "nosuch"}, {"records"}},
      {{"help", "zones", "extra"}, {"zones"}},
      {{"help", "--output", "json", "zones"}, {"zones"}},
      {{"help"}, {}},
      {{"help", "help"}, {"help"}},
  };
  for (const Case& c : cases) {
    auto o = run(c.args);
    ASSERT_TRUE(o.result.ok()) << testing::join(c.args) << ": " << o.result.error().text();
    // Showing help must not start a command's action, and asking for it is a success with an empty
    // error stream.
    EXPECT_EQ(o.tree->ran, nullptr) << testing::join(c.args);
    EXPECT_EQ(o.tree->out.text(), pageOf(c.page)) << testing::join(c.args);
    EXPECT_EQ(o.tree->err.text(), "") << testing::join(c.args);
  }
}

// The topic line and the root's usage both go to the error stream, and the output stays empty. The
// word nosuch is shown in backquotes, while `x`, which contains backquotes itself, is shown in
// double quotes.
TEST(Execute, HelpForAnUnknownTopicWritesUsageToTheErrorStreamAndFails) {
  auto o = run({"help", "nosuch", "`x`"});
  ASSERT_FALSE(o.result.ok());
  // Said once, on the error stream; the caller adds nothing.
  EXPECT_NE(o.result.error().detail<Reported>(), nullptr);
  EXPECT_EQ(o.tree->out.text(), "");
  EXPECT_EQ(o.tree->err.text(), "Unknown help topic [`nosuch` \"`x`\"]\n" + usage(*o.tree->root));
}

// Several of these lines break two rules at once, so the expected text shows which check comes
// first. In "records set z --dry-run false" the count is 2: a boolean flag takes a value only
// after "=", so false is left as a positional argument.
TEST(Execute, ErrorsInOrder) {
  struct Case {
    Args args;
    std::string error;
  };
  const Case cases[] = {
      {{"zones", "extra"}, R"(unknown command "extra" for "prog zones")"},
      {{"completion", "bash", "extra"}, R"(unknown command "extra" for "prog completion bash")"},
      {{"records", "list"}, "accepts 1 arg(s), received 0"},
      {{"records", "list", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"records", "set", "z", "--dry-run", "false"}, "accepts 1 arg(s), received 2"},
      {{"__complete"}, "requires at least 1 arg(s), only received 0"},
      // A flag error wins over -h and over the argument count ...
      {{"records", "list", "-h", "--bogus"}, "unknown flag: --bogus"},
      {{"records", "list", "--bogus"}, "unknown flag: --bogus"},
      {{"zones", "-o", "json"}, "unknown shorthand flag: 'o' in -o"},
      {{"zones", "--type", "A"}, "unknown flag: --type"},
      {{"---x"}, "bad flag syntax: ---x"},
      // ... and the root's unknown command wins over both, since the walk comes first.
      {{"nosuch", "--bogus"}, R"(unknown command "nosuch" for "prog")"},
      {{"nosuch", "-h"}, R"(unknown command "nosuch" for "prog")"},
      // Below the root, a word under a group without an action is a mistyped command too, and
      // wins over -h; the suggestions come from the group.
      {{"records", "nosuch", "a"}, R"(unknown command "nosuch" for "prog records")"},
      {{"records", "lst", "z"},
       "unknown command \"lst\" for \"prog records\"\n\nDid you mean this?\n\tset\n\tlist\n"},
      {{"--dry-run", "completion", "Bash", "-h"},
       "unknown command \"Bash\" for \"prog completion\"\n\nDid you mean this?\n\tbash\n\tzsh\n"
       "\tfish\n"},
      // help is never suggested, and the request command is not part of the tree.
      {{"hel"}, R"(unknown command "hel" for "prog")"},
      {{"__completeX"}, R"(unknown command "__completeX" for "prog")"},
  };
  for (const Case& c : cases) {
    auto o = run(c.args);
    ASSERT_FALSE(o.result.ok()) << testing::join(c.args);
    // The whole text is compared, so the order of the suggestions counts too: set stands before
    // list, as the group holds them.
    EXPECT_EQ(o.result.error().text(), c.error);
    EXPECT_EQ(o.tree->ran, nullptr);
    EXPECT_EQ(o.tree->out.text(), "") << testing::join(c.args);
  }
}

// The order is part of the check: generated commands follow the tree's own, and "__complete"
// stands between "help" and "completion" when it is present.
TEST(Execute, AddsTheGeneratedCommandsInOrder) {
  auto names = [](const Command& c) {
    Args n;
    for (const auto& sub : c.commands()) n.emplace_back(sub->name());
    return n;
  };
  auto o = run({"zones"});
  EXPECT_EQ(names(*o.tree->root), (Args{"records", "zones", "help", "completion"}));
  EXPECT_EQ(names(*testing::lookup(*o.tree->root, {"completion"})),
            (Args{"bash", "zsh", "fish", "powershell"}));

  // The request command joins only the run that chooses it, by its name or its alias.
  for (const char* request : {"__complete", "__completeNoDesc"}) {
    // A fresh tree for each name, since a request command added by the first pass would still be
    // there in the second.
    auto t = testing::makeTestTree();
    (void)execute(*t->root, {request, "records", ""});  // its answer is not the engine's business
    EXPECT_EQ(names(*t->root), (Args{"records", "zones", "help", "__complete", "completion"}));
    // In the second pass this lookup goes by the alias, while the list above still shows the
    // command as "__complete".
    const Command* complete = t->root->subcommand(request);
    ASSERT_NE(complete, nullptr);
    EXPECT_TRUE(complete->def().hidden);
    // A line that is being completed may hold unfinished flags, so it must reach the action
    // unparsed.
    EXPECT_TRUE(complete->def().rawArgs);
  }
}

// Only the command's own name is removed from the line. Even --dry-run, which stands before it, is
// handed over as text, so the variable behind that flag stays false.
TEST(Execute, RawArgumentsReachTheActionUnparsed) {
  auto t = testing::makeTestTree();
  Args seen;
  // The command must be in the tree before execute() chooses one. Its action stores into a local
  // variable, which outlives the call.
  t->root->add(CommandDef{.use = "raw",
                          .action =
                              [&seen](Command&, const Args& args) {
                                seen = args;
                                return korvath::Expected<void>();
                              },
                          .rawArgs = true});
  ASSERT_TRUE(execute(*t->root, {"--dry-run", "raw", "--bogus", "-h", "--", "x"}).ok());
  EXPECT_EQ(seen, (Args{"--dry-run", "--bogus", "-h", "--", "x"}));
  EXPECT_FALSE(t->dryRun);
}

// The context is set on the root and cancelled through the test's own copy inside the action. The
// command sees the cancellation, so both share one state.
TEST(Execute, ActionsGetTheRunsOutputAndContext) {
  auto t = testing::makeTestTree();
  auto ctx = Context::cancellable();
  t->root->setContext(ctx);
  bool sawCancel = false;
  // The new action replaces the sample one, so its text is all that the output holds.
  testing::lookup(*t->root, {"zones"})->setAction([&](Command& cmd, const Args&) {
    ctx.cancel();
    sawCancel = cmd.context().err().has_value();
    return cmd.out().write("zones\n");
  });
  ASSERT_TRUE(execute(*t->root, {"zones"}).ok());
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(t->out.text(), "zones\n");
}

// The error comes back with its text as the action made it, without a prefix or a usage text.
TEST(Execute, TheActionsErrorIsTheRunsError) {
  auto t = testing::makeTestTree();
  testing::lookup(*t->root, {"zones"})->setAction([](Command&, const Args&) {
    return korvath::Expected<void>(korvath::Error("zones: broken"));
  });
  auto r = execute(*t->root, {"zones"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "zones: broken");
}

}  // namespace
}  // namespace korvath::cli
