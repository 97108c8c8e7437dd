/*
 * Turns a zone into a master file and brings a zone in line with one, for `records export` and
 * `records apply`. An export fetches the zone, drops the sets under ignore rules and writes the
 * rest below those rules. An apply checks its options and the whole file before it makes a client,
 * then fetches the zone, plans, checks the result and the change limit, and sends one update.
 * Findings are printed together by report(), and the run then ends through exitStatus() without a
 * second error line. Runs over a whole account are handed on; the non-static steps here do their
 * work for one zone at a time.
 */
#include "cmd/zonefile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/change_limit.h"
#include "api/client.h"
#include "api/ignore.h"
#include "api/plan.h"
#include "api/zone_check.h"
#include "base/system.h"
#include "cli/progress.h"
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

With --ignore, record sets that another program manages (for example an ACME
client's _acme-challenge records) are left out, and the rules are written at
the top of the file, so that an apply of the file leaves those sets alone.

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
  korvath-dns records export example.com --ignore _acme-challenge > example.com.zone

  # every zone of the account, one file each
  korvath-dns records export --all --dir zones/)";

// The 10 records and the 30% are typed into this text, while the flag takes its default from
// api::kDefaultMaxChange: a change of these limits has to be made here too.
constexpr const char* kApplyLong =
    R"(Make a zone match a master file, in one update that lands whole or not at all.

Records are compared per name and type. A record set that differs from the
file (values, TTLs or preferences) is replaced, a set only in the file is
added, and a set only in the zone is kept and listed as kept, unless --prune
removes it. The SOA record and the NS records at the apex are never changed;
the file's SOA is ignored. A record without a TTL takes the $TTL, else the
previous record's.

Record sets that another program manages are left alone with --ignore NAME or
NAME:TYPE[,TYPE...] (NAME is a pattern over the relative name: "*" stands for
any run of characters), or with a line ";; korvath-dns: ignore PATTERN" in the
file: they are never changed, removed or reported, and the file may not hold
them.

Every error in the file (a line that does not read, a name outside the zone, a
CNAME beside other data or at the apex, an MX, NS or SRV target that is a
CNAME) is reported with its line, and nothing is changed.

When a zone of at least 10 records would lose or change more than 30% of them
(--max-change), or --prune meets a file without records, apply refuses and
sends nothing; --force applies it anyway.

Run it with --dry-run first: it prints every record to remove and to add
(--output json prints them as one JSON object). With --exit-code a dry run
exits with status 2 when something would change and 0 when nothing would, so a
CI job can notice drift.

With --dir, every <zone>.zone file of the folder (as export --all writes them)
is applied to the zone of its name. Every file is read and checked first, and
a file for a zone that the account lacks is an error: any error in any file,
or any zone beyond --max-change, and nothing is sent to any zone. Then every
zone is compared with its file, the plans are printed together, and each zone
that changes gets its one update. --prune, --dry-run, --exit-code (2 when any
zone would change) and --force apply to every zone; --output json prints one
object per zone in one JSON array. When an update fails, the run stops and
says which zones were changed before it.)";

constexpr const char* kApplyExample = R"(  # export, edit, preview, apply
  korvath-dns records export example.com > example.com.zone
  $EDITOR example.com.zone
  korvath-dns records apply example.com example.com.zone --dry-run
  korvath-dns records apply example.com example.com.zone

  # in CI: fail when the zone drifted from the committed file
  korvath-dns records apply example.com example.com.zone --dry-run --exit-code

  # prune, leaving the ACME client's records alone
  korvath-dns records apply example.com example.com.zone --prune --ignore '_acme-challenge*'

  # every zone of the account from its file in zones/
  korvath-dns records apply --dir zones/ --dry-run)";

// Goes with the text output only; after JSON it would break the promise of one object.
constexpr std::string_view kDryRunLine = "dry run: nothing was sent to the gateway\n";

// A master file is read whole; one larger than this (or a device that never ends) is refused.
constexpr size_t kMostFileBytes = size_t{256} << 20;

// The zone as the commands name it: one final dot is dropped.
std::string zoneName(std::string_view zone) {
  // "example.com." becomes "example.com"; a lone "." stays, since without it the name would be
  // empty.
  if (zone.ends_with('.') && zone.size() > 1) zone.remove_suffix(1);
  return std::string(zone);
}

// Shared by both commands, because ignoreRules() looks the flag up by this name.
cli::Flag ignoreFlag(std::string usage) {
  return cli::Flag::textList("ignore", {}, std::move(usage));
}

