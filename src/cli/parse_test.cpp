/*
 * Runs parseFlags() on whole command lines and checks the positional arguments, the stored flag
 * values and the exact error texts. Most tests go through parseSet(), which builds a fresh command
 * tree and parses for one command in it, so inherited flags are covered too. The last test builds
 * its own small command, because the tree's command has no one-letter flag that takes a value to
 * try the syntax on.
 */
#include "cli/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/test_tree.h"

namespace korvath::cli {
namespace {

using Args = std::vector<std::string>;

// Parses `args` for "prog records set".
struct Parsed {
  // Owns the commands that `set` points into, so `set` may be used as long as this object lives.
  // Moving a Parsed leaves the tree itself in place.
  std::unique_ptr<testing::TestTree> tree;
  Command* set = nullptr;
  korvath::Expected<Args> positional = Args{};
};

// Flags keep the values that parsing stores in them, so a new tree is made for each call;
// otherwise one case would see the values of the case before.
Parsed parseSet(const Args& args) {
  Parsed p;
  p.tree = testing::makeTestTree();
  p.set = testing::lookup(*p.tree->root, {"records", "set"});
  p.positional = parseFlags(*p.set, args);
  return p;
}

TEST(ParseFlags, SeparatesFlagsFromPositionalArguments) {
  struct Case {
    Args args;
    Args positional;
  };
  // In the row that begins with "--", the second "--" comes back as a positional argument: parsing
  // stopped at the first one and the rest was copied unread.
  const Case cases[] = {
      {{"z"}, {"z"}},
      {{"z", "--type", "A", "y"}, {"z", "y"}},
      {{"--type=A", "z"}, {"z"}},
      // A value after a flag is taken whatever it looks like.
      {{"--type", "-z", "z"}, {"z"}},
      {{"--type", "--", "z"}, {"z"}},
      // A boolean takes no separate value: "false" is positional.
      {{"z", "--dry-run", "false"}, {"z", "false"}},
      // "-" alone and everything after "--" are positional.
      {{"-", "z"}, {"-", "z"}},
      {{"--", "-odd", "--type", "A", "--"}, {"-odd", "--type", "A", "--"}},
      {{"z", ""}, {"z", ""}},
      {{"-h", "a", "b"}, {"a", "b"}},
      {{"-hh"}, {}},
  };
  for (const Case& c : cases) {
    auto p = parseSet(c.args);
    // An assertion, not an expectation, because the next line dereferences the result.
    ASSERT_TRUE(p.positional.ok()) << testing::join(c.args) << ": " << p.positional.error().text();
    EXPECT_EQ(*p.positional, c.positional) << testing::join(c.args);
  }
}

TEST(ParseFlags, StoresValuesByKind) {
  // Several flags are repeated on purpose. For "--type", "--ttl" and "--dry-run" the last value
  // wins, while "--value" collects its values. The "-5" after "--ttl" is taken as a value and not
  // read as a group of one-letter flags.
  auto p = parseSet({"z", "--type", "A", "--type=AAAA", "--name=", "--value", "b", "--value=a,b",
                     "--value", "", "--ttl", "-5", "--ttl=0x0E10", "--output", "json",
                     "--dry-run=false", "--dry-run"});
  ASSERT_TRUE(p.positional.ok()) << p.positional.error().text();
  const Command& set = *p.set;
  EXPECT_EQ(set.textFlag("type"), "AAAA");
  EXPECT_EQ(set.textFlag("name"), "");
  // A list flag adds one entry per use: "a,b" is not split at the comma, and an empty value is
  // kept as an entry.
  EXPECT_EQ(set.listFlag("value"), (Args{"b", "a,b", ""}));
  // 0x0E10 is 14 * 256 + 16 = 3600, which replaced the earlier -5.
  EXPECT_EQ(set.intFlag("ttl"), 3600);
  // Persistent flags read by name through a descendant, and bound to their variables.
  EXPECT_EQ(set.textFlag("output"), "json");
  EXPECT_EQ(p.tree->output, "json");
  // The bare flag stands for "true" and overrides the "=false" before it.
  EXPECT_TRUE(p.tree->dryRun);
  EXPECT_FALSE(set.helpFlag().boolean());
}

TEST(ParseFlags, DefaultsStandWhenAFlagIsNotGiven) {
  auto p = parseSet({"z"});
  ASSERT_TRUE(p.positional.ok());
  // This default and "table" below come from the test tree's definitions, so a change there has to
  // be made here as well.
  EXPECT_EQ(p.set->textFlag("name"), "@");
  EXPECT_EQ(p.set->textFlag("type"), "");
  EXPECT_TRUE(p.set->listFlag("value").empty());
  EXPECT_EQ(p.set->intFlag("ttl"), 0);
  EXPECT_EQ(p.tree->output, "table");
  EXPECT_FALSE(p.tree->dryRun);
}

TEST(ParseFlags, TtlForms) {
  struct Case {
    const char* arg;
    int64_t want;
  };
  // A leading zero means octal, so "0600" is 6 * 64 = 384. Underscores may separate digits, and a
  // sign may stand before a prefix, as in "+0b1".
  for (const Case& c : {Case{"0x0E10", 3600}, Case{"3_600", 3600}, Case{"0600", 384},
                        Case{"-5", -5}, Case{"+0b1", 1}}) {
    auto p = parseSet({"z", "--ttl", c.arg});
    ASSERT_TRUE(p.positional.ok()) << c.arg;
    EXPECT_EQ(p.set->intFlag("ttl"), c.want) << c.arg;
    // Shows that the number was consumed as the flag's value and did not end up among the
    // positional arguments.
    EXPECT_EQ(*p.positional, Args{"z"});
  }
}

TEST(ParseFlags, HelpFlagForms) {
  // "-hh" sets the same flag twice, which is no error.
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"--help=true"}, Args{"-hh"}}) {
    auto p = parseSet(args);
    ASSERT_TRUE(p.positional.ok()) << testing::join(args);
    EXPECT_TRUE(p.set->helpFlag().boolean()) << testing::join(args);
  }
  auto off = parseSet({"--help=0"});
  EXPECT_FALSE(off.set->helpFlag().boolean());
}

