/*
 * Checks the roff source of manual pages as text, without running roff. One group of tests hands
 * small pages made by titled() straight to renderManPage(); the other takes the shared test tree
 * through manPageOf() first, so it also covers which commands and flags reach the page. Only the
 * header test compares a whole page. The rest look for fragments, whose newlines and neighbouring
 * macros show where a piece starts and ends.
 */
#include "cli/manpage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cli/test_tree.h"

namespace korvath::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string render(const ManPage& page) { return renderManPage(page); }

// The smallest page around one section. Without a synopsis or references the section follows NAME
// directly and ends the page, and the manual section number keeps its default "1".
ManPage titled(ManSection section) {
  return {.name = "prog",
          .date = "2026-01-31",
          .source = "prog 1.0",
          .manual = "User Commands",
          .summary = "a program",
          .sections = {std::move(section)}};
}

TEST(RenderManPage, HeaderNameAndSynopsis) {
  ManPage page = titled({.title = "DESCRIPTION", .text = "Does things."});
  // Words before the first one with a bracket are set in bold. "<zone>" loses its angle brackets
  // and shows in italics, while "[flags]" keeps its square ones around the italic name.
  page.synopsis = {"prog records set <zone> [flags]", "prog"};
  // Each reference is split at the parenthesis because .BR alternates bold and roman between its
  // arguments and joins them without blanks. The comma is therefore an argument of its own, and
  // the last reference has none.
  page.seeAlso = {"other(1)", "bash(1)"};
  // The name is in capitals only in .TH. The date keeps plain hyphens there so that it can be
  // parsed, unlike hyphens in running text, which become "\-".
  EXPECT_EQ(render(page),
            ".\\\" Generated from the program's own command line; edit that, not this.\n"
            ".TH \"PROG\" 1 \"2026-01-31\" \"prog 1.0\" \"User Commands\"\n"
            ".SH NAME\n"
            "prog \\- a program\n"
            ".SH SYNOPSIS\n"
            "\\fBprog records set\\fR \\fIzone\\fR [\\fIflags\\fR]\n"
            ".br\n"
            "\\fBprog\\fR\n"
            ".SH \"DESCRIPTION\"\n"
            "Does things.\n"
            ".SH \"SEE ALSO\"\n"
            ".BR other (1) ,\n"
            ".BR bash (1)\n");
}

TEST(RenderManPage, TextIsEscapedForRoff) {
  const struct {
    std::string text, line;
  } cases[] = {
      {"a\\b", "a\\eb"},                      // the escape character
      {"--dry-run", "\\-\\-dry\\-run"},       // minus signs, as typed
      {".env holds it", "\\&.env holds it"},  // not a request
      {"'quoted' start", "\\&'quoted' start"},
      {"caf\xc3\xa9", "caf\\[u00E9]"},  // beyond ASCII
      {"tab\there", "tab here"},
      {"trailing   ", "trailing"},
  };
  for (const auto& c : cases) {
    // The newlines on both sides make the expected text a complete line, so a missing "\&" in
    // front or blanks left at the end would fail.
    EXPECT_THAT(render(titled({.title = "T", .text = c.text})), HasSubstr("\n" + c.line + "\n"))
        << c.text;
  }
  // A title is a quoted macro argument, where a bare double quote would end the argument early; in
  // running text the quote needs no escape.
  EXPECT_THAT(render(titled({.title = "SAY \"HI\""})), HasSubstr(".SH \"SAY \\(dqHI\\(dq\"\n"));
}

TEST(RenderManPage, LongProseLinesAreSplitAtBlanks) {
  const std::string word = "--abcdefgh";  // 12 bytes once escaped
  std::string text;
  for (int i = 0; i < 12; ++i) text.append(i == 0 ? "" : " ").append(word);
  // The 100 letters exceed the width of 80 and have no blank to split at, so the line is cut at
  // the first blank after them. That puts ".end" at the start of a line, where it needs the "\&".
  text += " " + std::string(100, 'x') + " .end";
  const std::string page = render(titled({.title = "T", .text = text}));
  const std::string escaped = "\\-\\-abcdefgh";
  // The width counts escaped bytes: a seventh word would make 77 + 13 = 90. Counted unescaped,
  // seven words are only 76 bytes and would wrongly fit.
  std::string six = escaped;
  for (int i = 1; i < 6; ++i) six += " " + escaped;
  // Six words fill 77 bytes; a word longer than a line stands alone; no line starts a request.
  EXPECT_THAT(page,
              HasSubstr("\n" + six + "\n" + six + "\n" + std::string(100, 'x') + "\n\\&.end\n"));
}

TEST(RenderManPage, ParagraphsIndentedBlocksAndItems) {
  // The block's smallest indentation, four, is removed from each of its lines, so "cmd two" keeps
  // two of its six blanks. The blank line inside belongs to the block, and "After." ends it
  // without needing a blank line before it.
  ManSection s{
      .title = "FILES",
      .text = "First line\nsecond line.\n\nNext paragraph:\n\n    cmd one\n\n      cmd two\nAfter.",
      .items = {{.tag = "-f, --file", .arg = "string", .text = "the file\n\nmore about it"}},
      .after = "Examples:\n\n  prog x",
  };
  // Inside the item a new paragraph starts with .IP, which keeps the item's indentation; the text
  // after the list starts with .PP, which leaves it.
  EXPECT_THAT(render(titled(s)), HasSubstr(".SH \"FILES\"\n"
                                           "First line\n"
                                           "second line.\n"
                                           ".PP\n"
                                           "Next paragraph:\n"
                                           ".PP\n"
                                           ".RS 4\n.EX\n"
                                           "cmd one\n"
                                           "\n"
                                           "  cmd two\n"
                                           ".EE\n.RE\n"
                                           ".PP\n"
                                           "After.\n"
                                           ".TP\n"
                                           "\\fB\\-f, \\-\\-file\\fR \\fIstring\\fR\n"
                                           "the file\n"
                                           ".IP\n"
                                           "more about it\n"
                                           ".PP\n"
                                           "Examples:\n"
                                           ".PP\n"
                                           ".RS 4\n.EX\n"
                                           "prog x\n"
                                           ".EE\n.RE\n"));
}

