// The command line of the built binary, argument by argument: exact standard output, standard
// error and exit status, and every help page byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "korvath_version.h"
#include "support/process.h"

namespace {

using Args = std::vector<std::string>;

// Closes the page of every command below the root. It starts with a line feed, which makes the
// blank line after a page's own flags, so a page must end its flag list with exactly one line feed
// before adding it. The endpoint is joined in from the build's setting, so another default needs
// no edit here. Strings at this level are built in the order they are written: this one has to
// stay above the pages that use it.
const std::string kGlobalFlags =
    "\n"
    "Global Flags:\n"
    "      --dry-run           show what would change without sending it\n"
    "      --endpoint string   override the gateway URL (default " KORVATH_DEFAULT_ENDPOINT
    ")\n"
    "      --env-file string   read the settings from this file instead of .env\n"
    "      --insecure-http     allow a plain http endpoint on another machine\n"
    "      --output string     output format: table or json (default \"table\")\n"
    "      --profile string    read the settings from NAME.env in ~/.config/korvath-dns\n"
    "      --retries int       retries of a read after a passing fault, 0 for none (default 3)\n"
    "      --timeout string    time limit on each exchange, such as 10s or 2m (default 30s)\n"
    "  -v, --verbose           report each retry on standard error\n"
    "      --verify            after a write, read the zone again to check the change\n";

// Used twice: at the end of the root page on standard output, and after "Unknown help topic" on
// standard error. It does not add kGlobalFlags, because the root lists the same flags in one block
// together with --help and --version; a changed global flag therefore has to be edited in both
// places. The raw string is closed and opened again around the endpoint, and the ")" right after
// the second opening is the bracket that ends "(default ...".
const std::string kRootUsage =
    R"(Usage:
  korvath-dns [command]

Examples:
  cp .env.example .env && chmod 600 .env

  ./korvath-dns zones
  ./korvath-dns records list example.com
  ./korvath-dns records set example.com --name @ --type TXT --value 'v=spf1 -all' --dry-run

Available Commands:
  completion  Generate the autocompletion script for the specified shell
  config      Show the settings and where each comes from
  help        Help about any command
  records     Read and change the records of a zone
  zones       List the zones the account can see

Flags:
      --dry-run           show what would change without sending it
      --endpoint string   override the gateway URL (default )" KORVATH_DEFAULT_ENDPOINT R"()
      --env-file string   read the settings from this file instead of .env
  -h, --help              help for korvath-dns
      --insecure-http     allow a plain http endpoint on another machine
      --output string     output format: table or json (default "table")
      --profile string    read the settings from NAME.env in ~/.config/korvath-dns
      --retries int       retries of a read after a passing fault, 0 for none (default 3)
      --timeout string    time limit on each exchange, such as 10s or 2m (default 30s)
  -v, --verbose           report each retry on standard error
      --verify            after a write, read the zone again to check the change
      --version           version for korvath-dns

Use "korvath-dns [command] --help" for more information about a command.
)";

// The long text is followed by the same usage that a wrong help topic prints. The page is expected
// for a bare run, for -h and --help, and for help without a topic.
const std::string kRootPage = R"(korvath-dns talks to the Korvath DNS gateway and lets you list your
zones, read their records and change them.

Credentials are read from the environment and from one settings file: the
--env-file, else the --profile NAME.env in ~/.config/korvath-dns (or in
$XDG_CONFIG_HOME/korvath-dns), else .env in the working directory, else
default.env in that folder. Only the KORVATH_ settings below are taken from
the file; other names in it are ignored, and nothing in it changes the
environment. Real environment variables win over the file, so a one-off
override needs no edit:

  KORVATH_CONTEXT=1 ./korvath-dns zones

Copy .env.example to .env and fill it in; korvath-dns config shows where each
setting comes from:

  KORVATH_USER         the gateway user
  KORVATH_PASSWORD     the gateway password
  KORVATH_CONTEXT      the project the records belong to (Korvath uses 10)
  KORVATH_TOKEN        six-digit 2FA code, if two-factor authentication is on
  KORVATH_TOTP_SECRET  the 2FA secret (base32), for a fresh code per request
  KORVATH_ENDPOINT     override the gateway URL, e.g. the demo system
  KORVATH_ALLOW_HTTP   1 allows a plain http endpoint on another machine
  KORVATH_TIMEOUT      time limit on each exchange, such as 10s (default 30s)

