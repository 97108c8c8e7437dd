// Completion requests and scripts through the built binary: the exact answer, the directive line
// on standard error and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

using Args = std::vector<std::string>;

// Each expected answer ends its standard output with a number line, and these texts are the
// matching line on standard error: ":4" goes with kNoFiles and ":0" with kDefault. A case that
// changes one must change the other.
const std::string kNoFiles = "Completion ended with directive: no file names\n";
const std::string kDefault = "Completion ended with directive: default\n";

// Flags offered on every command, one per line as name, tab, description. Cases append the
// command's own flags to it, so those must come after "--verify" in the answer. The endpoint macro
// has to expand to a string literal, since it is joined to its neighbours at compile time. The
// comparison is exact, so rewording a flag's help means editing it here too.
const std::string kPersistentFlags =
    "--dry-run\tshow what would change without sending it\n"
    "--endpoint\toverride the gateway URL (default " KORVATH_DEFAULT_ENDPOINT
    ")\n"
    "--env-file\tread the settings from this file instead of .env\n"
    "--insecure-http\tallow a plain http endpoint on another machine\n"
    "--output\toutput format: table or json\n"
    "--profile\tread the settings from NAME.env in ~/.config/korvath-dns\n"
    "--retries\tretries of a read after a passing fault, 0 for none\n"
    "--timeout\ttime limit on each exchange, such as 10s or 2m (default 30s)\n"
    "--verbose\treport each retry on standard error\n"
    "--verify\tafter a write, read the zone again to check the change\n";

// Builds the command line shown when a check fails. Nothing is quoted, so an empty last word shows
// only as a trailing space: {"__complete", ""} becomes "__complete ".
std::string join(const Args& args) {
  std::string s;
  for (const std::string& a : args) s.append(s.empty() ? "" : " ").append(a);
  return s;
}

// GoogleTest builds a new fixture for each test, so no test sees another's runner.
class Completion : public ::testing::Test {
 protected:
  // The last entry of args is the word being completed, and "" stands for a word not yet begun.
  // Both out and err are the whole stream, not a part to search for.
  struct Case {
    Args args;
    std::string out;
    std::string err;
  };

  // Every request succeeds, whatever its words.
  void expectAnswers(const std::vector<Case>& cases) const {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
    for (const Case& c : cases) {
      auto r = runner_.run(c.args);
      EXPECT_EQ(r.out, c.out) << "korvath-dns " << join(c.args);
      EXPECT_EQ(r.err, c.err) << "korvath-dns " << join(c.args);
      EXPECT_EQ(r.status, 0) << "korvath-dns " << join(c.args);
    }
  }

  // For tests that expect a failing status or look at only part of the output, which expectAnswers
  // cannot express.
  korvath::testgw::ProcessResult run(const Args& args) const { return runner_.run(args); }

 private:
  korvath::testgw::BinaryRunner runner_{KORVATH_BINARY};
};

// "__completeNoDesc" gives the same candidates without the tab and description. A begun word
// filters by prefix: "l" leaves only "list", and "--v" leaves two shared flags followed by the
// command's own "--value".
TEST_F(Completion, CommandsAndFlags) {
  expectAnswers({
      {{"__complete", ""},
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "config\tShow the settings and where each comes from\n"
       "help\tHelp about any command\n"
       "records\tRead and change the records of a zone\n"
       "zones\tList the zones the account can see\n"
       ":4\n",
       kNoFiles},
      {{"__completeNoDesc", ""}, "completion\nconfig\nhelp\nrecords\nzones\n:4\n", kNoFiles},
      {{"__complete", "records", "l"}, "list\tShow the records of a zone\n:4\n", kNoFiles},
      {{"__complete", "records", "--"},
       kPersistentFlags + "--help\thelp for records\n:4\n",
       kNoFiles},
      // --value may be given again, --name not.
      {{"__complete", "records", "set", "z", "--name", "www", "--value", "a", "--"},
       kPersistentFlags + "--help\thelp for set\n"
                          "--pref\tpreference of an MX or SRV record; defaults to the one the "
                          "value starts with, else the current one\n"
                          "--ttl\tTTL in seconds; defaults to the current TTL\n"
                          "--type\trecord type, for example TXT, A or AAAA\n"
                          "--value\trecord value; repeat for several values at the same name\n"
                          ":4\n",
       kNoFiles},
      {{"__completeNoDesc", "--output", "json", "records", "delete", "z", "--v"},
       "--verbose\n--verify\n--value\n:4\n",
       kNoFiles},
      {{"__complete", "help", "records", ""},
       "add\tAdd values at one name and type, keeping those there\n"
       "apply\tMake a zone match a master file\n"
       "delete\tRemove records at one name and type\n"
       "export\tWrite a zone as a master file\n"
       "list\tShow the records of a zone\n"
       "set\tReplace the records at one name and type\n"
       ":4\n",
       kNoFiles},
      {{"__complete", "completion", ""},
       "bash\tGenerate the autocompletion script for bash\n"
       "fish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\n"
       "zsh\tGenerate the autocompletion script for zsh\n"
       ":4\n",
       kNoFiles},
      {{"__complete", "completion", "zsh", "--"},
       kPersistentFlags +
           "--help\thelp for zsh\n--no-descriptions\tdisable completion descriptions\n:4\n",
       kNoFiles},
  });
}

