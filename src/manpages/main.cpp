// korvath-manpages: writes the manual pages of korvath-dns and korvath-sandbox at build time,
// from the same command tree and flag table that their help pages come from.
//
//   korvath-manpages <version> <date> <folder>
//
// writes <folder>/korvath-dns.1 and <folder>/korvath-sandbox.1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/completion.h"
#include "cli/help.h"
#include "cli/manpage.h"
#include "cmd/root.h"
#include "sandbox/options.h"

namespace {

using korvath::cli::ManItem;
using korvath::cli::ManPage;
using korvath::cli::ManSection;

// A raw string, so the backslashes in \n, \r and \$ reach the page as typed and are not turned
// into control characters. It starts without a line break because dnsFiles puts the blank line
// before it.
constexpr std::string_view kDotenvRules =
    R"(Each line holds one setting, NAME=value or NAME: value, optionally after the word
export and a blank. Blank lines and lines that start with # are skipped.

An unquoted value runs to the end of its line; blanks around it are dropped, and a #
with a blank before it starts a comment. In single quotes a value is taken literally,
also over several lines. In double quotes \n and \r stand for a line feed and a
carriage return, and a backslash keeps the next character as it is.

In unquoted and double-quoted values, $NAME or ${NAME} is replaced by the value that
NAME received earlier in the same file (the environment is not consulted); \$ gives a
literal dollar sign.

Only the KORVATH_ settings are taken from the file, and a variable present in the
environment, even when empty, wins over it. Other names serve only as references, and
the file never changes the environment: proxies and certificate paths come from the
real environment alone. The file must be a regular file (a link to one is fine) of at
most 1 MiB. A file that does not parse stops the command with an error that names the
line. When the file can be read by the group or by others the command warns, and goes
on.)";

// The statuses of korvath-dns. The text is written by hand and not drawn from the command tree, so
// a change to what a command returns must be repeated here. Status 2 has an item of its own
// because it reports a difference, not a failure: a script that treats each nonzero status alike
// would take a pending change for an error.
ManSection dnsExitStatus() {
  return {
      .title = "EXIT STATUS",
      .items =
          {
              {.tag = "0", .text = "Success, also when only a help page was shown."},
              {.tag = "1",
               .text = "Any failure: a command line that is not understood, missing settings, a\n"
                       "settings file that cannot be read, an endpoint that is refused, a\n"
                       "gateway that cannot be reached or that\n"
                       "refuses the task, output that cannot be written. One line on standard\n"
                       "error, starting with \"error:\", gives the reason."},
              {.tag = "2",
               .text = "records apply --dry-run --exit-code: the file and the zone differ, so\n"
                       "the apply would change the zone."},
          },
  };
}

// The variables of korvath-dns, also written by hand: a variable added to the program shows up
// here only when an item is added. Where a text spans several literals they are joined with
// nothing between them, so each one but the last must end in \n or a blank, or two words run
// together.
ManSection dnsEnvironment() {
  return {
      .title = "ENVIRONMENT",
      .text =
          "The account settings come from the environment or from the one settings\n"
          "file of the run (see FILES); korvath-dns config shows where each came from.",
      .items =
          {
              {.tag = "KORVATH_USER", .text = "The gateway user. Required."},
              {.tag = "KORVATH_PASSWORD",
               .text = "The gateway password, taken as it is: blanks at its ends belong to it.\n"
                       "Required."},
              {.tag = "KORVATH_CONTEXT",
               .text = "The context (project) the zones belong to. Required."},
              {.tag = "KORVATH_TOKEN",
               .text = "The current code of two-factor authentication, when it is switched on."},
              {.tag = "KORVATH_TOTP_SECRET",
               .text =
                   "The secret of two-factor authentication in base32, as authenticator\n"
                   "apps take it. Each request then carries the code of its time (RFC 6238:\n"
                   "HMAC-SHA-1, 30 seconds, 6 digits, computed with the system's libcrypto),\n"
                   "so that runs need nobody at the terminal. Not together with KORVATH_TOKEN."},
              {.tag = "KORVATH_ENDPOINT",
               .text = "The gateway URL, in place of the built-in one; --endpoint wins over it.\n"
                       "One from a settings file is used only with the password of that same\n"
                       "file: a file in a folder that someone else prepared cannot send the\n"
                       "password of the environment to its own host."},
              {.tag = "KORVATH_TIMEOUT",
               .text = "The time limit on each exchange, such as 10s, 1500ms or 2m (default 30s);\n"
                       "--timeout wins over it."},
              {.tag = "KORVATH_ALLOW_HTTP",
               .text = "1 allows a plain http:// endpoint on another machine, as --insecure-http\n"
                       "does; without either only localhost and loopback addresses take http."},
              {.tag = "XDG_RUNTIME_DIR",
               .text = "Where the runs of one account keep their shared pace (korvath-dns/ in it;\n"
                       "else the private folder /tmp/korvath-dns-UID)."},
              {.tag = "XDG_CONFIG_HOME, HOME",
               .text = "The folder of profiles is $XDG_CONFIG_HOME/korvath-dns when\n"
                       "XDG_CONFIG_HOME is an absolute path, else ~/.config/korvath-dns."},
              {.tag = "HTTPS_PROXY, HTTP_PROXY, NO_PROXY",
               .text = "The proxy for https and http URLs, and the hosts reached without one.\n"
                       "The lower-case spellings work too; the upper-case one wins."},
              {.tag = "SSL_CERT_FILE, SSL_CERT_DIR",
               .text = "A bundle file or a folder of trusted certificates, in place of the\n"
                       "system's."},
          },
  };
}