An endpoint from a file is used only with the password of that same file.
Keep .env out of git and readable only by you: chmod 600 .env

DNS changes are public and propagate within seconds, so every command that
writes has a --dry-run flag. Use it first.

)" + kRootUsage;

// Blanks count, as pages are compared byte for byte. In each flag block the descriptions start
// three blanks after the longest flag of that block. Here --help is the only one, so it has three;
// a longer flag would move the whole column, as --type does in kListPage.
const std::string kZonesPage =
    R"(List every DNS zone the account has access to, with the name server that
serves it.

This is also the quickest way to check that credentials, context and network
path are all working: it is read-only and touches nothing.

The name server shown is the value the gateway requires when changing
records, so this is what the write commands rely on.

Usage:
  korvath-dns zones [flags]

Examples:
  # every zone
  korvath-dns zones

  # one zone per line, for scripting
  korvath-dns zones --output json

Flags:
  -h, --help   help for zones
)" + kGlobalFlags;

// The page of a group differs from that of a single command: its usage line says [command], it
// lists its commands, and a closing hint comes after the global flags. The raw string for that
// hint starts with a line break, which gives the blank line before it.
const std::string kRecordsPage = R"(Read and change the records of a zone.

A record is addressed by its name relative to the zone: "@" is the zone apex,
"www" is www.example.com. A name and type can hold several values.

Setting a record replaces every value that name and type currently has, so
there is nothing to delete first. Writes are public the moment they land, so
run them with --dry-run first.

Usage:
  korvath-dns records [command]

Examples:
  korvath-dns records list example.com
  korvath-dns records list example.com --type TXT

Available Commands:
  add         Add values at one name and type, keeping those there
  apply       Make a zone match a master file
  delete      Remove records at one name and type
  export      Write a zone as a master file
  list        Show the records of a zone
  set         Replace the records at one name and type

Flags:
  -h, --help   help for records
)" + kGlobalFlags + R"(
Use "korvath-dns records [command] --help" for more information about a command.
)";

// Also the answer to "records list a b -h", although the command takes one zone: a request for
// help is met before the arguments are counted.
const std::string kListPage =
    R"(Show the records of a zone. Use --type to narrow the output to one record
type, for example TXT, A or AAAA.

This is read-only.

Usage:
  korvath-dns records list <zone> [flags]

Examples:
  korvath-dns records list example.com
  korvath-dns records list example.com --type TXT
  korvath-dns records list example.com --output json

Flags:
  -h, --help          help for list
      --type string   only show records of this type, for example TXT
)" + kGlobalFlags;

// Inside a raw string a backslash at the end of a line stays in the text along with the line
// break, so the last example is printed over two lines, ready to paste into a shell. In an
// ordinary literal the two source lines would be joined.
const std::string kSetPage = R"(Replace every value of one record name and type.

Pass --value more than once to set several values at the same name. Anything
currently there is removed in the same task, so a rejected change leaves the
zone untouched.

--ttl defaults to the TTL the record already has. Use @ for the zone apex.

Usage:
  korvath-dns records set <zone> [flags]

Examples:
  # preview first, then apply
  korvath-dns records set example.com --name @ --type A --value 192.0.2.10 --dry-run
  korvath-dns records set example.com --name @ --type A --value 192.0.2.10

  # several TXT values at once
  korvath-dns records set example.com --name @ --type TXT \
    --value 'v=spf1 -all' --value 'site-verification=4f2a9c71'

Flags:
  -h, --help                help for set
      --name string         record name relative to the zone, or absolute with a final dot; "@" is the zone apex (default "@")
      --pref int            preference of an MX or SRV record; defaults to the one the value starts with, else the current one
      --ttl int             TTL in seconds; defaults to the current TTL
      --type string         record type, for example TXT, A or AAAA
      --value stringArray   record value; repeat for several values at the same name
)" + kGlobalFlags;

// The lines for --name and --type are the same, word for word, as in kSetPage, while the one for
// --value differs, since here it narrows what is removed. A new wording for the shared flags has
// to go into both pages.
const std::string kDeletePage = R"(Remove records at one name and type.

