#include "cli/complete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/execute.h"
#include "cli/test_tree.h"

namespace korvath::cli {
namespace {

using Args = std::vector<std::string>;

struct Answer {
  std::string out, err;
};

// Runs a completion request on a fresh test tree, as a shell's script would.
Answer request(const std::string& command, const Args& words) {
  auto t = testing::makeTestTree();
  Args args{command};
  args.insert(args.end(), words.begin(), words.end());
  auto r = execute(*t->root, args);
  EXPECT_TRUE(r.ok()) << testing::join(args) << ": " << r.error().text();
  return {t->out.text(), t->err.text()};
}

constexpr const char* kGlobals =
    "--dry-run\tsend nothing\n--endpoint\tgateway URL\n--output\toutput format\n";

TEST(Complete, ChoosesCandidatesAndDirective) {
  struct Case {
    Args words;  // the last one is the word under the cursor
    std::string out;
  };
  const std::vector<Case> cases = {
      // Subcommands by name, "help" only at the root; the request command stays hidden.
      {{""},
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "help\tHelp about any command\nrecords\tRecords\nzones\tList zones\n:4\n"},
      {{"r"}, "records\tRecords\n:4\n"},
      {{"__"}, ":4\n"},
      {{"records", ""}, "list\tList records\nset\tSet records\n:4\n"},
      {{"completion", "z"}, "zsh\tGenerate the autocompletion script for zsh\n:4\n"},
      // A persistent flag does not end the command words; a positional argument does.
      {{"--output", "json", "records", "s"}, "set\tSet records\n:4\n"},
      // Flags: the inherited ones first, then the command's own, each group by name; both forms
      // of -h/--help where both begin with the word.
      {{"records", "--"}, std::string(kGlobals) + "--help\thelp for records\n:4\n"},
      {{"records", "-"},
       std::string(kGlobals) + "--help\thelp for records\n-h\thelp for records\n:4\n"},
      {{"records", "-h"}, "-h\thelp for records\n:4\n"},
      {{"records", "set", "z", "--t"}, "--ttl\tTTL\n--type\trecord type\n:4\n"},
      // A flag given before is not offered again, unless each occurrence adds a value.
      {{"--dry-run", "records", "set", "z", "--name=www", "--value", "a", "--ttl", "5", "--"},
       "--endpoint\tgateway URL\n--output\toutput format\n--help\thelp for set\n"
       "--type\trecord type\n--value\trecord value\n:4\n"},
      // After -h or --help nothing is left to complete.
      {{"records", "--help", ""}, ":4\n"},
      {{"records", "set", "-h", "--"}, ":4\n"},
      // Arguments and flag values: the shell's own completion, except below "completion".
      {{"records", "list", ""}, ":0\n"},
      {{"records", "set", "z", "--type=A"}, ":0\n"},
      {{"zones", ""}, ":0\n"},
      {{"completion", "bash", ""}, ":4\n"},
      // "help" completes the path of a command.
      {{"help", ""},
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "help\tHelp about any command\nrecords\tRecords\nzones\tList zones\n:4\n"},
      {{"help", "records", "l"}, "list\tList records\n:4\n"},
      {{"help", "--output", "json", "records", ""}, "list\tList records\nset\tSet records\n:4\n"},
      {{"help", "zones", ""}, ":4\n"},
      {{"help", "nosuch", ""}, ":4\n"},
      {{"help", "--"}, std::string(kGlobals) + "--help\thelp for help\n:4\n"},
  };
  for (const Case& c : cases) {
    Answer a = request("__complete", c.words);
    EXPECT_EQ(a.out, c.out) << testing::join(c.words);
  }
}

TEST(Complete, WithoutDescriptionsOnlyTheValues) {
  Answer a = request("__completeNoDesc", {"records", "set", "z", "--t"});
  EXPECT_EQ(a.out, "--ttl\n--type\n:4\n");
  EXPECT_EQ(a.err, "Completion ended with directive: no file names\n");
  // The name the request was made with counts, not a name among the words.
  EXPECT_EQ(request("__complete", {"__completeNoDesc", "-h"}).out, "-h\thelp for __complete\n:4\n");
  EXPECT_EQ(request("__completeNoDesc", {"__complete", "-h"}).out, "-h\n:4\n");
}

TEST(Complete, AnInvalidCommandLineAnswersNothingAndSaysWhy) {
  struct Case {
    Args words;
    std::string reason;
  };
  const Case cases[] = {
      {{"nosuch", ""}, "unknown command \"nosuch\" for \"prog\""},
      {{"zone", ""}, "unknown command \"zone\" for \"prog\"\n\nDid you mean this?\n\tzones\n"},
      {{"records", "set", "z", "--ttl", "1h", "--"},
       "invalid argument \"1h\" for \"--ttl\" flag: \"1h\" is not an integer"},
      {{"records", "nosuch", ""}, "unknown command \"nosuch\" for \"prog records\""},
      {{"zones", "--bogus", "-"}, "unknown flag: --bogus"},
  };
  for (const Case& c : cases) {
    Answer a = request("__complete", c.words);
    EXPECT_EQ(a.out, ":0\n") << testing::join(c.words);
    EXPECT_EQ(a.err, c.reason + "\nCompletion ended with directive: default\n")
        << testing::join(c.words);
  }
}

// The word after a flag that takes a value is that value: the flag's choices where it has some,
// else the shell's own completion. Either way the request is not in error.
TEST(Complete, ValuesOfFlags) {
  struct Case {
    Args words;
    std::string out;
  };
  const Case cases[] = {
      {{"--output", ""}, "table\njson\n:4\n"},
      {{"records", "set", "z", "--output", "j"}, "json\n:4\n"},
      {{"zones", "--output", "x"}, ":4\n"},
      {{"--dry-run", "records", "--output", "t"}, "table\n:4\n"},
      {{"records", "set", "z", "--name", ""}, ":0\n"},
      {{"records", "set", "z", "--ttl", "3"}, ":0\n"},
      // Not a value: after "--", or given with "=".
      {{"records", "list", "--", "--output", ""}, ":0\n"},
      {{"zones", "--output=", "t"}, ":0\n"},
  };
  for (const Case& c : cases) {
    Answer a = request("__complete", c.words);
    EXPECT_EQ(a.out, c.out) << testing::join(c.words);
    EXPECT_TRUE(a.err.starts_with("Completion ended with directive: ")) << a.err;
  }
}

TEST(AnswerText, KeepsTheFirstLineOfEachCandidateTrimmed) {
  Completions c{{{"--retries", "  tries\nat most"}, {"plain", ""}, {"name", "a name  \t\n"}},
                directive::kNoSpace | directive::kKeepOrder,
                ""};
  EXPECT_EQ(answerText(c, true), "--retries\t  tries\nplain\nname\ta name\n:34\n");
  EXPECT_EQ(answerText(c, false), "--retries\nplain\nname\n:34\n");
}

TEST(DirectiveNames, NamesEveryBit) {
  EXPECT_EQ(directiveNames(0), "default");
  EXPECT_EQ(directiveNames(directive::kNoFiles), "no file names");
  EXPECT_EQ(directiveNames(63),
            "error, no space, no file names, file extensions, directories, keep order");
}

TEST(Complete, ArgumentValuesAndDirectories) {
  struct Case {
    Args before;
    std::string word;
    std::vector<std::string> values;
    unsigned directive;
  };
  const std::vector<Case> cases = {
      // The completer's values that begin with the word, in its order.
      {{"records", "list"}, "", {"b.example", "a.example", "example.com"}, directive::kNoFiles},
      {{"records", "list"}, "ex", {"example.com"}, directive::kNoFiles},
      {{"records", "list", "--type", "A"}, "a", {"a.example"}, directive::kNoFiles},
      {{"records", "list"}, "nosuch", {}, directive::kNoFiles},
      // No answer for the second argument: file names, as without a completer.
      {{"records", "list", "a.example"}, "", {}, 0},
      // Flags are still flags.
      {{"records", "list"}, "--t", {"--type"}, directive::kNoFiles},
      // A flag whose value is a folder: the shell offers folders.
      {{"export", "--dir"}, "", {}, directive::kDirectories},
      {{"export", "--all", "--dir"}, "sub/", {}, directive::kDirectories},
  };
  for (const Case& c : cases) {
    auto t = testing::makeTestTree();
    testing::lookup(*t->root, {"records", "list"})
        ->setArgCompleter([](Command&, const std::vector<std::string>& before,
                             std::string_view) -> std::optional<std::vector<std::string>> {
          if (!before.empty()) return std::nullopt;
          return std::vector<std::string>{"b.example", "a.example", "example.com"};
        });
    t->root->add(CommandDef{
        .use = "export",
        .args = anyArgs(),
        .flags = {Flag::boolean("all", false, "every zone"),
                  Flag::text("dir", "", "folder").withDirectoryValue()},
    });
    const Completions got = complete(*t->root, c.before, c.word);
    std::vector<std::string> values;
    for (const Candidate& k : got.candidates) values.push_back(k.value);
    EXPECT_EQ(values, c.values) << testing::join(c.before) << " [" << c.word << "]";
    EXPECT_EQ(got.directive, c.directive) << testing::join(c.before) << " [" << c.word << "]";
  }
}

}  // namespace
}  // namespace korvath::cli