// The settings files in the order in which they are looked for, then the files themselves. The
// rules of the format are spelled out once, under .env, and the item for profiles points back to
// them; a change to the rules therefore belongs in kDotenvRules alone. The explicit std::string is
// needed because a literal and a string_view cannot be joined with +.
ManSection dnsFiles() {
  return {
      .title = "FILES",
      .text =
          "A command reads one settings file, the first of: the file of --env-file; the\n"
          "profile of --profile NAME, NAME.env in the folder of profiles; .env in the\n"
          "working directory; default.env in the folder of profiles. The first two must\n"
          "exist, the last two are skipped when missing.",
      .items = {{.tag = ".env",
                 .text = "Read from the working directory, when it exists, by every command that\n"
                         "contacts the gateway. It holds the password: keep it readable by you\n"
                         "alone (chmod 600 .env) and out of version control.\n\n" +
                         std::string(kDotenvRules)},
                {.tag = "~/.config/korvath-dns/NAME.env, ~/.config/korvath-dns/default.env",
                 .text = "Profiles, in the format and under the rules of .env: one file per\n"
                         "account, for runs from any folder (cron, CI, hooks)."},
                {.tag = "/usr/share/doc/korvath-dns/examples/.env.example",
                 .text = "A settings file to copy and fill in, with every setting explained."},
                {.tag = "$XDG_CACHE_HOME/korvath-dns/",
                 .text = "The zone lists that shell completion offers, one file per account\n"
                         "(named by a hash of the gateway, user and context; never the password),\n"
                         "kept for 5 minutes. Without XDG_CACHE_HOME, ~/.cache/korvath-dns/. The\n"
                         "folder is made with mode 0700 and the files with 0600; removing them is\n"
                         "always safe."}},
  };
}

// Builds the page of korvath-dns from its live command tree, so commands and flags need no second
// description here. What the tree does not hold, the statuses, variables and files, comes from the
// three section functions above. The version and the date are passed on as given, with no check of
// their form.
ManPage dnsPage(const std::string& version, const std::string& date) {
  // The page only reads the tree; no action runs, so the runtime makes no clients.
  korvath::cmd::Runtime runtime;
  // Made after the runtime and so destroyed before it, which keeps the runtime alive for as long
  // as the tree exists.
  auto root = korvath::cmd::newRootCommand(runtime);
  // The commands that every run adds to the tree.
  root->add(korvath::cli::newHelpCommand(*root));
  // Both additions must come before manPageOf reads the tree, or the page would lack the help and
  // completion commands.
  root->add(korvath::cli::newCompletionCommand(*root));
  // The root is passed by reference and stays owned here; the result is a ManPage value that is
  // returned after the tree is gone.
  return korvath::cli::manPageOf(*root,
                                 {
                                     .date = date,
                                     .source = "korvath-dns " + version,
                                     .sections = {dnsExitStatus(), dnsEnvironment(), dnsFiles()},
                                     .seeAlso = {"korvath-sandbox(1)"},
                                 });
}

