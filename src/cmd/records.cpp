#include "cmd/records.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "api/record.h"
#include "api/rrtype.h"
#include "api/wire_chars.h"
#include "cmd/output.h"
#include "cmd/plan_output.h"
#include "cmd/zonefile.h"
#include "text/json.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::cmd {

namespace {

constexpr const char* kRecordsLong =
    R"(Read and change the records of a zone.

A record is addressed by its name relative to the zone: "@" is the zone apex,
"www" is www.example.com. A name and type can hold several values.

Setting a record replaces every value that name and type currently has, so
there is nothing to delete first. Writes are public the moment they land, so
run them with --dry-run first.)";

constexpr const char* kRecordsExample = R"(  korvath-dns records list example.com
  korvath-dns records list example.com --type TXT)";

constexpr const char* kListLong =
    R"(Show the records of a zone. Use --type to narrow the output to one record
type, for example TXT, A or AAAA.

This is read-only.)";

constexpr const char* kListExample = R"(  korvath-dns records list example.com
  korvath-dns records list example.com --type TXT
  korvath-dns records list example.com --output json)";

constexpr const char* kSetLong = R"(Replace every value of one record name and type.

Pass --value more than once to set several values at the same name. Anything
currently there is removed in the same task, so a rejected change leaves the
zone untouched.

--ttl defaults to the TTL the record already has. Use @ for the zone apex.)";

constexpr const char* kSetExample = R"(  # preview first, then apply
  korvath-dns records set example.com --name @ --type A --value 192.0.2.10 --dry-run
  korvath-dns records set example.com --name @ --type A --value 192.0.2.10

  # several TXT values at once
  korvath-dns records set example.com --name @ --type TXT \
    --value 'v=spf1 -all' --value 'site-verification=4f2a9c71')";

constexpr const char* kAddLong =
    R"(Add values to the records at one name and type, keeping the values there.

A value that the name and type already hold is not added again, and when
nothing is left to add nothing is sent: the same add can run twice. Pass
--value more than once to add several values.

--ttl defaults to the TTL the records already have (a record set has one TTL).
An MX or SRV value may start with its preference, as a zone file writes it:
'10 mail.example.com.' or '10 5 5060 sip.example.com.'. Use @ for the zone
apex.)";

constexpr const char* kAddExample =
    R"(  # an ACME DNS-01 challenge, beside any other one already there
  korvath-dns records add example.com --name _acme-challenge --type TXT --value "$TOKEN"

  # a second mail exchanger
  korvath-dns records add example.com --type MX --value '20 mx2.example.com.' --dry-run)";

constexpr const char* kDeleteLong = R"(Remove records at one name and type.

Without --value every record of that name and type goes. With one or more
--value only those are removed.)";

constexpr const char* kDeleteExample =
    R"(  korvath-dns records delete example.com --name @ --type TXT --value 'v=spf1 -all' --dry-run
  korvath-dns records delete example.com --name @ --type TXT --value 'v=spf1 -all')";

constexpr const char* kNameUsage =
    R"(record name relative to the zone, or absolute with a final dot; "@" is the zone apex)";
constexpr const char* kTypeUsage = "record type, for example TXT, A or AAAA";
constexpr const char* kPrefUsage =
    "preference of an MX or SRV record; defaults to the one the value starts with, else the "
    "current one";

}  // namespace

cli::Flag typeFlag(std::string usage) {
  return cli::Flag::text("type", "", std::move(usage))
      .withChoices({"A", "AAAA", "CAA", "CNAME", "MX", "NS", "PTR", "SRV", "TXT"});
}