korvath::Expected<std::vector<api::IgnoreRule>> ignoreRules(const cli::Command& cmd,
                                                            std::string_view zone) {
  // The first rule that does not parse ends the call with its error, unlike a bad rule inside a
  // file, which readFile() turns into a finding.
  std::vector<api::IgnoreRule> rules;
  for (const std::string& text : cmd.listFlag("ignore")) {
    KORVATH_TRY(auto rule, api::parseIgnoreRule(text, zone));
    rules.push_back(std::move(rule));
  }
  return rules;
}

// The findings of a file and its zone on standard error, one line each: "error: file:12: ..."
// or "warning: ...", after a progress line on the terminal is cleared. Whether there was an error.
bool report(cli::Output& err, std::string_view path, std::string_view zone,
            const std::vector<api::Finding>& findings, cli::Progress* progress = nullptr) {
  bool errors = false;
  std::string out;
  for (const api::Finding& f : findings) {
    // One error among the findings is enough for true; warnings alone are printed and let the run
    // go on.
    errors = errors || f.Error;
    const std::string where = f.Line != 0 ? std::string(path) + ":" + std::to_string(f.Line)
                                          : "zone " + std::string(zone);
    out.append(f.Error ? "error: " : "warning: ");
    // Names and values come from the file or the gateway, so control characters are escaped before
    // they can reach a terminal. The line break is added afterwards, outside the escaped text.
    out.append(text::escapeControls(where + ": " + f.Text)).push_back('\n');
  }
  if (out.empty()) return false;
  // Reached only when there is something to print; without findings the progress line stays as it
  // is.
  if (progress != nullptr) progress->clear();
  // What cannot be written cannot be reported either; the status still says it.
  (void)err.write(out);
  return errors;
}

// The file read, its ignore rules (the flag's and the file's) parsed, and the records that they
// match or that cannot stand refused: every fault as an error finding, and warnings for what has
// one reading (a set's TTLs, a repeated record).
struct ReadFile {
  zonefile::ZoneFile file;
  // The flag's rules come first, then the file's. planZone() uses them again, so that the plan
  // passes over the same sets that the file was checked against.
  std::vector<api::IgnoreRule> rules;
  // In the order of their lines. When one of them is an error, checkedFile() ends the run instead
  // of returning the file.
  std::vector<api::Finding> findings;
};

korvath::Expected<ReadFile> readFile(const std::string& path, std::string_view zone,
                                     std::vector<api::IgnoreRule> rules) {
  // Only a failure to read the file, or of the reader as a whole, returns an error from here;
  // faults within the file become findings, so that one run can show them together.
  ReadFile read;
  {
    KORVATH_TRY(const std::string text, korvath::readAll(path, kMostFileBytes));
    KORVATH_TRY(read.file, zonefile::readMasterFile(text, zone));
  }  // the text goes before the zone comes
  zonefile::ZoneFile& file = read.file;
  // Each text is moved into its finding, so the texts in Faults are not to be used after this
  // loop.
  for (zonefile::FileFault& f : file.Faults) {
    read.findings.push_back({.Error = true, .Line = f.Line, .Text = std::move(f.Text)});
  }
  for (const auto& [line, text] : file.IgnoreRules) {
    // The file's rules are all parsed before its records are looked at, so a rule near the end
    // also covers the records above it.
    auto rule = api::parseIgnoreRule(text, zone);
    if (rule) {
      rules.push_back(std::move(*rule));
    } else {
      read.findings.push_back({.Error = true, .Line = line, .Text = rule.error().text()});
    }
  }
  // Records and Lines run in parallel: entry i of one belongs to entry i of the other, which is
  // how a finding gets its line.
  for (size_t i = 0; i < file.Records.size(); ++i) {
    const api::Record& r = file.Records[i];
    // Such a record is refused, not skipped: the plan leaves its set alone, so the file would ask
    // for something that does not happen.
    if (const api::IgnoreRule* rule = api::matchingRule(rules, r.Name, r.Type)) {
      read.findings.push_back(
          {.Error = true,
           .Line = file.Lines[i],
           .Text = "the " + r.Type + " record at " + api::displayName(r.Name) +
                   " matches the ignore rule " + text::quote(rule->Text) +
                   ": a set that another program manages cannot also be in the file"});
    }
  }
  std::vector<api::Finding> warnings = api::takeOneTTLPerSet(file.Records, file.Lines);
  read.findings.insert(read.findings.end(), warnings.begin(), warnings.end());
  std::stable_sort(read.findings.begin(), read.findings.end(),
                   [](const api::Finding& a, const api::Finding& b) { return a.Line < b.Line; });
  read.rules = std::move(rules);
  return read;
}

}  // namespace