TEST(ManPageOf, CommandsFlagsAndDefaultsFromTheTree) {
  auto t = testing::makeTestTree();
  // It has an action, so being hidden is the only thing that keeps it out of the synopsis and the
  // command list.
  t->root->add(CommandDef{.use = "secret",
                          .short_ = "Hidden",
                          .action = [](auto&, auto&) { return korvath::Expected<void>(); },
                          .hidden = true});
  // execute() has not run on this tree, so the generated help and completion commands are not in
  // it and the synopsis ends with "prog zones".
  const std::string page = render(manPageOf(
      *t->root, {.date = "2026-01-31",
                 .source = "prog 1.0",
                 .sections = {{.title = "ENVIRONMENT", .items = {{.tag = "PROG_HOME"}}}}}));

  // Every command that runs something, in the order of the tree.
  EXPECT_THAT(page, HasSubstr(".SH SYNOPSIS\n"
                              "\\fBprog\\fR \\fIcommand\\fR [\\fIflags\\fR]\n.br\n"
                              "\\fBprog records set\\fR \\fIzone\\fR [\\fIflags\\fR]\n.br\n"
                              "\\fBprog records list\\fR \\fIzone\\fR [\\fIflags\\fR]\n.br\n"
                              "\\fBprog zones\\fR [\\fIflags\\fR]\n.SH"));
  // The root's flags, sorted, with their defaults; every command's own flags under it.
  EXPECT_THAT(page, HasSubstr(".SH \"OPTIONS\"\n"
                              "These flags are accepted by every command.\n"
                              ".TP\n\\fB\\-\\-dry\\-run\\fR\nsend nothing\n"
                              ".TP\n\\fB\\-\\-endpoint\\fR \\fIstring\\fR\ngateway URL\n"
                              ".TP\n\\fB\\-h, \\-\\-help\\fR\nhelp for prog\n"
                              ".TP\n\\fB\\-\\-output\\fR \\fIstring\\fR\n"
                              "output format (default: \"table\")\n"));
  // The use line is passed as an indented block, so it appears as an example with "<zone>" as
  // typed, unlike in the synopsis. The list holds just the flags the command itself declares,
  // sorted by name; the generated --help is shown under OPTIONS alone.
  EXPECT_THAT(page, HasSubstr(".SS \"prog records set\"\n"
                              ".RS 4\n.EX\nprog records set <zone> [flags]\n.EE\n.RE\n"
                              ".PP\n"
                              "Set records\n"
                              ".TP\n\\fB\\-\\-name\\fR \\fIstring\\fR\n"
                              "record name (default: \"@\")\n"
                              ".TP\n\\fB\\-\\-ttl\\fR \\fIint\\fR\nTTL\n"
                              ".TP\n\\fB\\-\\-type\\fR \\fIstring\\fR\nrecord type\n"
                              ".TP\n\\fB\\-\\-value\\fR \\fIstringArray\\fR\nrecord value\n"
                              ".SS \"prog records list\"\n"));
  // A group that runs nothing has no use line.
  EXPECT_THAT(page, HasSubstr(".SH \"COMMANDS\"\n.SS \"prog records\"\nRecords\n.SS"));
  EXPECT_THAT(page, HasSubstr(".SS \"prog zones\"\n"));
  // An item with neither argument nor text is reduced to its tag line.
  EXPECT_THAT(page, HasSubstr(".SH \"ENVIRONMENT\"\n.TP\n\\fBPROG_HOME\\fR\n"));
  // Searches the whole page, so the name may not turn up in any section.
  EXPECT_THAT(page, Not(HasSubstr("secret")));
}

TEST(ManPageOf, FollowsTheUsageTexts) {
  // The page is made from the tree, so it changes with it.
  auto t = testing::makeTestTree();
  testing::lookup(*t->root, {"zones"})
      ->add(CommandDef{
          .use = "show",
          .short_ = "Show one zone",
          .example = "  prog zones show a.example",
          .action = [](auto&, auto&) { return korvath::Expected<void>(); },
          .flags = {Flag::integer("depth", 2, "how deep to look")},
      });
  // With an empty info the date and source become empty quoted arguments, which keeps the later
  // arguments of .TH in their places.
  const std::string page = render(manPageOf(*t->root, {}));
  // Nested commands do not nest in the page: each gets its own .SS, titled with its full path.
  EXPECT_THAT(page, HasSubstr(".SS \"prog zones show\"\n"));
  // A number's default stands without quotes, while a text default such as "table" has them.
  EXPECT_THAT(page, HasSubstr("\\fB\\-\\-depth\\fR \\fIint\\fR\nhow deep to look (default: 2)\n"));
  // The example is stored with two leading blanks, which makes it an indented block; rendering
  // removes them again.
  EXPECT_THAT(page, HasSubstr("Examples:\n.PP\n.RS 4\n.EX\nprog zones show a.example\n.EE\n"));
}

}  // namespace
}  // namespace korvath::cli