Without --value every record of that name and type goes. With one or more
--value only those are removed.

Usage:
  korvath-dns records delete <zone> [flags]

Examples:
  korvath-dns records delete example.com --name @ --type TXT --value 'v=spf1 -all' --dry-run
  korvath-dns records delete example.com --name @ --type TXT --value 'v=spf1 -all'

Flags:
  -h, --help                help for delete
      --ignore-not-found    exit 0 when nothing matches (nothing is sent)
      --name string         record name relative to the zone, or absolute with a final dot; "@" is the zone apex (default "@")
      --type string         record type, for example TXT, A or AAAA
      --value stringArray   only remove this value; repeat for several
)" + kGlobalFlags;

// Flags are sorted by their long names, and a short form does not change the place: "-h, --help"
// stands between --dir and --ignore. A new flag has to be put in by the same rule.
const std::string kExportPage =
    R"(Write a zone as a master file (RFC 1035 zone file) to standard output.

Names are relative to the zone's $ORIGIN ("@" is the apex) and every record
carries its own TTL. The SOA record, and an NS record for the system name
server where the zone lists none at its apex, are kept by the provider: they
are there so that zone checkers accept the file, and apply never changes them.
The same zone always gives the same file, so exports can be diffed and
committed.

With --ignore, record sets that another program manages (for example an ACME
client's _acme-challenge records) are left out, and the rules are written at
the top of the file, so that an apply of the file leaves those sets alone.

Edit the file and bring the zone in line with it using apply.

With --all and --dir, every zone of the account is written to <dir>/<zone>.zone
(the name in lower case, "/" written as "_"), each file exactly what the export
of that zone alone writes. A file is replaced whole, and only when the zone
changed; files of zones that the account no longer has are left alone and
listed, and --output json reports the run as one JSON object. On a terminal, a
progress line on standard error shows the zone, the time taken and the time
left at the gateway's pace.

Usage:
  korvath-dns records export (<zone> | --all --dir <dir>) [flags]

Examples:
  korvath-dns records export example.com > example.com.zone
  korvath-dns records export example.com --type MX
  korvath-dns records export example.com --ignore _acme-challenge > example.com.zone

  # every zone of the account, one file each
  korvath-dns records export --all --dir zones/

Flags:
      --all                  export every zone of the account (needs --dir)
      --dir string           with --all: the folder to write <zone>.zone files to
  -h, --help                 help for export
      --ignore stringArray   leave out record sets that another program manages: NAME or NAME:TYPE[,TYPE...]; repeat for several
      --type string          only export records of this type, for example TXT
)" + kGlobalFlags;

// The limit reads "more than 30%", so by this text a zone of 10 records may lose or change 3 of
// them but not 4 without --force, and a zone of 9 has no such limit. These numbers and the exit
// status 2 are promises to scripts: a change in the command's behavior has to reach this page as
// well.
const std::string kApplyPage =
    R"(Make a zone match a master file, in one update that lands whole or not at all.

Records are compared per name and type. A record set that differs from the
file (values, TTLs or preferences) is replaced, a set only in the file is
added, and a set only in the zone is kept and listed as kept, unless --prune
removes it. The SOA record and the NS records at the apex are never changed;
the file's SOA is ignored. A record without a TTL takes the $TTL, else the
previous record's.

Record sets that another program manages are left alone with --ignore NAME or
NAME:TYPE[,TYPE...] (NAME is a pattern over the relative name: "*" stands for
any run of characters), or with a line ";; korvath-dns: ignore PATTERN" in the
file: they are never changed, removed or reported, and the file may not hold
them.

Every error in the file (a line that does not read, a name outside the zone, a
CNAME beside other data or at the apex, an MX, NS or SRV target that is a
CNAME) is reported with its line, and nothing is changed.

When a zone of at least 10 records would lose or change more than 30% of them
(--max-change), or --prune meets a file without records, apply refuses and
sends nothing; --force applies it anyway.

Run it with --dry-run first: it prints every record to remove and to add
(--output json prints them as one JSON object). With --exit-code a dry run
exits with status 2 when something would change and 0 when nothing would, so a
CI job can notice drift.