void addZoneFileCommands(cli::Command& records, const Runtime& runtime) {
  // The use text also drives completion: what follows its first space starts with "(<zone>", which
  // marks the first argument as a zone. Rewording that start can switch the completion off.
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
              ignoreFlag("leave out record sets that another program manages: NAME or "
                         "NAME:TYPE[,TYPE...]; repeat for several"),
              cli::Flag::boolean("all", false, "export every zone of the account (needs --dir)"),
              cli::Flag::text("dir", "", "with --all: the folder to write <zone>.zone files to")
                  .withDirectoryValue(),
          },
  });
  // The flags do not check each other or their ranges; applyOptions() does that for --max-change
  // and --exit-code before a file is read.
  records.add(cli::CommandDef{
      .use = "apply (<zone> <file> | --dir <dir>)",
      .short_ = "Make a zone match a master file",
      .long_ = kApplyLong,
      .example = kApplyExample,
      // A zone and its file, or none with --dir: the action checks.
      .args = cli::anyArgs(),
      .action = withRuntime(runtime, runRecordsApply),
      .flags =
          {
              cli::Flag::boolean("prune", false, "also remove record sets that the file lacks"),
              cli::Flag::boolean("exit-code", false,
                                 "with --dry-run: exit 2 when something would change"),
              ignoreFlag("leave record sets that another program manages alone: NAME or "
                         "NAME:TYPE[,TYPE...]; repeat for several"),
              cli::Flag::integer("max-change", api::kDefaultMaxChange,
                                 "refuse to remove or change more than this percentage of a zone "
                                 "of 10 records or more"),
              cli::Flag::boolean("force", false,
                                 "apply even beyond --max-change, or prune with an empty file"),
              cli::Flag::text("dir", "", "apply every <zone>.zone file of this folder to its zone")
                  .withDirectoryValue(),
          },
  });
}

// Makes the file of one zone in memory. runRecordsExport() prints the result for a single zone and
// hands this same function to exportAccount(), which keeps both forms alike.
korvath::Expected<std::string> exportZone(const cli::Command& cmd, api::Client& c,
                                          const std::string& zone) {
  // Parsed for each zone anew, since parsing a rule takes the zone's name.
  KORVATH_TRY(const auto rules, ignoreRules(cmd, zoneName(zone)));
  KORVATH_TRY(auto z, c.Zone(cmd.context(), zone));
  // The file's origin is the zone the user named, whatever spelling the gateway answers with.
  z.Name = zoneName(zone);
  // The sets that the rules leave to another program stay out, and the rules head the file, so
  // that an apply of it leaves those sets alone.
  std::erase_if(z.RRs, [&](const api::Record& r) {
    return api::matchingRule(rules, r.Name, r.Type) != nullptr;
  });
  std::string out;
  for (const api::IgnoreRule& rule : rules) out += api::ignoreRuleLine(rule);
  // --type narrows the records only here, after the ignored sets are gone; it has no effect on
  // which rules head the file.
  KORVATH_TRY(auto file, zonefile::writeZone(z, cmd.textFlag("type")));
  return out.append(file);
}

korvath::Expected<void> runRecordsExport(const Runtime& runtime, cli::Command& cmd,
                                         const std::vector<std::string>& args) {
  // Checked before the two forms part, so a bad type stops a run over the account as well.
  KORVATH_TRY(checkType(cmd.textFlag("type"), false));
  // Either flag is enough, so --dir without --all does not pass for an export of one zone.
  if (cmd.boolFlag("all") || cmd.flag("dir")->changed()) {
    return exportAccount(runtime, cmd, args, exportZone);
  }
  if (args.size() != 1) {
    return korvath::Error("accepts 1 arg(s), received " + std::to_string(args.size()));
  }
  // The rules are checked before the settings are read.
  KORVATH_TRY(ignoreRules(cmd, zoneName(args.front())));
  KORVATH_TRY(auto c, runtime.client(cmd));
  // The text is complete before any of it is written, so a failed fetch leaves standard output
  // empty.
  KORVATH_TRY(auto file, exportZone(cmd, c, args.front()));
  return cmd.out().write(file);
}