// Builds the page of korvath-sandbox field by field, as it has no command tree to read. The flags
// and the description still come from the sandbox's own options code, while the remaining sections
// are written out below. The source line names korvath-dns on purpose of a shared version: both
// pages carry the same version string.
ManPage sandboxPage(const std::string& version, const std::string& date) {
  using namespace korvath::sandbox;
  std::vector<ManItem> options;
  // One item per flag, in the order of the table. The names become the tag and the value's
  // placeholder the argument, so a flag added to the table appears on the page with no change
  // here.
  for (const FlagInfo& f : flagTable()) {
    std::string text(f.usage);
    // The default is appended only when there is one: a usage of "port to serve" with a default of
    // "80" would read "port to serve (default: 80)", and with an empty default it stays as it is,
    // without empty brackets.
    if (!f.def.empty()) text.append(" (default: ").append(f.def).append(")");
    options.push_back({.tag = std::string(f.names), .arg = std::string(f.value), .text = text});
  }
  return {
      .name = "korvath-sandbox",
      .date = date,
      .source = "korvath-dns " + version,
      .manual = "User Commands",
      .summary = "a local gateway for trying korvath-dns",
      .synopsis = {"korvath-sandbox [flags]"},
      .sections =
          {
              {.title = "DESCRIPTION", .text = std::string(description())},
              {.title = "OPTIONS", .items = std::move(options)},
              {.title = "EXIT STATUS",
               .items = {{.tag = "0",
                          .text = "Stopped by SIGINT or SIGTERM, or --help or --version."},
                         {.tag = "1",
                          .text = "A wrong flag, a missing login, a state file that cannot be\n"
                                  "read or written, or a port that cannot be served."}}},
              {.title = "ENVIRONMENT",
               .items = {{.tag = "KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT",
                          .text = "The one login the sandbox accepts. Required."},
                         {.tag = "KORVATH_TOKEN",
                          .text = "When set, the two-factor code that requests must carry."},
                         {.tag = "KORVATH_TOTP_SECRET",
                          .text = "As --totp-secret, which wins over it."}}},
              {.title = "FILES",
               .items = {{.tag = "korvath-sandbox.json",
                          .text = "The zones, as JSON, in the working directory unless --state\n"
                                  "names another file. Replaced as a whole after every change."}}},
              {.title = "EXAMPLES",
               .text = "  export KORVATH_USER=me KORVATH_PASSWORD=secret KORVATH_CONTEXT=10\n"
                       "  korvath-sandbox --port 8053 --state /tmp/zones.json &\n"
                       "  KORVATH_ENDPOINT=http://127.0.0.1:8053/ korvath-dns zones"},
          },
      .seeAlso = {"korvath-dns(1)"},
  };
}

// Writes one page as a whole and reports a failure on standard error with the path and the
// system's reason; the caller only needs the result. The folder must exist, since fopen does not
// make it, and a file already at the path is emptied when it is opened.
bool writeFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "korvath-manpages: open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  // With an item size of 1 the result counts bytes, so a short write shows as a smaller number.
  // Empty content gives 0 == 0 and counts as written.
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // Kept before fclose, which may set errno itself and hide why the write failed.
  const int err = errno;
  // fclose stands first so that it runs in either case; with the operands swapped, a short write
  // would skip it and leave the file open. Its result matters as well: buffered text may reach the
  // disk only now, so a full disk can show here after an fwrite that reported success.
  if (std::fclose(f) != 0 || !written) {
    // When the write went through, the failure is that of fclose and errno is current; otherwise
    // the saved value tells the first cause, even if fclose failed too.
    std::fprintf(stderr, "korvath-manpages: write %s: %s\n", path.c_str(),
                 std::strerror(written ? errno : err));
    return false;
  }
  return true;
}

}  // namespace

// Ends with 0 when both pages are written, 1 when one cannot be, and 2 for a wrong number of
// arguments, so a build step can stop on any nonzero status.
int main(int argc, char** argv) {
  // The program's name counts as well: three arguments make four.
  if (argc != 4) {
    std::fprintf(stderr, "usage: korvath-manpages <version> <date> <folder>\n");
    return 2;
  }
  const std::string version = argv[1], date = argv[2], folder = argv[3];
  // Each page is built and rendered before writeFile opens its file, as arguments are evaluated
  // ahead of the call. The && stops at the first failure: if korvath-dns.1 cannot be written, the
  // sandbox page is not even built. renderManPage needs no namespace here because it is looked up
  // through its ManPage argument.
  const bool ok =
      writeFile(folder + "/korvath-dns.1", renderManPage(dnsPage(version, date))) &&
      writeFile(folder + "/korvath-sandbox.1", renderManPage(sandboxPage(version, date)));
  return ok ? 0 : 1;
}
