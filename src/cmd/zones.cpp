#include "cmd/zones.h"

namespace korvath::cmd {

namespace {

constexpr const char* kLong =
    R"(List every DNS zone the account has access to, with the name server that
serves it.

This is also the quickest way to check that credentials, context and network
path are all working: it is read-only and touches nothing.

The name server shown is the value the gateway requires when changing
records, so this is what the write commands rely on.)";

constexpr const char* kExample = R"(  # every zone
  korvath-dns zones

  # one zone per line, for scripting
  korvath-dns zones --output json)";

}  // namespace

std::unique_ptr<cli::Command> newZonesCommand() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "zones",
      .short_ = "List the zones the account can see",
      .long_ = kLong,
      .example = kExample,
      .args = cli::noArgs(),
      .action = runZones,
  });
}

korvath::Result<void> runZones(cli::Command&, const std::vector<std::string>&) {
  return korvath::Error("zones: not implemented yet");
}

}  // namespace korvath::cmd
