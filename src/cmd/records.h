// The `records` group and its commands `list`, `set` and `delete`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace korvath::cmd {

std::unique_ptr<cli::Command> newRecordsCommand();

// --type with the common record types for completion to offer.
cli::Flag typeFlag(std::string usage);

// The actions. Each gets the zone as its one argument and reads its flags by name: --type and
// --name as text, --value as the list of values, --ttl and --pref as integers. The write
// commands render the plans of the gateway client (api/record.h); they work out nothing of
// their own.
korvath::Expected<void> runRecordsList(cli::Command& cmd, const std::vector<std::string>& args);
korvath::Expected<void> runRecordsSet(cli::Command& cmd, const std::vector<std::string>& args);
korvath::Expected<void> runRecordsDelete(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace korvath::cmd
