// What the tool's actions run with besides their command and arguments: the values of the
// persistent flags and the way to make the gateway client. Execute makes the one of the process;
// a test makes its own, whose client talks to a gateway of the test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/result.h"
#include "cli/command.h"
#include "cli/output.h"

namespace korvath::cmd {

// The values of the persistent flags. The parser writes them before an action runs; actions
// only read them.
struct Settings {
  std::string output;         // --output: the output format, "table" unless given
  std::string endpoint;       // --endpoint: a gateway URL that overrides every other, or empty
  bool dryRun = false;        // --dry-run: show what would change, send nothing
  std::string envFile;        // --env-file: the settings file instead of ".env", or empty
  std::string profile;        // --profile: the settings file NAME.env of the folder of profiles
  bool insecureHTTP = false;  // --insecure-http: a plain http:// endpoint beyond this machine
  int64_t retries = 3;        // --retries: tries after the first of a read that failed on the way
  std::string timeout;        // --timeout: the limit on each exchange, or empty for the setting's
  bool verify = false;        // --verify: read the zone again after every write and check it
  bool verbose = false;       // -v, --verbose: report each retry, also when stderr is no terminal
};

// The gateway client's options for the settings: retries, the time limit, verification, and
// a reporter that writes the client's notices to `err` (retries only when `terminal` or
// --verbose). Fails on a --retries or --timeout that cannot be used.
korvath::Expected<std::vector<api::Option>> clientOptions(const Settings& settings,
                                                          cli::Output& err, bool terminal);

// The flags of a tree are bound to `settings`, and its actions hold the runtime by reference:
// it stays where it is while the tree lives.
struct Runtime {
  Settings settings{};
  // Makes the client of the account for the run's settings. Whatever it has to warn about
  // (a ".env" that others may read) goes to `warnings`.
  std::function<korvath::Expected<api::Client>(const Settings&, cli::Output& warnings)> newClient{};
  // Names the account that the run's settings reach, for what is kept per account between runs
  // (the zone list that completion offers): the gateway, the user and the context, never the
  // password. Empty, or failing: nothing is kept.
  std::function<korvath::Expected<std::string>(const Settings&)> account{};

  // The client for this run, warning on the command's error stream.
  korvath::Expected<api::Client> client(const cli::Command& cmd) const {
    return newClient(settings, cmd.err());
  }
};

// The form of every action of the tool.
using RuntimeAction = korvath::Expected<void> (*)(const Runtime&, cli::Command&,
                                                  const std::vector<std::string>&);

// The engine's action that calls `action` with `runtime`.
inline cli::Action withRuntime(const Runtime& runtime, RuntimeAction action) {
  return [&runtime, action](cli::Command& cmd, const std::vector<std::string>& args) {
    return action(runtime, cmd, args);
  };
}

}  // namespace korvath::cmd
