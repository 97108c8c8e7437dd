#include "api/record.h"

#include <set>
#include <string>
#include <utility>

#include "api/client.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::api {
namespace {

constexpr std::string_view kZoneUpdateTask = "0202001";

// A record at the name and type of a change: the name byte for byte, the type ignoring case.
bool atNameAndType(const Record& r, std::string_view name, std::string_view type) {
  return r.Name == name && equalFold(r.Type, type);
}

// How a current record is removed: whole, but never with a preference.
Record removal(const Record& r) {
  return {.Name = r.Name, .Type = r.Type, .Value = r.Value, .TTL = r.TTL, .Pref = 0};
}

korvath::Error noSystemNS(const std::string& zone) {
  return korvath::Error("zone " + zone + " came back without a system_ns, cannot update it");
}

// The plan of a set on a zone already read; `name` is normalised. Shared by SetRecords and
// PreviewSet, so that the preview shows exactly what the set sends.
PlanSet planSet(const api::Zone& z, const std::string& zone, std::string name,
                const std::string& type, const std::vector<std::string>& values, int64_t ttl) {
  PlanSet plan{.Zone = zone, .Name = std::move(name), .Type = type, .Remove = {}, .Add = {}};
  for (const Record& r : z.RRs) {
    if (!atNameAndType(r, plan.Name, type)) continue;
    plan.Remove.push_back(r);
    if (ttl == 0) ttl = r.TTL;  // the first current TTL that is set, unless one was given
  }
  const std::string upper = text::toUpper(type);
  plan.Add.reserve(values.size());
  for (const std::string& v : values) {
    plan.Add.push_back({.Name = plan.Name, .Type = upper, .Value = v, .TTL = ttl, .Pref = 0});
  }
  return plan;
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) { return text::equalFold(a, b); }

std::string normalizeName(std::string_view name) {
  if (name == "@") return {};
  if (name.ends_with('.')) name.remove_suffix(1);
  return std::string(name);
}

std::string displayName(std::string_view name) {
  return name.empty() ? std::string("@") : std::string(name);
}

std::string PlanSet::String() const {
  std::string s = "zone " + Zone + ": set " + std::to_string(Add.size()) + " " + Type +
                  " record(s) at " + displayName(Name) + "\n";
  auto line = [&s](std::string_view mark, const Record& r) {
    s.append("  ").append(mark).append(" ").append(r.Type).append(" ").append(r.Value);
    s.append(" (ttl ").append(std::to_string(r.TTL)).append(")\n");
  };
  for (const Record& r : Remove) line("-", r);
  for (const Record& r : Add) line("+", r);
  return s;
}

korvath::Expected<void> Client::SetRecords(const korvath::Context& ctx, const std::string& zone,
                                           const std::string& name, const std::string& type,
                                           const std::vector<std::string>& values, int64_t ttl) {
  if (values.empty()) return korvath::Error("no value given: nothing to set");
  std::string normalized = normalizeName(name);
  KORVATH_TRY(auto z, Zone(ctx, zone));
  if (z.SystemNS.empty()) return noSystemNS(zone);

  PlanSet plan = planSet(z, zone, std::move(normalized), type, values, ttl);
  Update update;
  update.RRAdd = std::move(plan.Add);
  update.RRRem.reserve(plan.Remove.size());
  for (const Record& r : plan.Remove) update.RRRem.push_back(removal(r));
  return applyUpdate(ctx, zone, z.SystemNS, update);
}

korvath::Expected<void> Client::DeleteRecords(const korvath::Context& ctx, const std::string& zone,
                                              const std::string& name, const std::string& type,
                                              const std::vector<std::string>& values) {
  const std::string normalized = normalizeName(name);
  KORVATH_TRY(auto z, Zone(ctx, zone));
  if (z.SystemNS.empty()) return noSystemNS(zone);

  // No values at all means every value; an empty text among them is a value like any other.
  const std::set<std::string, std::less<>> wanted(values.begin(), values.end());
  Update update;
  for (const Record& r : z.RRs) {
    if (!atNameAndType(r, normalized, type)) continue;
    if (wanted.empty() || wanted.contains(r.Value)) update.RRRem.push_back(removal(r));
  }
  if (update.RRRem.empty()) {
    const std::string where =
        " record named " + text::quote(displayName(normalized)) + " in zone " + zone;
    if (values.empty()) return korvath::Error("no " + type + where);
    return korvath::Error("none of the given values is a " + type + where);
  }
  return applyUpdate(ctx, zone, z.SystemNS, update);
}

korvath::Expected<void> Client::applyUpdate(const korvath::Context& ctx, const std::string& zone,
                                            const std::string& systemNS, const Update& update) {
  if (update.RRAdd.empty() && update.RRRem.empty()) {
    return korvath::Error("nothing to change in zone " + zone);
  }
  Task task;
  task.Code = kZoneUpdateTask;
  task.Zone = ZoneRef{.Name = zone, .SystemNS = systemNS, .VirtualNS = ""};
  task.Default = update;
  RunResult rr = run(ctx, std::move(task));
  if (rr.error) return std::move(*rr.error);
  return {};
}

korvath::Expected<void> Client::ApplyUpdate(const korvath::Context& ctx, const std::string& zone,
                                            const std::string& systemNS, const Update& update) {
  return applyUpdate(ctx, zone, systemNS, update);
}

korvath::Expected<PlanSet> Client::PreviewSet(const korvath::Context& ctx, const std::string& zone,
                                              const std::string& name, const std::string& type,
                                              const std::vector<std::string>& values, int64_t ttl) {
  std::string normalized = normalizeName(name);
  KORVATH_TRY(auto z, Zone(ctx, zone));
  // The set itself would stop here; a preview that passed would promise a change it cannot make.
  if (z.SystemNS.empty()) return noSystemNS(zone);
  return planSet(z, zone, std::move(normalized), type, values, ttl);
}

}  // namespace korvath::api
