#include "cli/walk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/test_tree.h"

namespace korvath::cli {
namespace {

using Args = std::vector<std::string>;

TEST(Find, ChoosesTheCommandAndKeepsEverythingElseInOrder) {
  struct Case {
    Args args;
    std::string path;  // of the chosen command
    Args rest;         // what the walk leaves to it
  };
  const Case cases[] = {
      {{}, "prog", {}},
      {{"zones"}, "prog zones", {}},
      {{"records", "set", "z"}, "prog records set", {"z"}},
      // Flags may stand before, between and after the command words.
      {{"--output", "json", "zones"}, "prog zones", {"--output", "json"}},
      {{"--output=json", "records", "--dry-run", "set", "z"},
       "prog records set",
       {"--output=json", "--dry-run", "z"}},
      // A boolean flag stands alone, so the next argument is a command word.
      {{"--dry-run", "zones"}, "prog zones", {"--dry-run"}},
      // --help and -h are not defined yet: they take the next argument with them.
      {{"--help", "zones"}, "prog", {"--help", "zones"}},
      {{"-h", "zones"}, "prog", {"-h", "zones"}},
      {{"records", "-h", "list"}, "prog records", {"-h", "list"}},
      // So does a flag that the command reached so far does not define ...
      {{"--ttl", "records", "zones"}, "prog zones", {"--ttl", "records"}},
      {{"-x", "zones"}, "prog", {"-x", "zones"}},
      // ... but not a group of letters, "-" alone, or a long flag with "=".
      {{"-xy", "zones"}, "prog zones", {"-xy"}},
      {{"-", "zones"}, "prog zones", {"-"}},
      {{"--bogus=1", "zones"}, "prog zones", {"--bogus=1"}},
      // A value that looks like a command word stays a value.
      {{"--output", "records", "records", "list"}, "prog records list", {"--output", "records"}},
      // "--" ends the command words.
      {{"--", "zones"}, "prog", {"--", "zones"}},
      {{"records", "list", "--", "-odd"}, "prog records list", {"--", "-odd"}},
      // Below the root a word that names no subcommand stays as an argument; a command without
      // subcommands takes every later word as an argument.
      {{"records", "nosuch", "set"}, "prog records", {"nosuch", "set"}},
      {{"zones", "records"}, "prog zones", {"records"}},
      {{"records", "set", "list"}, "prog records set", {"list"}},
  };
  for (const Case& c : cases) {
    auto t = testing::makeTestTree();
    auto found = find(*t->root, c.args);
    ASSERT_TRUE(found.ok()) << testing::join(c.args) << ": " << found.error().text();
    EXPECT_EQ(found->command->path(), c.path) << testing::join(c.args);
    EXPECT_EQ(found->args, c.rest) << testing::join(c.args);
  }
}

// The word at which the walk stops below the root is a mistyped command where the command
// reached has subcommands and no action; elsewhere it is an argument.
TEST(Find, UnknownWordBelowTheRoot) {
  struct Case {
    Args args;
    std::optional<std::string> unknown;
  };
  const Case cases[] = {
      {{"records", "nosuch", "set"}, "nosuch"},
      {{"--output", "json", "records", "Set"}, "Set"},
      {{"records"}, std::nullopt},
      {{"records", "-h", "list"}, std::nullopt},  // a value of -h, as the walk sees it
      {{"records", "--", "list"}, std::nullopt},
      {{"records", "set", "list"}, std::nullopt},
      {{"zones", "records"}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto t = testing::makeTestTree();
    auto found = find(*t->root, c.args);
    ASSERT_TRUE(found.ok()) << testing::join(c.args) << ": " << found.error().text();
    EXPECT_EQ(found->unknown, c.unknown) << testing::join(c.args);
  }
}

TEST(Find, UnknownWordAtTheRootFailsWithSuggestions) {
  struct Case {
    Args args;
    std::string error;
  };
  const Case cases[] = {
      {{"nosuch"}, R"(unknown command "nosuch" for "prog")"},
      {{"nosuch", "-h"}, R"(unknown command "nosuch" for "prog")"},
      {{"-h", "records", "list"}, R"(unknown command "list" for "prog")"},
      {{"--output", "json", "bogus", "zones"}, R"(unknown command "bogus" for "prog")"},
      {{"Zones"}, "unknown command \"Zones\" for \"prog\"\n\nDid you mean this?\n\tzones\n"},
      {{"rec"}, "unknown command \"rec\" for \"prog\"\n\nDid you mean this?\n\trecords\n"},
      {{"a\nb"}, R"(unknown command "a\nb" for "prog")"},
  };
  for (const Case& c : cases) {
    auto t = testing::makeTestTree();
    auto found = find(*t->root, c.args);
    ASSERT_FALSE(found.ok()) << testing::join(c.args);
    EXPECT_EQ(found.error().text(), c.error);
  }
}

TEST(Find, MatchesAliasesButNotAbbreviationsOrOtherCase) {
  auto t = testing::makeTestTree();
  t->root->add(CommandDef{.use = "request",
                          .action = [](Command&, const Args&) { return korvath::Expected<void>(); },
                          .aliases = {"requestNoDesc"},
                          .hidden = true});
  EXPECT_EQ(find(*t->root, {"requestNoDesc", "x"})->command->name(), "request");
  EXPECT_FALSE(find(*t->root, {"zone"}).ok());
  EXPECT_FALSE(find(*t->root, {"ZONES"}).ok());
  EXPECT_EQ(find(*t->root, {"records", "SET"})->command->path(), "prog records");
}

}  // namespace
}  // namespace korvath::cli