TEST(ParseFlags, ErrorsAndTheFirstOneWins) {
  struct Case {
    Args args;
    std::string error;
  };
  // Names are matched with their case, so "--Type" is unknown. In "-h=true" the "h" is a boolean
  // and ends at once, so "=" is looked up as the next letter. 9223372036854775808 is 2^63, one
  // more than the largest int64_t.
  const Case cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"--Type", "A"}, "unknown flag: --Type"},
      {{"-o", "json"}, "unknown shorthand flag: 'o' in -o"},
      {{"-hx"}, "unknown shorthand flag: 'x' in -hx"},
      {{"-h=true"}, "unknown shorthand flag: '=' in -h=true"},
      {{"-é"}, "unknown shorthand flag: 'é' in -é"},
      {{"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"z", "--value"}, "flag needs an argument: --value"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"--="}, "bad flag syntax: --="},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--ttl", "1h"}, R"(invalid argument "1h" for "--ttl" flag: "1h" is not an integer)"},
      {{"--ttl=9223372036854775808"},
       R"(invalid argument "9223372036854775808" for "--ttl" flag: "9223372036854775808" is out of range for a 64-bit integer)"},
      {{"--dry-run=maybe"},
       R"(invalid argument "maybe" for "--dry-run" flag: "maybe" is not a boolean: use true or false)"},
      {{"--dry-run="},
       R"(invalid argument "" for "--dry-run" flag: "" is not a boolean: use true or false)"},
      {{"--help=x"},
       R"(invalid argument "x" for "-h, --help" flag: "x" is not a boolean: use true or false)"},
      // Left to right: the first bad argument decides.
      {{"--ttl", "x", "--bogus"},
       R"(invalid argument "x" for "--ttl" flag: "x" is not an integer)"},
      {{"--bogus", "--ttl", "x"}, "unknown flag: --bogus"},
      {{"-h", "--bogus"}, "unknown flag: --bogus"},
      // Flags of another command of the tree are unknown here.
      {{"--no-descriptions"}, "unknown flag: --no-descriptions"},
  };
  for (const Case& c : cases) {
    auto p = parseSet(c.args);
    ASSERT_FALSE(p.positional.ok()) << testing::join(c.args);
    EXPECT_EQ(p.positional.error().text(), c.error);
  }
}

TEST(ParseFlags, OneLetterFlagWithAValue) {
  // Not used by any command of the tool, but part of the syntax: the rest of the group, after
  // an optional "=", or else the next argument.
  for (const Args& args : {Args{"-ojson"}, Args{"-o=json"}, Args{"-o", "json"}, Args{"-hojson"}}) {
    // Declared before the command because the flag writes through this pointer.
    std::string out;
    Command cmd(
        CommandDef{.use = "x", .flags = {Flag::text("output", "", "", &out).withShorthand('o')}});
    auto r = parseFlags(cmd, args);
    ASSERT_TRUE(r.ok()) << testing::join(args) << ": " << r.error().text();
    EXPECT_EQ(out, "json") << testing::join(args);
    EXPECT_TRUE(r->empty());
  }
  Command cmd(CommandDef{.use = "x", .flags = {Flag::text("output", "", "").withShorthand('o')}});
  // "h" needs no value, so parsing reaches "o", which finds neither a rest of the group nor a next
  // argument. The message shows the whole group.
  EXPECT_EQ(parseFlags(cmd, {"-ho"}).error().text(), "flag needs an argument: 'o' in -ho");
}

}  // namespace
}  // namespace korvath::cli
