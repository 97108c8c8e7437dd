/*
 * Pins the exact text that the help functions render. The tests for flag listings, usage texts and
 * help pages build small command trees in place and compare whole strings, so a changed space,
 * heading or order fails them. The tests for suggestions and the help command start from
 * makeTestTree() and call execute() first, because that run adds the generated commands to the
 * tree.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/execute.h"
#include "cli/test_tree.h"

namespace korvath::cli {
namespace {

using Args = std::vector<std::string>;

// Gives a command an action, which is what earns it a use line in these tests; no test here runs
// it.
korvath::Expected<void> noop(Command&, const Args&) { return {}; }

TEST(FlagListing, UsageStartsThreeColumnsAfterTheLongestLeftPart) {
  std::vector<Flag> flags;
  flags.push_back(Flag::textList("value", {}, "record value"));
  flags.push_back(Flag::text("name", "@", "record name"));
  flags.push_back(Flag::integer("ttl", 0, "TTL"));
  flags.push_back(Flag::boolean("help", false, "help for set").withShorthand('h'));
  flags.push_back(Flag::integer("retries", 3, "tries\nat most"));
  // The pointers are taken only after the last push_back, since a growing vector moves its flags
  // and would leave earlier pointers dangling.
  std::vector<const Flag*> all;
  for (const Flag& f : flags) all.push_back(&f);
  // The longest left part, "      --value stringArray", is 25 characters, so usage texts and their
  // continuation lines start after 28. Flags go in out of order and come out sorted by name, with
  // the shorthand ignored. The zero defaults (false, 0, the empty list) print nothing, and the
  // default of a text with several lines follows its last line.
  EXPECT_EQ(flagListing(all),
            "  -h, --help                help for set\n"
            "      --name string         record name (default \"@\")\n"
            "      --retries int         tries\n"
            "                            at most (default 3)\n"
            "      --ttl int             TTL\n"
            "      --value stringArray   record value\n");
}

TEST(Usage, PiecesInOrder) {
  Command root(CommandDef{
      .use = "prog",
      .example = "  prog group",
      .persistentFlags = {Flag::boolean("verbose", false, "talk more")},
  });
  Command& group = root.add(CommandDef{.use = "group", .short_ = "A group", .example = "  ex"});
  group.add(CommandDef{.use = "a-very-long-name", .short_ = "Long", .action = noop});
  group.add(CommandDef{.use = "b <x>", .short_ = "Bee", .action = noop});
  // Neither of the next two commands may be listed: this one is hidden, and "empty" has no action
  // and no subcommand to show.
  group.add(CommandDef{.use = "secret", .short_ = "Hidden", .action = noop, .hidden = true});
  group.add(CommandDef{.use = "empty", .short_ = "No action, nothing visible below"});
  Command& leaf = *group.subcommand("b");

  // The group has no action, so its only use line is the "[command]" one. Flags and Global Flags
  // are aligned separately here, whereas the root puts both flags in one list with a common
  // column.
  EXPECT_EQ(usage(group),
            "Usage:\n"
            "  prog group [command]\n"
            "\n"
            "Examples:\n"
            "  ex\n"
            "\n"
            "Available Commands:\n"
            "  a-very-long-name Long\n"
            "  b                Bee\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for group\n"
            "\n"
            "Global Flags:\n"
            "      --verbose   talk more\n"
            "\n"
            "Use \"prog group [command] --help\" for more information about a command.\n");
  EXPECT_EQ(usage(leaf),
            "Usage:\n"
            "  prog group b <x> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for b\n"
            "\n"
            "Global Flags:\n"
            "      --verbose   talk more\n");
  EXPECT_EQ(helpPage(leaf), "Bee\n\n" + usage(leaf));

  // The root lists its own persistent flags under Flags and has no Global Flags.
  EXPECT_EQ(usage(root),
            "Usage:\n"
            "  prog [command]\n"
            "\n"
            "Examples:\n"
            "  prog group\n"
            "\n"
            "Available Commands:\n"
            "  group       A group\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for prog\n"
            "      --verbose   talk more\n"
            "\n"
            "Use \"prog [command] --help\" for more information about a command.\n");
}

TEST(Usage, UseLineAndFlagsMarker) {
  // The second line of a usage text is the use line.
  auto useLine = [](const Command& c) {
    std::string u = usage(c);
    // Skips "Usage:" and its newline, then takes the text up to the next newline, keeping the two
    // leading spaces. The lambda hides the useLine() of the header within this test.
    size_t from = u.find('\n') + 1;
    return u.substr(from, u.find('\n', from) - from);
  };
  Command root(CommandDef{.use = "prog", .action = noop});
  Command& a = root.add(CommandDef{.use = "a [flags] <x>", .action = noop});
  Command& b = root.add(CommandDef{.use = "b", .action = noop, .noFlagsInUseLine = true});
  EXPECT_EQ(useLine(root), "  prog [flags]");
  EXPECT_EQ(useLine(a), "  prog a [flags] <x>");
  EXPECT_EQ(useLine(b), "  prog b");
}

TEST(HelpPage, LongOrShortTextTrimmedThenUsage) {
  // Without action or subcommands there is no usage; without texts the page is empty.
  Command lone(CommandDef{.use = "lone", .short_ = "Short", .long_ = "Long\ntext \n\n\t"});
  EXPECT_EQ(helpPage(lone), "Long\ntext\n\n");
  Command quiet(CommandDef{.use = "quiet"});
  EXPECT_EQ(helpPage(quiet), "");

  Command leaf(CommandDef{.use = "leaf", .short_ = "Leaf  \n", .action = noop});
  EXPECT_EQ(helpPage(leaf), "Leaf\n\n" + usage(leaf));
}

TEST(Suggestions, CloseNamesAndPrefixesIgnoringCaseInOrderOfAddition) {
  auto t = testing::makeTestTree();
  ASSERT_TRUE(execute(*t->root, {"--help"}).ok());  // adds help and completion
  // Begins with "zone" as "zoned" does, so only its being hidden keeps it out of the expected
  // lists.
  t->root->add(CommandDef{.use = "zonesecret", .action = noop, .hidden = true});
  t->root->add(CommandDef{.use = "zoned", .action = noop});
  struct Case {
    std::string typed;
    Args suggested;
  };
  // "rec" matches as a prefix, while "recrods" matches because two replaced letters turn it into
  // "records". "hel" finds nothing, although "help" begins with it, as the help command is not
  // visible. The empty word is a prefix of every name and so yields each visible command.
  const Case cases[] = {
      {"zone", {"zones", "zoned"}},
      {"ZONES", {"zones", "zoned"}},
      {"rec", {"records"}},
      {"recrods", {"records"}},
      {"recordz", {"records"}},
      {"Compl", {"completion"}},
      {"hel", {}},
      {"help", {}},
      {"frobnicate", {}},
      {"xyzzy", {}},
      {"", {"records", "zones", "completion", "zoned"}},
  };
  for (const Case& c : cases) {
    std::string want;
    if (!c.suggested.empty()) {
      want = "\n\nDid you mean this?\n";
      for (const std::string& s : c.suggested) want += "\t" + s + "\n";
    }
    EXPECT_EQ(suggestions(*t->root, c.typed), want) << c.typed;
  }
}

TEST(HelpCommand, ListedButNeverSuggested) {
  auto t = testing::makeTestTree();
  ASSERT_TRUE(execute(*t->root, {}).ok());
  const std::string& page = t->out.text();
  EXPECT_NE(page.find("\n  help        Help about any command\n"), std::string::npos) << page;
  const Command* help = t->root->subcommand("help");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isHelpCommand());
  // The help command appears on the page although isVisible() is false, so code that lists
  // commands has to ask isHelpCommand() as well, as shown() does for manual pages.
  EXPECT_FALSE(help->isVisible());
  EXPECT_EQ(help->def().long_,
            "Help provides help for any command in the application.\n"
            "Simply type prog help [path to command] for full details.");
}

}  // namespace
}  // namespace korvath::cli