With --dir, every <zone>.zone file of the folder (as export --all writes them)
is applied to the zone of its name. Every file is read and checked first, and
a file for a zone that the account lacks is an error: any error in any file,
or any zone beyond --max-change, and nothing is sent to any zone. Then every
zone is compared with its file, the plans are printed together, and each zone
that changes gets its one update. --prune, --dry-run, --exit-code (2 when any
zone would change) and --force apply to every zone; --output json prints one
object per zone in one JSON array. When an update fails, the run stops and
says which zones were changed before it.

Usage:
  korvath-dns records apply (<zone> <file> | --dir <dir>) [flags]

Examples:
  # export, edit, preview, apply
  korvath-dns records export example.com > example.com.zone
  $EDITOR example.com.zone
  korvath-dns records apply example.com example.com.zone --dry-run
  korvath-dns records apply example.com example.com.zone

  # in CI: fail when the zone drifted from the committed file
  korvath-dns records apply example.com example.com.zone --dry-run --exit-code

  # prune, leaving the ACME client's records alone
  korvath-dns records apply example.com example.com.zone --prune --ignore '_acme-challenge*'

  # every zone of the account from its file in zones/
  korvath-dns records apply --dir zones/ --dry-run

Flags:
      --dir string           apply every <zone>.zone file of this folder to its zone
      --exit-code            with --dry-run: exit 2 when something would change
      --force                apply even beyond --max-change, or prune with an empty file
  -h, --help                 help for apply
      --ignore stringArray   leave record sets that another program manages alone: NAME or NAME:TYPE[,TYPE...]; repeat for several
      --max-change int       refuse to remove or change more than this percentage of a zone of 10 records or more (default 30)
      --prune                also remove record sets that the file lacks
)" + kGlobalFlags;

// Reached by "help help" and "help -h". Plain "help" gives the root page instead, so the two must
// not be mixed up in the cases.
const std::string kHelpPage = R"(Help provides help for any command in the application.
Simply type korvath-dns help [path to command] for full details.

Usage:
  korvath-dns help [command] [flags]

Flags:
  -h, --help   help for help
)" + kGlobalFlags;

// Built like kRecordsPage, with the closing hint after the global flags. The group run without a
// shell prints this page and ends with status 0.
const std::string kCompletionPage =
    R"(Generate the autocompletion script for korvath-dns for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  korvath-dns completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion
)" + kGlobalFlags +
    R"(
Use "korvath-dns completion [command] --help" for more information about a command.
)";

// The usage of a shell command of `completion`: bash alone has no " [flags]" in its use line.
std::string shellUsage(const std::string& shell) {
  // Runs while the shell pages below are being built, before main, so it may use only strings
  // defined above it, here kGlobalFlags. For "zsh" the usage line becomes "korvath-dns completion
  // zsh [flags]", for "bash" it stops after the name.
  std::string flagsMark = shell == "bash" ? "" : " [flags]";
  std::string column = shell == "powershell" ? "" : std::string(10 - shell.size(), ' ');
  return "Usage:\n  korvath-dns completion " + shell + flagsMark +
         "\n\nFlags:\n"
         "  -h, --help              help for " +
         shell +
         "\n"
         "      --no-descriptions   disable completion descriptions\n" +
         kGlobalFlags;
}

// The path in the text matters: bash-completion finds a script in that folder by the name of the
// command, so the file is called korvath-dns, without an ending.
const std::string kBashPage = R"(Generate the autocompletion script for the bash shell.

The script relies on the bash-completion package; install it with the system's
package manager if the shell does not have it yet.

To load completions into the current shell:

  source <(korvath-dns completion bash)

To load them into every new shell, write the script once into your own
completion directory:

  mkdir -p ~/.local/share/bash-completion/completions
  korvath-dns completion bash > ~/.local/share/bash-completion/completions/korvath-dns

A new shell picks it up.

)" + shellUsage("bash");

// zsh takes completion functions from files whose names start with an underscore, and its arrays
// count from 1, hence the path in the example. The quotes around it are harmless in a raw string;
// only a closing bracket directly followed by a quote would end the literal.
const std::string kZshPage = R"(Generate the autocompletion script for the zsh shell.

Completion has to be switched on in zsh first. If it is not, add this line to
~/.zshrc:

  autoload -U compinit; compinit

To load completions into the current shell:

  source <(korvath-dns completion zsh)

