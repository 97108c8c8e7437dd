// The `config` command: where each setting of a run comes from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"
#include "cmd/runtime.h"

namespace korvath::cmd {

std::unique_ptr<cli::Command> newConfigCommand(const Runtime& runtime);

// The action of `config`: lists every setting with its value (secrets masked) and its source,
// and warns on standard error about what would stop a command. Contacts no gateway.
korvath::Expected<void> runConfig(const Runtime& runtime, cli::Command& cmd,
                                  const std::vector<std::string>& args);

}  // namespace korvath::cmd
