// `records export` and `records apply`: a zone as a master file, and a master file made the zone.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace korvath::cmd {

// Adds `export` and `apply` to the `records` group.
void addZoneFileCommands(cli::Command& records);

korvath::Expected<void> runRecordsExport(cli::Command& cmd, const std::vector<std::string>& args);
korvath::Expected<void> runRecordsApply(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace korvath::cmd