To load them into every new shell, write the script once as _korvath-dns into a
directory on your $fpath:

  korvath-dns completion zsh > "${fpath[1]}/_korvath-dns"

A new shell picks it up.

)" + shellUsage("zsh");

// fish looks for a file named after the command with the ending .fish, so the name in the example
// is part of what makes it work.
const std::string kFishPage = R"(Generate the autocompletion script for the fish shell.

To load completions into the current shell:

  korvath-dns completion fish | source

To load them into every new shell, write the script once into fish's
completion directory:

  korvath-dns completion fish > ~/.config/fish/completions/korvath-dns.fish

A new shell picks it up.

)" + shellUsage("fish");

// Gives no file to write, unlike the other three shells: the text sends the reader to the profile,
// which runs the command at each start.
const std::string kPowershellPage = R"(Generate the autocompletion script for powershell.

To load completions into the current shell:

  korvath-dns completion powershell | Out-String | Invoke-Expression

To load them into every new shell, add the output of the command above to
your PowerShell profile.

)" + shellUsage("powershell");

// Labels a failed check with its command line: {"records", "list"} gives "records list". Nothing
// is quoted, so an argument with a blank in it looks like two.
std::string join(const Args& args) {
  std::string s;
  for (const std::string& a : args) s.append(s.empty() ? "" : " ").append(a);
  return s;
}

// One run and all that it must leave behind. The texts are compared whole, so an empty out or err
// means that nothing at all may be printed there.
struct Case {
  Args args;
  std::string out;
  std::string err;
  int status;
};

class CommandLine : public ::testing::Test {
 protected:
  korvath::testgw::ProcessResult run(const Args& args) const { return runner_.run(args); }

  // Uses EXPECT and not ASSERT, so a failing case does not hide those after it. Each check repeats
  // the command line, since a table gives all its failures the same source line.
  void expectCases(const std::vector<Case>& cases) const {
    for (const Case& c : cases) {
      auto r = run(c.args);
      EXPECT_EQ(r.out, c.out) << "korvath-dns " << join(c.args);
      EXPECT_EQ(r.err, c.err) << "korvath-dns " << join(c.args);
      EXPECT_EQ(r.status, c.status) << "korvath-dns " << join(c.args);
    }
  }

 private:
  // A clean environment and an empty working directory: no credentials anywhere.
  korvath::testgw::BinaryRunner runner_{KORVATH_BINARY};
};

TEST_F(CommandLine, HelpPages) {
  // A page goes to standard output with status 0 and leaves standard error empty. "records -h
  // list" shows the group and not the list command, because -h takes the word after it along; with
  // -h at the end, "records list -h" reaches the command itself.
  const std::vector<Case> cases = {
      {{}, kRootPage, "", 0},
      {{"-h"}, kRootPage, "", 0},
      {{"--help"}, kRootPage, "", 0},
      {{"help"}, kRootPage, "", 0},
      // --help and -h take the next argument with them while the command is chosen.
      {{"--help", "zones"}, kRootPage, "", 0},
      {{"-h", "zones"}, kRootPage, "", 0},
      {{"zones", "--help"}, kZonesPage, "", 0},
      {{"--output", "json", "zones", "-h"}, kZonesPage, "", 0},
      {{"records"}, kRecordsPage, "", 0},
      {{"records", "--help"}, kRecordsPage, "", 0},
      {{"records", "-h", "list"}, kRecordsPage, "", 0},
      {{"records", "list", "-h"}, kListPage, "", 0},
      {{"records", "list", "a", "b", "-h"}, kListPage, "", 0},
      {{"records", "set", "--help"}, kSetPage, "", 0},
      {{"records", "delete", "-h"}, kDeletePage, "", 0},
      {{"records", "export", "--help"}, kExportPage, "", 0},
      {{"records", "apply", "-h"}, kApplyPage, "", 0},
      {{"help", "help"}, kHelpPage, "", 0},
      {{"help", "-h"}, kHelpPage, "", 0},
      {{"completion"}, kCompletionPage, "", 0},
      {{"completion", "bash", "--help"}, kBashPage, "", 0},
      {{"completion", "zsh", "--help"}, kZshPage, "", 0},
      {{"completion", "fish", "-h"}, kFishPage, "", 0},
      {{"completion", "powershell", "-h"}, kPowershellPage, "", 0},
  };
  expectCases(cases);
}

