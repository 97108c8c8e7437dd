// Runs over every zone of the account: the loop and the folder of zone files it works on. The
// work on one zone is the same step that the single-zone command runs; only the loop, the file
// names, the progress line and the report are here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/result.h"
#include "cli/command.h"
#include "cmd/runtime.h"

namespace korvath::cmd {

// The extension of the zone files in a folder.
inline constexpr std::string_view kZoneFileExtension = ".zone";

// The name of the file that holds `zone` in a folder: the zone in lower case without its final
// dot, "/" (as in classless reverse zones, "0/25.2.0.192.in-addr.arpa") written as "_", and
// ".zone" after it. A zone whose name could not be such a file, or would be a hidden one or a
// name that escapes the folder (empty, the root, a leading ".", a control character, longer than
// a file name may be) is an error that names the zone.
korvath::Expected<std::string> zoneFileName(std::string_view zone);

// The text of one zone's file, as the single-zone export writes it, for the flags of `cmd`.
using ExportStep = korvath::Expected<std::string> (*)(const cli::Command& cmd, api::Client& client,
                                                      const std::string& zone);

// `records export --all --dir DIR`: every zone of the account written by `step` to its file in
// DIR (made when missing), each file replaced whole or not at all and only when its text
// changed. Files of zones that the account no longer has are left alone and listed. Zone names
// that cannot be file names, or two zones that would share a file, stop the run before anything
// is written. One zone's records are gone before the next zone is read.
korvath::Expected<void> exportAccount(const Runtime& runtime, cli::Command& cmd,
                                      const std::vector<std::string>& args, ExportStep step);

// `records apply --dir DIR`: every DIR/<zone>.zone applied to the zone whose file name it is (as
// zoneFileName() names it). Every file is read and checked, and every file matched to a zone of
// the account, before any zone is read; then each zone is planned (the steps of the single-zone
// apply, keeping only the plan), the plans are printed, and each zone that changes gets its one
// update. Any error in any file, or any plan beyond the safety limit without --force, and nothing
// is sent to any zone.
korvath::Expected<void> applyAccount(const Runtime& runtime, cli::Command& cmd,
                                     const std::vector<std::string>& args);

}  // namespace korvath::cmd
