/*
 * Builds the command tree, runs it once and turns the outcome into the exit status of the process.
 * The flags write straight into the settings of one Runtime, which the command groups also
 * receive, so that object has to outlive the tree. The Runtime carries functions instead of a
 * finished client: they take the settings when called, after the flags are parsed, and only then
 * check them and load credentials. Errors travel back as results to Execute, which decides between
 * a message, a bare status and silence.
 */
#include "cmd/root.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/system.h"
#include "cli/execute.h"
#include "cmd/config.h"
#include "cmd/credentials.h"
#include "cmd/records.h"
#include "cmd/zone_completion.h"
#include "cmd/zones.h"
#include "korvath_version.h"
#include "text/duration.h"
#include "text/quote.h"

namespace korvath::cmd {

namespace {

// A raw string, so line breaks and indents appear in the help as typed. The 30s default is told
// here and again in the usage of --timeout below; the two have to change together.
constexpr const char* kLong =
    R"(korvath-dns talks to the Korvath DNS gateway and lets you list your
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
writes has a --dry-run flag. Use it first.)";

// The most retries --retries takes: more would only stretch a run that the 60 s bound ends.
constexpr int64_t kMostRetries = 10;

// The last example ends in --dry-run, so pasting it changes no zone, and the single quotes keep
// the value with its space one argument.
constexpr const char* kExample =
    R"(  cp .env.example .env && chmod 600 .env

  ./korvath-dns zones
  ./korvath-dns records list example.com
  ./korvath-dns records set example.com --name @ --type TXT --value 'v=spf1 -all' --dry-run)";

}  // namespace

// Turns the settings into client options, or returns the first setting found invalid. The reporter
// keeps a reference to `err`, so that output has to live as long as a client made with these
// options.
korvath::Expected<std::vector<api::Option>> clientOptions(const Settings& settings,
                                                          cli::Output& err, bool terminal) {
  // Both ends are allowed: 0 and 10 pass, -1 and 11 are refused. The check has to stay ahead of
  // the cast to int below, which could otherwise cut a large number down to one that looks valid.
  if (settings.retries < 0 || settings.retries > kMostRetries) {
    return korvath::Error("invalid --retries " + std::to_string(settings.retries) + ": use 0 to " +
                          std::to_string(kMostRetries));
  }
  std::vector<api::Option> options;
  api::RetryPolicy::Limits limits;
  limits.retries = static_cast<int>(settings.retries);
  options.push_back(api::WithRetryPolicy(std::make_shared<const api::RetryPolicy>(limits)));
  // An empty text adds no option, which leaves the client at its own default.
  if (!settings.timeout.empty()) {
    auto timeout = text::parseDuration(settings.timeout);
    if (!timeout) return korvath::Error::wrap("--timeout", std::move(timeout).error());
    options.push_back(api::WithTimeout(*timeout));
  }
  options.push_back(api::WithVerification({.always = settings.verify, .holdSignals = true}));
  // Only progress notices depend on this. With standard error sent to a file and no --verbose they
  // are dropped, while notices of other kinds are still written.
  const bool progress = terminal || settings.verbose;
  options.push_back(
      api::WithReporter([&err, progress](api::NoticeKind kind, const std::string& line) {
        if (kind == api::NoticeKind::Progress && !progress) return;
        // A notice that cannot be written must not stop the command.
        (void)err.write(text::escapeControls(line) + "\n");
      }));
  return options;
}

// Nothing is read or connected here; the work waits until a command calls one of the functions.
Runtime processRuntime() {
  return Runtime{
      .settings = {},
      .newClient = [](const Settings& s, cli::Output& warnings) -> korvath::Expected<api::Client> {
        // Runs before client() is called, so a bad --retries or --timeout is reported first.
        KORVATH_TRY(auto options, clientOptions(s, warnings, ::isatty(STDERR_FILENO) == 1));
        return client(warnings, s, std::move(options));
      },
      .account = [](const Settings& s) -> korvath::Expected<std::string> {
        LoadedCredentials loaded = loadCredentials(s);
        KORVATH_TRY(auto account, std::move(loaded.credentials));
        KORVATH_TRY(auto endpoint, chooseEndpoint(s, loaded.file, account.credentials));
        // Identifies the account by endpoint, user and context, one to a line, so that
        // neighbouring fields do not run together: "ab" and "c" differ from "a" and "bc". The
        // password is not part of the text.
        return endpoint + "\n" + account.credentials.User + "\n" + account.credentials.Context;
      },
  };
}