TEST_F(CommandLine, HelpCommand) {
  // The topic is followed as far as its words name commands and the rest is dropped: "records
  // nosuch" gives the page of records. Only an unknown first word is an error, which goes to
  // standard error with the root usage. That message puts each word in backquotes, but a word that
  // holds a backquote, such as x`y, in double quotes. The value of --output is not taken for a
  // topic.
  const std::vector<Case> cases = {
      {{"help", "records", "set"}, kSetPage, "", 0},
      {{"help", "records"}, kRecordsPage, "", 0},
      {{"help", "records", "nosuch"}, kRecordsPage, "", 0},
      {{"help", "zones", "extra"}, kZonesPage, "", 0},
      {{"help", "completion", "zsh"}, kZshPage, "", 0},
      {{"help", "--output", "json", "zones"}, kZonesPage, "", 0},
      // A topic that is not there: the usage, and a status that says so.
      {{"help", "nosuch"}, "", "Unknown help topic [`nosuch`]\n" + kRootUsage, 1},
      {{"help", "nosuch", "a b", "x`y"},
       "",
       "Unknown help topic [`nosuch` `a b` \"x`y\"]\n" + kRootUsage,
       1},
      // The request command is not part of the tree unless it is run.
      {{"help", "__complete"}, "", "Unknown help topic [`__complete`]\n" + kRootUsage, 1},
      {{"help", "--bogus"}, "", "error: unknown flag: --bogus\n", 1},
  };
  expectCases(cases);
}

