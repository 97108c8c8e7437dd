// The `zones` command.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"
#include "cmd/runtime.h"

namespace korvath::cmd {

std::unique_ptr<cli::Command> newZonesCommand(const Runtime& runtime);

// The action of `zones`: lists the zones the account can see.
korvath::Expected<void> runZones(const Runtime& runtime, cli::Command& cmd,
                                 const std::vector<std::string>& args);

}  // namespace korvath::cmd