// Gathers the options that hold for a whole run and checks them without touching a file or the
// gateway.
korvath::Expected<ApplyOptions> applyOptions(const Runtime& runtime, const cli::Command& cmd) {
  ApplyOptions opts{.prune = cmd.boolFlag("prune"),
                    .exitCode = cmd.boolFlag("exit-code"),
                    .force = cmd.boolFlag("force"),
                    .dryRun = runtime.settings.dryRun,
                    .maxChange = cmd.intFlag("max-change"),
                    .json = false};
  // An unknown --output fails here, not after the zone has been changed.
  KORVATH_TRY(auto format, parseFormat(runtime.settings.output));
  opts.json = format == kFormatJSON;
  // Status 2 reports what would change, so it belongs to a dry run; a real apply ends with success
  // or an error.
  if (opts.exitCode && !opts.dryRun) return korvath::Error("--exit-code needs --dry-run");
  // Both ends are allowed: 0 and 100 pass, -1 and 101 are refused.
  if (opts.maxChange < 0 || opts.maxChange > 100) {
    return korvath::Error("--max-change " + std::to_string(opts.maxChange) +
                          " is no percentage: use 0 to 100");
  }
  return opts;
}

namespace {

// The file read whole and checked, with the ignore rules of the flag and of the file; its
// findings reported. A file with any error stops here, with all its errors reported at once.
// A file read again, after it was checked, reports its errors only: its warnings were shown.
korvath::Expected<ReadFile> checkedFile(cli::Command& cmd, const std::string& path,
                                        std::string_view zone, bool readAgain = false,
                                        cli::Progress* progress = nullptr) {
  // A bad --ignore is a fault of the command line and returns before the file is opened.
  KORVATH_TRY(auto flagRules, ignoreRules(cmd, zoneName(zone)));
  KORVATH_TRY(ReadFile read, readFile(path, zoneName(zone), std::move(flagRules)));
  // Has to come before report(), which prints whatever is left in the list.
  if (readAgain) std::erase_if(read.findings, [](const api::Finding& f) { return !f.Error; });
  if (report(cmd.err(), path, zone, read.findings, progress)) {
    if (read.findings.size() >= zonefile::kMostFaults) {
      (void)cmd.err().write("error: " + text::escapeControls(path) + ": stopped after " +
                            std::to_string(zonefile::kMostFaults) + " errors\n");
    }
    // The errors are already printed, so only the status travels on; a plain Error would add
    // another "error:" line.
    return exitStatus(1);
  }
  return read;
}

// The zone read and compared with the file read; the zone's records are gone when it returns.
korvath::Expected<ZonePlan> planZone(cli::Command& cmd, api::Client& c, const std::string& zone,
                                     const std::string& path, const ReadFile& read,
                                     const ApplyOptions& opts, cli::Progress* progress = nullptr) {
  const std::vector<api::Record>& wanted = read.file.Records;
  KORVATH_TRY(auto z, c.Zone(cmd.context(), zone));
  // The update is sent together with this name server. Checking it while planning makes a dry run
  // fail in the same way as a real one.
  if (z.SystemNS.empty()) {
    return korvath::Error("zone " + zone + " came back without a system_ns, cannot update it");
  }
  // The zone's records are compared as a file would hold them; those that have no master-file
  // form are left alone, as a file cannot say anything about them.
  KORVATH_TRY(auto asRead, zonefile::readBack(zoneName(zone), z.RRs));
  // The plan weighs the zone's records as the gateway gave them, the same records as a file would
  // hold them, and the wanted ones. Without --prune, sets that the file lacks are kept and listed.
  const api::PlanApply plan = api::planApply(zone, z.RRs, wanted, opts.prune, asRead, read.rules);
  // The zone as the apply would leave it must be one that DNS allows.
  const std::vector<api::Finding> findings = api::checkZone(
      api::plannedZone(z.RRs, asRead, wanted, read.file.Lines, plan, read.rules), zoneName(zone));
  // This judges the outcome, not the file alone: a CNAME that is fine in the file can clash with a
  // TXT set that the zone keeps. Nothing has been sent at this point.
  if (report(cmd.err(), path, zone, findings, progress)) return exitStatus(1);

  // Holds what sending and printing need, so the zone itself can be freed. A breach of the limit
  // is only recorded: whether it stops the run depends on --force and --dry-run, which the caller
  // weighs.
  ZonePlan out{.zone = zone,
               .systemNS = std::move(z.SystemNS),
               .update = plan.update(),
               .changed = !plan.empty(),
               .kept = !plan.Kept.empty(),
               .breach = api::checkChangeLimit(plan, opts.prune, opts.maxChange),
               .text = {},
               .json = {}};
  // One of the two forms is built and the other stays empty; runRecordsApply() chooses by the same
  // option.
  if (opts.json) {
    std::vector<api::Record> kept;
    for (const api::KeptSet& k : plan.Kept)
      kept.insert(kept.end(), k.Records.begin(), k.Records.end());
    // Built from the update itself, so the JSON lists the very records that sendZonePlan() would
    // send.
    out.json = planJsonValue(zone, out.update.RRRem, out.update.RRAdd, &kept);
  } else {
    out.text = plan.String();
  }
  return out;
}

}  // namespace