// Each case ends with status 1 and an empty standard output, so a script never takes an error for
// data. A boolean flag takes a value only after "=": in "--dry-run false" the second word counts
// as another argument, hence "received 2". 0x8000000000000000 is 2^63, one more than a signed
// 64-bit integer holds; it reads as a number, so the message speaks of the range, while "1h" is no
// number at all.
TEST_F(CommandLine, Errors) {
  // The hints expected here are commands at most two edits away, ignoring case, or ones that start
  // with the word typed. "lst" is one edit from list and two from set; "tcsh" is two from each of
  // bash, zsh and fish; "rec" is far from records but begins it. "hel" gets no hint, although help
  // is one letter away. In "-h records list" the flag takes "records" along, which leaves "list"
  // as an unknown command of the root.
  const std::vector<Case> cases = {
      {{"zone"},
       "",
       "error: unknown command \"zone\" for \"korvath-dns\"\n\nDid you mean this?\n\tzones\n\n",
       1},
      {{"rec"},
       "",
       "error: unknown command \"rec\" for \"korvath-dns\"\n\nDid you mean this?\n\trecords\n\n",
       1},
      {{"ZONES"},
       "",
       "error: unknown command \"ZONES\" for \"korvath-dns\"\n\nDid you mean this?\n\tzones\n\n",
       1},
      {{"frobnicate"}, "", "error: unknown command \"frobnicate\" for \"korvath-dns\"\n", 1},
      {{"hel"}, "", "error: unknown command \"hel\" for \"korvath-dns\"\n", 1},
      {{"nosuch", "-h"}, "", "error: unknown command \"nosuch\" for \"korvath-dns\"\n", 1},
      {{"-h", "records", "list"}, "", "error: unknown command \"list\" for \"korvath-dns\"\n", 1},
      {{"zones", "extra"}, "", "error: unknown command \"extra\" for \"korvath-dns zones\"\n", 1},
      // A word that names no command of a group is a mistyped command, wherever it stands
      // and whatever follows it.
      {{"records", "lst", "example.com"},
       "",
       "error: unknown command \"lst\" for \"korvath-dns records\"\n\nDid you mean this?\n"
       "\tlist\n\tset\n\n",
       1},
      {{"records", "nosuch"},
       "",
       "error: unknown command \"nosuch\" for \"korvath-dns records\"\n",
       1},
      {{"--output", "json", "records", "DELETE", "-h"},
       "",
       "error: unknown command \"DELETE\" for \"korvath-dns records\"\n\nDid you mean this?\n"
       "\tdelete\n\n",
       1},
      {{"completion", "tcsh"},
       "",
       "error: unknown command \"tcsh\" for \"korvath-dns completion\"\n\nDid you mean this?\n"
       "\tbash\n\tzsh\n\tfish\n\n",
       1},
      {{"completion", "nosuch"},
       "",
       "error: unknown command \"nosuch\" for \"korvath-dns completion\"\n",
       1},
      {{"completion", "bash", "extra"},
       "",
       "error: unknown command \"extra\" for \"korvath-dns completion bash\"\n",
       1},
      {{"records", "list"}, "", "error: accepts 1 arg(s), received 0\n", 1},
      {{"records", "list", "a", "b"}, "", "error: accepts 1 arg(s), received 2\n", 1},
      {{"records", "set", "z", "--dry-run", "false"},
       "",
       "error: accepts 1 arg(s), received 2\n",
       1},
      {{"records", "delete", "--name", "www"}, "", "error: accepts 1 arg(s), received 0\n", 1},
      {{"__complete"}, "", "error: requires at least 1 arg(s), only received 0\n", 1},
      {{"zones", "-o", "json"}, "", "error: unknown shorthand flag: 'o' in -o\n", 1},
      {{"zones", "--type", "A"}, "", "error: unknown flag: --type\n", 1},
      {{"records", "list", "z", "--ttl=5"}, "", "error: unknown flag: --ttl\n", 1},
      {{"records", "set", "z", "--name"}, "", "error: flag needs an argument: --name\n", 1},
      {{"records", "set", "z", "--type", "A", "--ttl", "1h"},
       "",
       "error: invalid argument \"1h\" for \"--ttl\" flag: \"1h\" is not an integer\n",
       1},
      {{"records", "set", "z", "--ttl", "0x8000000000000000"},
       "",
       "error: invalid argument \"0x8000000000000000\" for \"--ttl\" flag: "
       "\"0x8000000000000000\" is out of range for a 64-bit integer\n",
       1},
      {{"--dry-run=maybe", "zones"},
       "",
       "error: invalid argument \"maybe\" for \"--dry-run\" flag: \"maybe\" is not a boolean: "
       "use true or false\n",
       1},
      {{"zones", "--help=maybe"},
       "",
       "error: invalid argument \"maybe\" for \"-h, --help\" flag: \"maybe\" is not a boolean: "
       "use true or false\n",
       1},
      {{"---x"}, "", "error: bad flag syntax: ---x\n", 1},
      {{"zones", "--=json"}, "", "error: bad flag syntax: --=json\n", 1},
      // A flag error wins over -h and over the number of arguments.
      {{"records", "list", "-h", "--bogus"}, "", "error: unknown flag: --bogus\n", 1},
      {{"records", "list", "--bogus"}, "", "error: unknown flag: --bogus\n", 1},
  };
  expectCases(cases);
}

// Command lines that reach the same action in the same way end the same way, whatever that
// action does.
TEST_F(CommandLine, EquivalentCommandLines) {
  // Flags may stand before or after the command, and "--flag value" equals "--flag=value". After
  // "--" a word with a dash is an argument, so "-odd" is accepted as a zone; that pair names two
  // different zones and so counts on an outcome that does not mention the zone. A single "-" is an
  // argument even without "--".
  const std::vector<std::pair<Args, Args>> pairs = {
      {{"--output", "json", "zones"}, {"zones", "--output", "json"}},
      {{"--output=json", "zones"}, {"zones", "--output", "json"}},
      {{"--dry-run", "records", "set", "z", "--type", "A"},
       {"records", "set", "z", "--type=A", "--dry-run=true"}},
      {{"records", "list", "--", "-odd"}, {"records", "list", "odd"}},
      {{"records", "list", "-"}, {"records", "list", "--", "-"}},
      {{"records", "set", "z", "--value", "a,b"}, {"records", "set", "z", "--value=a,b"}},
  };
  for (const auto& [a, b] : pairs) {
    // Both are real runs of the binary, compared with each other and not with a fixed text, so the
    // messages of the action can change without an edit here.
    auto ra = run(a);
    auto rb = run(b);
    EXPECT_EQ(ra.out, rb.out) << join(a) << " vs " << join(b);
    EXPECT_EQ(ra.err, rb.err) << join(a) << " vs " << join(b);
    EXPECT_EQ(ra.status, rb.status) << join(a) << " vs " << join(b);
    // Both got past the command line to the action.
    for (const char* parserError : {"error: unknown ", "error: accepts ", "error: invalid argument",
                                    "error: bad flag", "error: flag needs"}) {
      // rfind with position 0 can match only at the very start, so a result other than 0 means
      // that the message does not begin this way. Without this check two command lines refused
      // with the same message would pass as equal. Looking at the first run is enough, as the
      // second was compared with it above.
      EXPECT_NE(ra.err.rfind(parserError, 0), 0u) << join(a) << ": " << ra.err;
    }
  }
}

