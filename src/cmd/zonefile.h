// `records export` and `records apply`: a zone as a master file, and a master file made the zone.
#pragma once

#include <string>
#include <vector>

#include "api/client.h"
#include "base/result.h"
#include "cli/command.h"
#include "cmd/runtime.h"

namespace korvath::cmd {

// Adds `export` and `apply` to the `records` group.
void addZoneFileCommands(cli::Command& records, const Runtime& runtime);

// The master file of one zone, for the flags of the export command `cmd`: the one step of
// `records export`, for a zone alone and for every zone of the account.
korvath::Expected<std::string> exportZone(const cli::Command& cmd, api::Client& c,
                                          const std::string& zone);

korvath::Expected<void> runRecordsExport(const Runtime& runtime, cli::Command& cmd,
                                         const std::vector<std::string>& args);
korvath::Expected<void> runRecordsApply(const Runtime& runtime, cli::Command& cmd,
                                        const std::vector<std::string>& args);

}  // namespace korvath::cmd