korvath::Expected<void> checkZoneFile(cli::Command& cmd, const std::string& path,
                                      const std::string& zone) {
  // The parsed file is dropped at once, so checking a folder of files need not hold them in memory
  // together.
  KORVATH_TRY(checkedFile(cmd, path, zone));
  return {};
}

korvath::Expected<ZonePlan> planZoneFile(cli::Command& cmd, api::Client& c, const std::string& zone,
                                         const std::string& path, const ApplyOptions& opts,
                                         cli::Progress* progress) {
  // checkZoneFile() keeps nothing, so the file is read anew. It may have changed in between and
  // therefore passes through the same checks.
  KORVATH_TRY(ReadFile read, checkedFile(cmd, path, zone, true, progress));
  return planZone(cmd, c, zone, path, read, opts, progress);
}

korvath::Expected<void> sendZonePlan(cli::Command& cmd, api::Client& c, const ZonePlan& plan) {
  // A plan without changes sends no request and counts as success.
  if (!plan.changed) return {};
  return c.ApplyUpdate(cmd.context(), plan.zone, plan.systemNS, plan.update);
}

std::string appliedLine(const ZonePlan& plan) {
  // A replaced record counts on both sides: a single A record given a new address yields "1
  // record(s) removed, 1 added".
  return "applied to zone " + text::escapeControls(plan.zone) + ": " +
         std::to_string(plan.update.RRRem.size()) + " record(s) removed, " +
         std::to_string(plan.update.RRAdd.size()) + " added\n";
}

std::string breachText(const api::LimitBreach& breach, bool dryRun) {
  // A dry run sends nothing in any case, so its text tells what a real run would do.
  if (dryRun) return breach.String() + "; apply refuses this without --force";
  return breach.String() + "; nothing was sent, --force applies it anyway";
}

korvath::Expected<void> runRecordsApply(const Runtime& runtime, cli::Command& cmd,
                                        const std::vector<std::string>& args) {
  // Asks whether --dir was given, not whether it has a value, so an empty folder name does not
  // turn the run into one for a single zone.
  if (cmd.flag("dir")->changed()) return applyAccount(runtime, cmd, args);
  if (args.size() != 2) {
    return korvath::Error("accepts 2 arg(s), received " + std::to_string(args.size()));
  }
  const std::string& zone = args[0];
  const std::string& path = args[1];
  KORVATH_TRY(const ApplyOptions opts, applyOptions(runtime, cmd));

  // The file is read whole before anything is asked of the gateway: a file with any error
  // changes nothing, and all its errors are reported at once.
  KORVATH_TRY(ReadFile read, checkedFile(cmd, path, zone));
  // Made only now, so that a bad option or a faulty file ends the run before a client is needed.
  KORVATH_TRY(auto c, runtime.client(cmd));
  KORVATH_TRY(const ZonePlan plan, planZone(cmd, c, zone, path, read, opts));
  // With --force a breach passes without a message. Otherwise a real run ends here, while a dry
  // run warns and still goes on to print the plan.
  if (plan.breach && !opts.force) {
    if (!opts.dryRun) return korvath::Error(breachText(*plan.breach, false));
    (void)cmd.err().write("warning: " + breachText(*plan.breach, true) + "\n");
  }
  // Sending comes before printing, so the "applied" line appears only after the update succeeded.
  // When it fails, its error is returned and the plan is not printed.
  if (!opts.dryRun) KORVATH_TRY(sendZonePlan(cmd, c, plan));

  std::string out;
  if (opts.json) {
    out = text::encodeJson(plan.json);
  } else {
    out = plan.text;
    // A real run that had nothing to change gets neither line, only the text of the plan.
    if (opts.dryRun) {
      out.append(kDryRunLine);
    } else if (plan.changed) {
      out.append(appliedLine(plan));
    }
  }
  KORVATH_TRY(cmd.out().write(out));
  // Comes last, so the plan is already written when the status reports a difference; a failed
  // write returns its own error instead of status 2.
  if (opts.exitCode && plan.changed) return exitStatus(2);
  return {};
}

}  // namespace korvath::cmd
