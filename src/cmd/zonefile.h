// `records export` and `records apply`: a zone as a master file, and a master file made the zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/change_limit.h"
#include "api/client.h"
#include "base/result.h"
#include "cli/command.h"
#include "cli/progress.h"
#include "cmd/runtime.h"
#include "text/json.h"

namespace korvath::cmd {

// Adds `export` and `apply` to the `records` group.
void addZoneFileCommands(cli::Command& records, const Runtime& runtime);

// The master file of one zone, for the flags of the export command `cmd`: the one step of
// `records export`, for a zone alone and for every zone of the account.
korvath::Expected<std::string> exportZone(const cli::Command& cmd, api::Client& c,
                                          const std::string& zone);

// The flags of `records apply`, checked.
struct ApplyOptions {
  bool prune = false;
  bool exitCode = false;
  bool force = false;
  bool dryRun = false;
  int64_t maxChange = 0;
  bool json = false;
};
korvath::Expected<ApplyOptions> applyOptions(const Runtime& runtime, const cli::Command& cmd);

// What one zone's apply would send, and how it shows: all that is kept of a zone between its
// planning and its update (the zone's and the file's records are gone).
struct ZonePlan {
  std::string zone;
  std::string systemNS;
  api::Update update;
  bool changed = false;
  bool kept = false;  // the zone holds sets that the file lacks and that stay
  std::optional<api::LimitBreach> breach;
  std::string text;      // the plan for people, without --output json
  text::JsonValue json;  // with --output json
};

// The steps of `records apply`, for a zone alone and for every file of a folder:
// the file at `path` read and checked as zone `zone`, every finding reported on standard error
// ("path:line"); an error (exitStatus(1) once the findings are reported) when it cannot apply.
korvath::Expected<void> checkZoneFile(cli::Command& cmd, const std::string& path,
                                      const std::string& zone);
// The file read and checked again (its warnings are not repeated), then the zone read and the
// plan made and checked; `progress`, when given, is cleared before a finding is reported.
korvath::Expected<ZonePlan> planZoneFile(cli::Command& cmd, api::Client& c, const std::string& zone,
                                         const std::string& path, const ApplyOptions& opts,
                                         cli::Progress* progress = nullptr);
// The plan's one update, when it changes anything.
korvath::Expected<void> sendZonePlan(cli::Command& cmd, api::Client& c, const ZonePlan& plan);
// The line that says what a sent plan changed.
std::string appliedLine(const ZonePlan& plan);
// The breach of a plan as the warning of a dry run, or the refusal of an apply.
std::string breachText(const api::LimitBreach& breach, bool dryRun);

korvath::Expected<void> runRecordsExport(const Runtime& runtime, cli::Command& cmd,
                                         const std::vector<std::string>& args);
korvath::Expected<void> runRecordsApply(const Runtime& runtime, cli::Command& cmd,
                                        const std::vector<std::string>& args);

}  // namespace korvath::cmd