// Carries a status through the ordinary error path. Execute finds the ExitStatus detail and leaves
// with that number, adding no message of its own.
korvath::Error exitStatus(int status) {
  return korvath::Error("exit status " + std::to_string(status),
                        std::make_shared<const ExitStatus>(status));
}

std::unique_ptr<cli::Command> newRootCommand(Runtime& runtime) {
  Settings& s = runtime.settings;
  cli::Flag output = cli::Flag::text("output", "table", "output format: table or json", &s.output)
                         .withChoices({"table", "json"});
  auto
      root =
          std::make_unique<cli::Command>(
              cli::CommandDef{
                  .use = "korvath-dns",
                  .short_ = "Manage Korvath DNS zones and records",
                  .long_ = kLong,
                  .example = kExample,
                  .version = KORVATH_VERSION,
                  .persistentFlags =
                      {
                          std::move(output),
                          cli::Flag::text(
                              "endpoint", "",
                              "override the gateway URL (default " KORVATH_DEFAULT_ENDPOINT ")",
                              &s.endpoint),
                          cli::Flag::boolean("dry-run", false,
                                             "show what would change without sending it",
                                             &s.dryRun),
                          cli::Flag::text("env-file", "",
                                          "read the settings from this file instead of .env",
                                          &s.envFile),
                          cli::Flag::
                              text("profile",
                                   "", "read the settings from NAME.env in ~/.config/korvath-dns",
                                   &s.profile),
                          cli::Flag::boolean("insecure-http", false,
                                             "allow a plain http endpoint on another machine",
                                             &s.insecureHTTP),
                          cli::Flag::integer("retries", 3,
                                             "retries of a read after a passing fault, 0 for none",
                                             &s.retries),
                          cli::Flag::text("timeout", "",
                                          "time limit on each exchange, such as 10s or 2m (default "
                                          "30s)",
                                          &s.timeout),
                          cli::Flag::boolean("verify", false,
                                             "after a write, read the zone again to check the "
                                             "change",
                                             &s.verify),
                          cli::
                              Flag::
                                  boolean("verbose", false, "report each retry on standard error",
                                          &s.verbose)
                                      .withShorthand('v'),
                      },
              });
  root->add(newRecordsCommand(runtime));
  root->add(newZonesCommand(runtime));
  root->add(newConfigCommand(runtime));
  // Comes after the groups are added, since it is handed the tree to work on and would otherwise
  // get a root without them.
  completeZoneArguments(*root, runtime);
  return root;
}

// Returns on success and otherwise ends the process: with the status an ExitStatus carries, or
// with 1 for other errors.
void Execute(int argc, char** argv) {
  // Before anything opens a file or a socket: with standard output closed, a connection to the
  // gateway would otherwise take descriptor 1 and receive the results. Writes to a closed
  // stream now fail, and a failed write of results fails the run.
  openStandardDescriptors();
  // Declared before the tree, so on a normal return it is destroyed after the flags that point
  // into it.
  Runtime runtime = processRuntime();
  auto root = newRootCommand(runtime);
  root->setContext(Context::background());
  // Leaves out the program name. With argc 3 the list holds argv[1] and argv[2]; with argc 0 both
  // ends are argv and the list is empty, where a fixed step of one would start past the end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = cli::execute(*root, args);
  if (result) return;
  // Has to come before the message below, or a status of 3 would be printed as "error: exit status
  // 3" and the process would leave with 1.
  if (const auto* quiet = result.error().detail<ExitStatus>()) std::exit(quiet->status);
  // An error marked Reported gets no second message here, but the process still ends with 1.
  if (result.error().detail<cli::Reported>() == nullptr) {
    // Escaped, keeping the line breaks of the tool's own multi-line messages.
    std::string line = "error: " + text::escapeControlsKeepLines(result.error().text()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::exit(1);
}

}  // namespace korvath::cmd
