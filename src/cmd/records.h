// The `records` group and its commands `list`, `set`, `add` and `delete`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"
#include "cmd/runtime.h"

namespace korvath::cmd {

std::unique_ptr<cli::Command> newRecordsCommand(const Runtime& runtime);

// --type with the common record types for completion to offer.
cli::Flag typeFlag(std::string usage);

// The check of --type of every records command: the registered type mnemonics, in any letter
// case, and TYPEnnn pass; anything else is refused, naming the type and the closest mnemonic
// when one is close ("TXTX": TXT). The empty text (all types) passes unless `required`, and then
// a blank one is missing too.
korvath::Expected<void> checkType(std::string_view type, bool required);

// The actions. Each gets the zone as its one argument and reads its flags by name: --type and
// --name as text, --value as the list of values, --ttl and --pref as integers. The write
// commands render the plans of the gateway client (api/record.h); they work out nothing of
// their own.
korvath::Expected<void> runRecordsList(const Runtime& runtime, cli::Command& cmd,
                                       const std::vector<std::string>& args);
korvath::Expected<void> runRecordsSet(const Runtime& runtime, cli::Command& cmd,
                                      const std::vector<std::string>& args);
korvath::Expected<void> runRecordsAdd(const Runtime& runtime, cli::Command& cmd,
                                      const std::vector<std::string>& args);
korvath::Expected<void> runRecordsDelete(const Runtime& runtime, cli::Command& cmd,
                                         const std::vector<std::string>& args);

}  // namespace korvath::cmd