TEST_F(CommandLine, Version) {
  // The project's version, and the commit of a build from a git checkout.
  EXPECT_TRUE(
      std::regex_match(KORVATH_VERSION, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+(\+g[0-9a-f]+)?)")))
      << KORVATH_VERSION;
  const std::string version = "korvath-dns " KORVATH_VERSION "\n";
  // --version belongs to the root alone, which is why it is listed in kRootUsage but not in
  // kGlobalFlags, and why zones refuses it. "--version=false" counts as not given and leaves a
  // bare run with the root page; -h wins over --version.
  expectCases({
      {{"--version"}, version, "", 0},
      {{"--output", "json", "--version"}, version, "", 0},
      {{"--version=false"}, kRootPage, "", 0},
      {{"--version", "-h"}, kRootPage, "", 0},
      {{"zones", "--version"}, "", "error: unknown flag: --version\n", 1},
  });
  auto sandbox = korvath::testgw::BinaryRunner(KORVATH_SANDBOX_BINARY).run({"--version"});
  EXPECT_EQ(sandbox.out, "korvath-sandbox " KORVATH_VERSION "\n");
  EXPECT_EQ(sandbox.err, "");
  EXPECT_EQ(sandbox.status, 0);
  // /dev/full opens normally and fails each write for lack of space, so the error shows up only
  // when the output is really written. The word after the script becomes $0, which hands over the
  // path of the binary without quoting it into the script, and exec puts the program in the
  // shell's place, so the status is the program's own.
  auto full = korvath::testgw::runProcess(
      "/bin/sh", {"-c", "exec \"$0\" --version >/dev/full", KORVATH_BINARY}, {}, "/");
  EXPECT_EQ(full.err, "error: write standard output: no space left on device\n");
  EXPECT_EQ(full.status, 1);
}

// A script that asks for a page learns whether it got it: a closed (`>&-`) or full standard
// output fails the run, for the flag, the bare group and the help command alike.
TEST_F(CommandLine, HelpPageThatCannotBeWrittenFailsTheRun) {
  // Hides the outer Case in this test. The arguments are one string here because they become part
  // of a shell script, next to the redirection.
  struct Case {
    std::string args, redirect, err;
  };
  // The two redirections fail for different reasons, a closed descriptor and a full device, and
  // the message has to name the right one. The empty string is the run without arguments, which
  // prints the root page too.
  const Case cases[] = {
      {"--help", ">&-", "error: write standard output: bad file descriptor\n"},
      {"--help", ">/dev/full", "error: write standard output: no space left on device\n"},
      {"records", ">/dev/full", "error: write standard output: no space left on device\n"},
      {"help zones", ">/dev/full", "error: write standard output: no space left on device\n"},
      {"", ">/dev/full", "error: write standard output: no space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.redirect);
    // The arguments are pasted into the script unquoted on purpose: the shell splits "help zones"
    // into two words. A case whose argument holds a blank or a special character would need its
    // own quotes.
    auto r = korvath::testgw::runProcess(
        "/bin/sh", {"-c", "exec \"$0\" " + c.args + " " + c.redirect, KORVATH_BINARY}, {}, "/");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
  // The sandbox binary fails in the same way, but its message gives no reason after "write
  // standard output", so it is checked apart from the table.
  auto sandbox = korvath::testgw::runProcess(
      "/bin/sh", {"-c", "exec \"$0\" --help >/dev/full", KORVATH_SANDBOX_BINARY}, {}, "/");
  EXPECT_EQ(sandbox.err, "error: write standard output\n");
  EXPECT_EQ(sandbox.status, 1);
}

}  // namespace