std::unique_ptr<cli::Command> newRecordsCommand(const Runtime& runtime) {
  auto records = std::make_unique<cli::Command>(cli::CommandDef{
      .use = "records",
      .short_ = "Read and change the records of a zone",
      .long_ = kRecordsLong,
      .example = kRecordsExample,
  });
  records->add(cli::CommandDef{
      .use = "list <zone>",
      .short_ = "Show the records of a zone",
      .long_ = kListLong,
      .example = kListExample,
      .args = cli::exactArgs(1),
      .action = withRuntime(runtime, runRecordsList),
      .flags = {typeFlag("only show records of this type, for example TXT")},
  });
  records->add(cli::CommandDef{
      .use = "set <zone>",
      .short_ = "Replace the records at one name and type",
      .long_ = kSetLong,
      .example = kSetExample,
      .args = cli::exactArgs(1),
      .action = withRuntime(runtime, runRecordsSet),
      .flags =
          {
              cli::Flag::text("name", "@", kNameUsage),
              typeFlag(kTypeUsage),
              cli::Flag::textList("value", {},
                                  "record value; repeat for several values at the same name"),
              cli::Flag::integer("ttl", 0, "TTL in seconds; defaults to the current TTL"),
              cli::Flag::integer("pref", 0, kPrefUsage),
          },
  });
  records->add(cli::CommandDef{
      .use = "add <zone>",
      .short_ = "Add values at one name and type, keeping those there",
      .long_ = kAddLong,
      .example = kAddExample,
      .args = cli::exactArgs(1),
      .action = withRuntime(runtime, runRecordsAdd),
      .flags =
          {
              cli::Flag::text("name", "@", kNameUsage),
              typeFlag(kTypeUsage),
              cli::Flag::textList(
                  "value", {}, "record value to add; repeat for several values at the same name"),
              cli::Flag::integer("ttl", 0, "TTL in seconds; defaults to the current TTL"),
              cli::Flag::integer("pref", 0, kPrefUsage),
          },
  });
  records->add(cli::CommandDef{
      .use = "delete <zone>",
      .short_ = "Remove records at one name and type",
      .long_ = kDeleteLong,
      .example = kDeleteExample,
      .args = cli::exactArgs(1),
      .action = withRuntime(runtime, runRecordsDelete),
      .flags =
          {
              cli::Flag::text("name", "@", kNameUsage),
              typeFlag(kTypeUsage),
              cli::Flag::textList("value", {}, "only remove this value; repeat for several"),
              cli::Flag::boolean("ignore-not-found", false,
                                 "exit 0 when nothing matches (nothing is sent)"),
          },
  });
  addZoneFileCommands(*records, runtime);
  return records;
}

namespace {

constexpr std::string_view kDryRunLine = "dry run: nothing was sent to the gateway\n";

// --output json asks a write for its plan as one JSON object, in a dry run and a real run alike.
// Any other value, also one that names no format, leaves the write's text as it is.
bool planAsJSON(const Settings& settings) {
  auto format = parseFormat(settings.output);
  return format.ok() && *format == kFormatJSON;
}

// A line of a message for the terminal: the names and values in it, whether from the gateway or
// the command line, cannot move the cursor or start a line of their own.
std::string line(std::string_view text) { return text::escapeControls(text).append("\n"); }

// The check of --type shared by the write commands. The trimmed text serves only this test: the
// type goes on as typed.
korvath::Expected<void> requireType(std::string_view type) {
  if (text::trimSpace(type).empty()) {
    return korvath::Error("--type is required, for example TXT, A or AAAA");
  }
  return {};
}

}  // namespace

korvath::Expected<void> checkType(std::string_view type, bool required) {
  if (required) KORVATH_TRY(requireType(type));
  if (type.empty() || api::rrTypeNumber(type)) return {};
  std::string message = "unknown record type " + text::quote(type);
  if (const std::optional<std::string> close = api::suggestType(type)) {
    return korvath::Error(message + ": did you mean " + *close + "?");
  }
  return korvath::Error(message + ": use a type such as A, AAAA, CNAME, MX or TXT, or TYPEnnn");
}

