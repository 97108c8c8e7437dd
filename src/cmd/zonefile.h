// `records export` and `records apply`: a zone as a master file, and a master file made the zone.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"
#include "cmd/runtime.h"

namespace korvath::cmd {

// Adds `export` and `apply` to the `records` group.
void addZoneFileCommands(cli::Command& records, const Runtime& runtime);

korvath::Expected<void> runRecordsExport(const Runtime& runtime, cli::Command& cmd,
                                         const std::vector<std::string>& args);
korvath::Expected<void> runRecordsApply(const Runtime& runtime, cli::Command& cmd,
                                        const std::vector<std::string>& args);

}  // namespace korvath::cmd