// These choices carry no descriptions, so both request words give the same lines. The order is
// part of the check: "table" comes before "json". The prefix "C" cuts the nine types to CAA and
// CNAME.
TEST_F(Completion, ValuesOfFlagsWithChoices) {
  const std::string types = "A\nAAAA\nCAA\nCNAME\nMX\nNS\nPTR\nSRV\nTXT\n:4\n";
  expectAnswers({
      {{"__complete", "zones", "--output", ""}, "table\njson\n:4\n", kNoFiles},
      {{"__complete", "--output", "j"}, "json\n:4\n", kNoFiles},
      {{"__complete", "records", "list", "z", "--type", ""}, types, kNoFiles},
      {{"__completeNoDesc", "records", "set", "z", "--type", ""}, types, kNoFiles},
      {{"__complete", "records", "delete", "z", "--value", "x", "--type", "C"},
       "CAA\nCNAME\n:4\n",
       kNoFiles},
  });
}

// The first and last rows differ only by "-h", which turns the answer from ":0" to ":4".
TEST_F(Completion, ArgumentsFallBackToFileNamesExceptBelowCompletion) {
  expectAnswers({
      {{"__complete", "records", "list", ""}, ":0\n", kDefault},
      // The value of a flag without choices.
      {{"__complete", "records", "set", "z", "--name", ""}, ":0\n", kDefault},
      {{"__complete", "--endpoint", ""}, ":0\n", kDefault},
      {{"__complete", "zones", ""}, ":0\n", kDefault},
      {{"__complete", "completion", "bash", ""}, ":4\n", kNoFiles},
      {{"__complete", "records", "list", "-h", ""}, ":4\n", kNoFiles},
  });
}

// The mistake lies in a word before the one being completed. The request still exits with 0 and
// prints ":0", while the reason goes to standard error ahead of the directive line.
TEST_F(Completion, CommandLinesInErrorAnswerNothingAndSayWhy) {
  expectAnswers({
      {{"__complete", "zone", ""},
       ":0\n",
       "unknown command \"zone\" for \"korvath-dns\"\n\nDid you mean this?\n\tzones\n\n" +
           kDefault},
      {{"__complete", "records", "set", "z", "--ttl", "1h", "--"},
       ":0\n",
       "invalid argument \"1h\" for \"--ttl\" flag: \"1h\" is not an integer\n" + kDefault},
      {{"__complete", "zones", "-o", ""}, ":0\n", "unknown shorthand flag: 'o' in -o\n" + kDefault},
  });
  // No word at all is not the same as an empty word: here the command itself fails, with no
  // directive on either stream.
  auto r = run({"__complete"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: requires at least 1 arg(s), only received 0\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Completion, ScriptsAskForDescriptionsUnlessToldNot) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    auto with = run({"completion", shell});
    auto without = run({"completion", shell, "--no-descriptions"});
    EXPECT_EQ(with.status, 0) << shell;
    EXPECT_EQ(with.err, "") << shell;
    EXPECT_NE(with.out.find("korvath-dns"), std::string::npos) << shell;
    // This text is also found inside "__completeNoDesc", so only together with the next check does
    // it show that the script asks for descriptions.
    EXPECT_NE(with.out.find("__complete"), std::string::npos) << shell;
    EXPECT_EQ(with.out.find("__completeNoDesc"), std::string::npos) << shell;
    EXPECT_EQ(without.status, 0) << shell;
    EXPECT_NE(without.out.find("__completeNoDesc"), std::string::npos) << shell;
  }
  // zsh reads the "#compdef" tag from the first line of a completion file, so nothing may be
  // printed before it.
  EXPECT_TRUE(run({"completion", "zsh"}).out.starts_with("#compdef korvath-dns\n"));
}

TEST_F(Completion, AScriptThatCannotBeWrittenFails) {
  // The argument after the script text becomes $0, so the binary's path needs no quoting inside
  // the script. With exec the binary replaces the shell, and the status checked is its own. Writes
  // to /dev/full fail as if the disk were full.
  auto r = korvath::testgw::runProcess(
      "/bin/sh", {"-c", "exec \"$0\" completion bash >/dev/full", KORVATH_BINARY}, {}, "/");
  EXPECT_EQ(r.err, "error: write standard output: no space left on device\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