namespace {

// The checks of what a write is given that need no gateway: a name that is no name of the zone
// and a text the gateway's documents cannot carry are refused before anything is sent, and so is
// a value whose own preference does not fit.
korvath::Expected<void> checkWrite(std::string_view zone, std::string_view name,
                                   std::string_view type, const std::vector<std::string>& values,
                                   int64_t pref) {
  if (const auto bad = api::firstUncarried(name)) {
    return korvath::Error("--name " + text::quote(name) + " " + api::uncarriedReason(*bad));
  }
  KORVATH_TRY(api::normalizeName(name, zone));
  for (const std::string& v : values) {
    if (const auto bad = api::firstUncarried(v)) {
      return korvath::Error("--value " + text::quote(v) + " " + api::uncarriedReason(*bad));
    }
  }
  KORVATH_TRY(api::givenValues(type, values, pref));
  return {};
}

// The line of a write that found nothing to change.
std::string nothingToChange(std::string_view what) {
  return line("nothing to change: " + std::string(what));
}

// Names in messages: the apex as "@", every other name unchanged.
using api::displayName;

// Values in messages: "(all)" for none, otherwise in their order, joined by ", ".
std::string joinValues(const std::vector<std::string>& values) {
  if (values.empty()) return "(all)";
  std::string joined = values.front();
  for (size_t i = 1; i < values.size(); ++i) joined.append(", ").append(values[i]);
  return joined;
}

// The additions of a set as a message lists them, preferences before their values.
std::string joinAdded(const std::vector<api::Record>& added) {
  std::vector<std::string> values;
  values.reserve(added.size());
  for (const api::Record& r : added) values.push_back(api::presentValue(r));
  return joinValues(values);
}

// The values given to a delete as its message lists them: a value with its own preference as
// given, and any other with the preference of the records it removed (once for each
// preference), or as given where it removed none or a record without one.
std::string joinRemoved(std::string_view type, const std::vector<std::string>& given,
                        const std::vector<api::Record>& removed) {
  auto values = api::givenValues(type, given, 0);
  if (!values) return joinValues(given);  // checked before: never so
  std::vector<std::string> shown;
  for (size_t k = 0; k < given.size(); ++k) {
    const api::GivenValue& v = (*values)[k];
    std::vector<int64_t> prefs;
    for (const api::Record& r : removed) {
      if (v.Pref == 0 && r.Pref != 0 && api::sameValue(type, r.Value, v.Value) &&
          std::find(prefs.begin(), prefs.end(), r.Pref) == prefs.end()) {
        prefs.push_back(r.Pref);
      }
    }
    if (prefs.empty()) shown.push_back(given[k]);
    for (int64_t pref : prefs) shown.push_back(std::to_string(pref) + " " + v.Value);
  }
  return joinValues(shown);
}

// The check of --pref: only where DNS has a preference, and one the gateway can carry (it reads
// 0 as none).
korvath::Expected<void> checkPref(const cli::Command& cmd, std::string_view type) {
  const cli::Flag* pref = cmd.flag("pref");
  if (pref == nullptr || !pref->changed()) return {};
  if (!api::hasPreference(type)) {
    return korvath::Error("--pref is only for MX and SRV records, not " + std::string(type));
  }
  if (pref->integer() < 1 || pref->integer() > 65535) {
    return korvath::Error("invalid --pref " + std::to_string(pref->integer()) +
                          ": use a preference from 1 to 65535");
  }
  return {};
}

// One record of `records list --output json`.
struct recordView {
  std::string_view Name;  // "@" for the apex
  std::string_view Type;
  std::string_view Value;
  int64_t TTL = 0;
  int64_t Pref = 0;  // written only where the record has one

  explicit recordView(const api::Record& r)
      // The name as displayName() shows it, without a copy.
      : Name(r.Name.empty() ? std::string_view("@") : std::string_view(r.Name)),
        Type(r.Type),
        Value(r.Value),
        TTL(r.TTL),
        Pref(r.Pref) {}

  void json(text::JsonWriter& w) const {
    w.beginObject();
    w.key("name");
    w.value(Name);
    w.key("type");
    w.value(Type);
    w.key("value");
    w.value(Value);
    w.key("ttl");
    w.value(TTL);
    if (Pref != 0) {
      w.key("pref");
      w.value(Pref);
    }
    w.endObject();
  }
};

}  // namespace

korvath::Expected<void> runRecordsList(const Runtime& runtime, cli::Command& cmd,
                                       const std::vector<std::string>& args) {
  KORVATH_TRY(auto format, parseFormat(runtime.settings.output));
  const std::string& type = cmd.textFlag("type");
  KORVATH_TRY(checkType(type, false));
  KORVATH_TRY(auto c, runtime.client(cmd));
  KORVATH_TRY(auto found, c.Records(cmd.context(), args.front(), type));

  // Both forms are written straight from the records, row by row; the list is never absent: no
  // records print as an empty list.
  const std::vector<api::Record>& records = found;
  return writeOutput(
      cmd.out(), format,
      {
          .header = {"NAME", "TYPE", "VALUE", "TTL"},
          .size = records.size(),
          .row =
              [&records](size_t i, text::TableLine& line) {
                const api::Record& r = records[i];
                const recordView v(r);
                line.cell(v.Name).cell(v.Type);
                // The value as a zone file writes it: an MX's preference before its host.
                if (r.Pref == 0) {
                  line.cell(v.Value);
                } else {
                  line.cell(api::presentValue(r));
                }
                line.cell(v.TTL);
              },
          .json = [&records](size_t i, text::JsonWriter& w) { recordView(records[i]).json(w); },
      });
}

