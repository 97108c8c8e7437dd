#include "cmd/zonefile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/plan.h"
#include "base/system.h"
#include "cmd/account_run.h"
#include "cmd/output.h"
#include "cmd/plan_output.h"
#include "cmd/records.h"
#include "cmd/root.h"
#include "text/quote.h"
#include "zonefile/reader.h"
#include "zonefile/writer.h"

namespace korvath::cmd {

namespace {

constexpr const char* kExportLong =
    R"(Write a zone as a master file (RFC 1035 zone file) to standard output.

Names are relative to the zone's $ORIGIN ("@" is the apex) and every record
carries its own TTL. The SOA record, and an NS record for the system name
server where the zone lists none at its apex, are kept by the provider: they
are there so that zone checkers accept the file, and apply never changes them.
The same zone always gives the same file, so exports can be diffed and
committed.

Edit the file and bring the zone in line with it using apply.

With --all and --dir, every zone of the account is written to <dir>/<zone>.zone
(the name in lower case, "/" written as "_"), each file exactly what the export
of that zone alone writes. A file is replaced whole, and only when the zone
changed; files of zones that the account no longer has are left alone and
listed, and --output json reports the run as one JSON object. On a terminal, a
progress line on standard error shows the zone, the time taken and the time
left at the gateway's pace.)";

constexpr const char* kExportExample =
    R"(  korvath-dns records export example.com > example.com.zone
  korvath-dns records export example.com --type MX

  # every zone of the account, one file each
  korvath-dns records export --all --dir zones/)";

constexpr const char* kApplyLong =
    R"(Make a zone match a master file, in one update that lands whole or not at all.

Records are compared per name and type. A record set that differs from the
file (values, TTLs or preferences) is replaced, a set only in the file is
added, and a set only in the zone is kept, unless --prune removes it. The SOA
record and the NS records at the apex are never changed; the file's SOA is
ignored. A name outside the zone, or any other error in the file, is reported
with its line and nothing is changed.

Run it with --dry-run first: it prints every record to remove and to add
(--output json prints them as one JSON object). With --exit-code a dry run
exits with status 2 when something would change and 0 when nothing would, so a
CI job can notice drift.)";

constexpr const char* kApplyExample = R"(  # export, edit, preview, apply
  korvath-dns records export example.com > example.com.zone
  $EDITOR example.com.zone
  korvath-dns records apply example.com example.com.zone --dry-run
  korvath-dns records apply example.com example.com.zone

  # in CI: fail when the zone drifted from the committed file
  korvath-dns records apply example.com example.com.zone --dry-run --exit-code)";

constexpr std::string_view kDryRunLine = "dry run: nothing was sent to the gateway\n";

// A master file is read whole; one larger than this (or a device that never ends) is refused.
constexpr size_t kMostFileBytes = size_t{256} << 20;

// The zone as the commands name it: one final dot is dropped.
std::string zoneName(std::string_view zone) {
  if (zone.ends_with('.') && zone.size() > 1) zone.remove_suffix(1);
  return std::string(zone);
}

}  // namespace

void addZoneFileCommands(cli::Command& records, const Runtime& runtime) {
  records.add(cli::CommandDef{
      .use = "export (<zone> | --all --dir <dir>)",
      .short_ = "Write a zone as a master file",
      .long_ = kExportLong,
      .example = kExportExample,
      // One zone, or none with --all: the action checks.
      .args = cli::anyArgs(),
      .action = withRuntime(runtime, runRecordsExport),
      .flags =
          {
              typeFlag("only export records of this type, for example TXT"),
              cli::Flag::boolean("all", false, "export every zone of the account (needs --dir)"),
              cli::Flag::text("dir", "", "with --all: the folder to write <zone>.zone files to")
                  .withDirectoryValue(),
          },
  });
  records.add(cli::CommandDef{
      .use = "apply <zone> <file>",
      .short_ = "Make a zone match a master file",
      .long_ = kApplyLong,
      .example = kApplyExample,
      .args = cli::exactArgs(2),
      .action = withRuntime(runtime, runRecordsApply),
      .flags =
          {
              cli::Flag::boolean("prune", false, "also remove record sets that the file lacks"),
              cli::Flag::boolean("exit-code", false,
                                 "with --dry-run: exit 2 when something would change"),
          },
  });
}

korvath::Expected<std::string> exportZone(const cli::Command& cmd, api::Client& c,
                                          const std::string& zone) {
  KORVATH_TRY(auto z, c.Zone(cmd.context(), zone));
  // The file's origin is the zone the user named, whatever spelling the gateway answers with.
  z.Name = zoneName(zone);
  return zonefile::writeZone(z, cmd.textFlag("type"));
}

korvath::Expected<void> runRecordsExport(const Runtime& runtime, cli::Command& cmd,
                                         const std::vector<std::string>& args) {
  if (cmd.boolFlag("all") || cmd.flag("dir")->changed()) {
    return exportAccount(runtime, cmd, args, exportZone);
  }
  if (args.size() != 1) {
    return korvath::Error("accepts 1 arg(s), received " + std::to_string(args.size()));
  }
  KORVATH_TRY(auto c, runtime.client(cmd));
  KORVATH_TRY(auto file, exportZone(cmd, c, args.front()));
  return cmd.out().write(file);
}

korvath::Expected<void> runRecordsApply(const Runtime& runtime, cli::Command& cmd,
                                        const std::vector<std::string>& args) {
  const std::string& zone = args[0];
  const std::string& path = args[1];
  const bool prune = cmd.boolFlag("prune");
  const bool exitCode = cmd.boolFlag("exit-code");
  const bool dryRun = runtime.settings.dryRun;
  KORVATH_TRY(auto format, parseFormat(runtime.settings.output));
  if (exitCode && !dryRun) return korvath::Error("--exit-code needs --dry-run");

  // The file is read whole before anything is asked of the gateway: a file with any error
  // changes nothing.
  std::vector<api::Record> wanted;
  {
    KORVATH_TRY(const std::string text, korvath::readAll(path, kMostFileBytes));
    KORVATH_TRY(wanted, zonefile::readZoneFile(text, path, zoneName(zone)));
  }  // the text goes before the zone comes

  KORVATH_TRY(auto c, runtime.client(cmd));
  KORVATH_TRY(auto z, c.Zone(cmd.context(), zone));
  if (z.SystemNS.empty()) {
    return korvath::Error("zone " + zone + " came back without a system_ns, cannot update it");
  }

  // The zone's records are compared as a file would hold them; those that have no master-file
  // form are left alone, as a file cannot say anything about them.
  api::PlanApply plan;
  {
    KORVATH_TRY(auto asRead, zonefile::readBack(zoneName(zone), z.RRs));
    plan = api::planApply(zone, z.RRs, wanted, prune, asRead);
  }
  const api::Update update = plan.update();

  std::string out;
  if (!dryRun && !plan.empty()) {
    KORVATH_TRY(c.ApplyUpdate(cmd.context(), zone, z.SystemNS, update));
  }
  if (format == kFormatJSON) {
    out = planJSON(zone, update.RRRem, update.RRAdd);
  } else {
    out = plan.String();
    if (dryRun) {
      out.append(kDryRunLine);
    } else if (!plan.empty()) {
      out.append("applied to zone " + text::escapeControls(zone) + ": " +
                 std::to_string(update.RRRem.size()) + " record(s) removed, " +
                 std::to_string(update.RRAdd.size()) + " added\n");
    }
  }
  KORVATH_TRY(cmd.out().write(out));
  if (exitCode && !plan.empty()) return exitStatus(2);
  return {};
}

}  // namespace korvath::cmd
