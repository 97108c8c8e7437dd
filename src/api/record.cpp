#include "api/record.h"

#include <set>
#include <string>
#include <utility>

#include "api/client.h"
#include "text/ascii.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::api {
namespace {

constexpr std::string_view kZoneUpdateTask = "0202001";

// A record at the name and type of a change: the name byte for byte, the type ignoring case.
bool atNameAndType(const Record& r, std::string_view name, std::string_view type) {
  return r.Name == name && equalFold(r.Type, type);
}

korvath::Error noSystemNS(const std::string& zone) {
  return korvath::Error("zone " + zone + " came back without a system_ns, cannot update it");
}

// The plan of a set on a zone already read; `name` is normalised. Shared by SetRecords and
// PreviewSet, so that the preview shows exactly what the set sends. A TTL or preference of 0
// takes the first one that is set among the records replaced.
PlanSet planSet(const api::Zone& z, const std::string& zone, std::string name,
                const std::string& type, const std::vector<std::string>& values, int64_t ttl,
                int64_t pref) {
  PlanSet plan{.Zone = zone, .Name = std::move(name), .Type = type, .Remove = {}, .Add = {}};
  for (const Record& r : z.RRs) {
    if (!atNameAndType(r, plan.Name, type)) continue;
    plan.Remove.push_back(r);
    if (ttl == 0) ttl = r.TTL;
    if (pref == 0) pref = r.Pref;
  }
  const std::string upper = text::toUpper(type);
  plan.Add.reserve(values.size());
  for (const std::string& v : values) {
    plan.Add.push_back({.Name = plan.Name, .Type = upper, .Value = v, .TTL = ttl, .Pref = pref});
  }
  return plan;
}

// The plan of a delete on a zone already read; `name` is normalised. No values means every
// value; an empty text among them is a value like any other, and a value given twice counts
// once. Remove is empty when nothing matches.
PlanSet planDelete(const api::Zone& z, const std::string& zone, std::string name,
                   const std::string& type, const std::vector<std::string>& values) {
  PlanSet plan{.Zone = zone, .Name = std::move(name), .Type = type, .Remove = {}, .Add = {}};
  const std::set<std::string_view, std::less<>> wanted(values.begin(), values.end());
  for (const Record& r : z.RRs) {
    if (!atNameAndType(r, plan.Name, type)) continue;
    if (wanted.empty() || wanted.contains(r.Value)) plan.Remove.push_back(r);
  }
  return plan;
}

// The update that carries a plan: the records removed go whole, preference and TTL as read, so
// that the gateway removes exactly those.
Update updateOf(PlanSet plan) {
  return Update{.RRAdd = std::move(plan.Add), .RRRem = std::move(plan.Remove)};
}

// A write's plan and the system name server of the zone it changes, which the update names.
struct PlannedChange {
  std::string systemNS;
  PlanSet plan;
};

// What a write and its preview share: the zone read, refused without a system name server (the
// write would stop there, and a preview that passed would promise a change it cannot make), and
// the plan `planOn` makes of it.
template <class PlanOn>
korvath::Expected<PlannedChange> readAndPlan(Client& c, const korvath::Context& ctx,
                                             const std::string& zone, PlanOn planOn) {
  KORVATH_TRY(auto z, c.Zone(ctx, zone));
  if (z.SystemNS.empty()) return noSystemNS(zone);
  PlanSet plan = planOn(z);
  return PlannedChange{.systemNS = std::move(z.SystemNS), .plan = std::move(plan)};
}

korvath::Expected<PlannedChange> readAndPlanSet(Client& c, const korvath::Context& ctx,
                                                const std::string& zone, const std::string& name,
                                                const std::string& type,
                                                const std::vector<std::string>& values, int64_t ttl,
                                                int64_t pref) {
  return readAndPlan(c, ctx, zone, [&](const api::Zone& z) {
    return planSet(z, zone, normalizeName(name, zone), type, values, ttl, pref);
  });
}

korvath::Expected<PlannedChange> readAndPlanDelete(Client& c, const korvath::Context& ctx,
                                                   const std::string& zone, const std::string& name,
                                                   const std::string& type,
                                                   const std::vector<std::string>& values) {
  return readAndPlan(c, ctx, zone, [&](const api::Zone& z) {
    return planDelete(z, zone, normalizeName(name, zone), type, values);
  });
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) { return text::equalFold(a, b); }

std::string normalizeName(std::string_view name) {
  if (name == "@") return {};
  if (name.ends_with('.')) name.remove_suffix(1);
  return std::string(name);
}

std::string normalizeName(std::string_view name, std::string_view zone) {
  if (zone.ends_with('.')) zone.remove_suffix(1);
  if (!zone.empty() && name.ends_with('.') && !name.ends_with("..")) {
    std::string_view bare = name.substr(0, name.size() - 1);
    if (text::equalFoldASCII(bare, zone)) return {};
    // At least one character before the dot: an empty label is a typo, never the apex.
    if (bare.size() > zone.size() + 1 && bare[bare.size() - zone.size() - 1] == '.' &&
        text::equalFoldASCII(bare.substr(bare.size() - zone.size()), zone)) {
      return std::string(bare.substr(0, bare.size() - zone.size() - 1));
    }
  }
  return normalizeName(name);
}

std::string displayName(std::string_view name) {
  return name.empty() ? std::string("@") : std::string(name);
}

bool hasPreference(std::string_view type) {
  return equalFold(type, "MX") || equalFold(type, "SRV");
}

std::string presentValue(const Record& r) {
  if (r.Pref == 0) return r.Value;
  return std::to_string(r.Pref) + " " + r.Value;
}

std::string PlanSet::String() const {
  // Names and values from the gateway or the command line are shown with controls escaped.
  using text::escapeControls;
  std::string s = "zone " + escapeControls(Zone) + ": set " + std::to_string(Add.size()) + " " +
                  escapeControls(Type) + " record(s) at " + escapeControls(displayName(Name)) +
                  "\n";
  auto line = [&s](std::string_view mark, const Record& r) {
    s.append("  ").append(mark).append(" ").append(escapeControls(r.Type)).append(" ");
    s.append(escapeControls(presentValue(r)));
    s.append(" (ttl ").append(std::to_string(r.TTL)).append(")\n");
  };
  for (const Record& r : Remove) line("-", r);
  for (const Record& r : Add) line("+", r);
  return s;
}

korvath::Expected<PlanSet> Client::SetRecords(const korvath::Context& ctx, const std::string& zone,
                                              const std::string& name, const std::string& type,
                                              const std::vector<std::string>& values, int64_t ttl,
                                              int64_t pref) {
  if (values.empty()) return korvath::Error("no value given: nothing to set");
  KORVATH_TRY(auto change, readAndPlanSet(*this, ctx, zone, name, type, values, ttl, pref));
  KORVATH_TRY(applyUpdate(ctx, zone, change.systemNS, updateOf(change.plan)));
  return std::move(change.plan);
}

korvath::Expected<PlanSet> Client::DeleteRecords(const korvath::Context& ctx,
                                                 const std::string& zone, const std::string& name,
                                                 const std::string& type,
                                                 const std::vector<std::string>& values) {
  KORVATH_TRY(auto change, readAndPlanDelete(*this, ctx, zone, name, type, values));
  if (change.plan.Remove.empty()) {
    const std::string where =
        " record named " + text::quote(displayName(change.plan.Name)) + " in zone " + zone;
    if (values.empty()) return korvath::Error("no " + type + where);
    return korvath::Error("none of the given values is a " + type + where);
  }
  KORVATH_TRY(applyUpdate(ctx, zone, change.systemNS, updateOf(change.plan)));
  return std::move(change.plan);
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
  return sendUpdate(ctx, task);
}

korvath::Expected<void> Client::ApplyUpdate(const korvath::Context& ctx, const std::string& zone,
                                            const std::string& systemNS, const Update& update) {
  return applyUpdate(ctx, zone, systemNS, update);
}

korvath::Expected<PlanSet> Client::PreviewSet(const korvath::Context& ctx, const std::string& zone,
                                              const std::string& name, const std::string& type,
                                              const std::vector<std::string>& values, int64_t ttl,
                                              int64_t pref) {
  KORVATH_TRY(auto change, readAndPlanSet(*this, ctx, zone, name, type, values, ttl, pref));
  return std::move(change.plan);
}

korvath::Expected<PlanSet> Client::PreviewDelete(const korvath::Context& ctx,
                                                 const std::string& zone, const std::string& name,
                                                 const std::string& type,
                                                 const std::vector<std::string>& values) {
  KORVATH_TRY(auto change, readAndPlanDelete(*this, ctx, zone, name, type, values));
  const PlanSet& plan = change.plan;
  if (plan.Remove.empty()) {
    const std::string what = type + " record at " + displayName(plan.Name);
    korvath::Error why(values.empty() ? "no " + what : "none of the given values is a " + what);
    return korvath::Error::wrap("nothing to delete", std::move(why));
  }
  return std::move(change.plan);
}

}  // namespace korvath::api