namespace {

// `records set` and `records add`: the same checks, plans and lines, but for the verb.
korvath::Expected<void> runWrite(const Runtime& runtime, cli::Command& cmd,
                                 const std::vector<std::string>& args, api::Write kind) {
  const std::string& zone = args.front();
  const std::string& name = cmd.textFlag("name");
  const std::string& type = cmd.textFlag("type");
  const std::vector<std::string>& values = cmd.listFlag("value");
  const int64_t ttl = cmd.intFlag("ttl");
  const int64_t pref = cmd.intFlag("pref");
  KORVATH_TRY(checkType(type, true));
  if (values.empty()) return korvath::Error("--value is required");
  KORVATH_TRY(checkPref(cmd, type));
  KORVATH_TRY(checkWrite(zone, name, type, values, pref));
  KORVATH_TRY(auto c, runtime.client(cmd));

  const bool add = kind == api::Write::Add;
  if (runtime.settings.dryRun) {
    // A preview refuses a zone that the write would refuse, so it never promises a change that
    // cannot be made; on any error nothing is printed.
    KORVATH_TRY(auto plan, add ? c.PreviewAdd(cmd.context(), zone, name, type, values, ttl, pref)
                               : c.PreviewSet(cmd.context(), zone, name, type, values, ttl, pref));
    if (planAsJSON(runtime.settings)) return cmd.out().write(planJSON(zone, plan.Remove, plan.Add));
    return cmd.out().write(plan.String().append(kDryRunLine));
  }
  KORVATH_TRY(auto plan, add ? c.AddRecords(cmd.context(), zone, name, type, values, ttl, pref)
                             : c.SetRecords(cmd.context(), zone, name, type, values, ttl, pref));
  if (planAsJSON(runtime.settings)) return cmd.out().write(planJSON(zone, plan.Remove, plan.Add));
  const std::string where = " at " + displayName(name) + " in zone " + zone;
  if (!plan.changed()) {
    return cmd.out().write(
        nothingToChange(type + " " + joinValues(values) + where + " is already there"));
  }
  return cmd.out().write(
      line((add ? "added " : "set ") + type + " " + joinAdded(plan.Add) + where));
}

}  // namespace

korvath::Expected<void> runRecordsSet(const Runtime& runtime, cli::Command& cmd,
                                      const std::vector<std::string>& args) {
  return runWrite(runtime, cmd, args, api::Write::Set);
}

korvath::Expected<void> runRecordsAdd(const Runtime& runtime, cli::Command& cmd,
                                      const std::vector<std::string>& args) {
  return runWrite(runtime, cmd, args, api::Write::Add);
}

korvath::Expected<void> runRecordsDelete(const Runtime& runtime, cli::Command& cmd,
                                         const std::vector<std::string>& args) {
  const std::string& zone = args.front();
  const std::string& name = cmd.textFlag("name");
  const std::string& type = cmd.textFlag("type");
  // No value means every record at the name and type; a value given as the empty text is one
  // value, which only a record with an empty value matches.
  const std::vector<std::string>& values = cmd.listFlag("value");
  const bool ignoreNotFound = cmd.boolFlag("ignore-not-found");
  KORVATH_TRY(checkType(type, true));
  KORVATH_TRY(checkWrite(zone, name, type, values, 0));
  KORVATH_TRY(auto c, runtime.client(cmd));

  // With --ignore-not-found, nothing to remove is "nothing to change": a clean-up that runs twice
  // succeeds. Every other error stays one.
  auto nothingMatched = [&](const korvath::Error& e) -> korvath::Expected<void> {
    if (planAsJSON(runtime.settings)) return cmd.out().write(planJSON(zone, {}, {}));
    // The dry run's error says "nothing to delete: " around why; the line says why alone.
    const korvath::Error& why = e.cause() != nullptr ? *e.cause() : e;
    std::string out = nothingToChange(why.text());
    if (runtime.settings.dryRun) out.append(kDryRunLine);
    return cmd.out().write(out);
  };
  auto notFound = [&](const korvath::Error& e) {
    return ignoreNotFound && e.detail<api::NothingMatched>() != nullptr;
  };

  if (runtime.settings.dryRun) {
    auto plan = c.PreviewDelete(cmd.context(), zone, name, type, values);
    if (!plan && notFound(plan.error())) return nothingMatched(plan.error());
    if (!plan) return std::move(plan).error();
    if (planAsJSON(runtime.settings)) {
      return cmd.out().write(planJSON(zone, plan->Remove, plan->Add));
    }
    std::string lines;
    for (const api::Record& r : plan->Remove) {
      lines += line("would remove " + r.Type + " " + api::presentValue(r) + " at " +
                    displayName(r.Name) + " in zone " + zone);
    }
    return cmd.out().write(lines.append(kDryRunLine));
  }
  auto plan = c.DeleteRecords(cmd.context(), zone, name, type, values);
  if (!plan && notFound(plan.error())) return nothingMatched(plan.error());
  if (!plan) return std::move(plan).error();
  if (planAsJSON(runtime.settings)) return cmd.out().write(planJSON(zone, plan->Remove, plan->Add));
  return cmd.out().write(line("removed " + type + " " + joinRemoved(type, values, plan->Remove) +
                              " from " + displayName(name) + " in zone " + zone));
}

}  // namespace korvath::cmd
