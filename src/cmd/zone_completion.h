// Shell completion of zone arguments: the account's zone list, kept for a few minutes in a cache
// file per account so that a TAB does not wait for the gateway.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cmd/runtime.h"

namespace korvath::cmd {

// How long a cached zone list is offered without asking the gateway again.
inline constexpr std::chrono::minutes kZoneCacheFresh{5};
// The longest a completion waits for the gateway when the cache is not fresh.
inline constexpr std::chrono::seconds kZoneCacheWait{1};

// The folder of the tool's caches: $XDG_CACHE_HOME/korvath-dns when that is an absolute path,
// else $HOME/.cache/korvath-dns; empty when neither can be had.
std::string cacheFolder();

// The zone names cached for `account` in `folder` when the cache is younger than `maxAge`.
std::optional<std::vector<std::string>> readZoneCache(const std::string& folder,
                                                      std::string_view account,
                                                      std::chrono::seconds maxAge);
// Keeps `zones` for `account` in `folder`, which is made (mode 0700) where missing; the file is
// replaced whole and readable only by its owner. A folder that belongs to someone else, or that
// is not a folder, is left alone and nothing is kept.
korvath::Expected<void> writeZoneCache(const std::string& folder, std::string_view account,
                                       const std::vector<std::string>& zones);

// The account's zone names for completion: from a fresh cache, else from the gateway within
// kZoneCacheWait (and then cached), else from the cache of any age; none when there is no
// account to ask.
std::optional<std::vector<std::string>> zonesForCompletion(const Runtime& runtime,
                                                           cli::Command& cmd);

// Gives every command of the tree whose first argument is a zone ("list <zone>", "apply <zone>
// <file>") a completer of that argument from zonesForCompletion().
void completeZoneArguments(cli::Command& root, const Runtime& runtime);

}  // namespace korvath::cmd
