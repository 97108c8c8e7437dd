/*
 * Lists the account's zones with their name servers, as a table or as JSON. One function describes
 * the command and ties its help texts to the action, which takes no arguments. The action settles
 * the output format, gets a client, asks for the zones once and hands the result to writeOutput,
 * with one callback for a table row and one for a JSON object.
 */
#include "cmd/zones.h"

#include <utility>
#include <vector>

#include "cmd/credentials.h"
#include "cmd/output.h"
#include "cmd/root.h"
#include "text/json.h"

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
  return std::make_unique<cli::Command>(cli::CommandDef{
      .use = "zones",
      .short_ = "List the zones the account can see",
      .long_ = kLong,
      .example = kExample,
      .args = cli::noArgs(),
      .action = runZones,
  });
}

korvath::Expected<void> runZones(cli::Command& cmd, const std::vector<std::string>&) {
  // The format is settled first, so a wrong --output value ends the command before a client is
  // made or the gateway is asked.
  KORVATH_TRY(auto format, parseFormat(settings().output));
  KORVATH_TRY(auto c, client());
  KORVATH_TRY(auto answer, c.Zones(cmd.context()));

  // An account without zones stays an absent list: null as JSON, the header alone as a table.
  // The list is taken out of the answer into a plain vector, so that the writers below see a
  // value that is always initialised.
  const bool absent = !answer.has_value();
  std::vector<api::ZoneSummary> zones;
  if (answer) zones = std::move(*answer);
  // Both callbacks refer to the local vector and index it directly, so they are good only during
  // this call and for i below zones.size().
  return writeOutput(cmd.out(), format,
                     {
                         .header = {"ZONE", "NAMESERVER"},
                         .size = zones.size(),
                         .absent = absent,
                         .row =
                             [&zones](size_t i, text::TableLine& line) {
                               // Cells follow the order of the header above; a new column needs
                               // its place in both.
                               line.cell(zones[i].Name).cell(zones[i].SystemNS);
                             },
                         .json =
                             [&zones](size_t i, text::JsonWriter& w) {
                               // The key names are part of the output that scripts read, so
                               // renaming one breaks them.
                               w.beginObject();
                               w.key("Name");
                               w.value(zones[i].Name);
                               w.key("SystemNS");
                               w.value(zones[i].SystemNS);
                               w.endObject();
                             },
                     });
}

}  // namespace korvath::cmd
