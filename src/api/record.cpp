#include "api/record.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "api/client.h"
#include "api/names.h"
#include "api/rrtype.h"
#include "text/ascii.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::api {
namespace {

constexpr std::string_view kZoneUpdateTask = "0202001";

// A record at the name and type of a change: the name and the type as DNS compares them.
bool atNameAndType(const Record& r, std::string_view name, std::string_view type) {
  return sameName(r.Name, name) && equalFold(r.Type, type);
}

korvath::Error noSystemNS(const std::string& zone) {
  return korvath::Error("zone " + zone + " came back without a system_ns, cannot update it");
}

// The same data at the same name and type: value and preference.
bool sameData(std::string_view type, const Record& a, const Record& b) {
  return a.Pref == b.Pref && sameValue(type, a.Value, b.Value);
}

// Whether the records at a name and type are exactly the wanted ones (data and TTL), each once.
bool sameRecords(std::string_view type, const std::vector<Record>& current,
                 const std::vector<Record>& wanted) {
  if (current.size() != wanted.size()) return false;
  std::vector<bool> used(current.size(), false);
  for (const Record& w : wanted) {
    bool found = false;
    for (size_t i = 0; i < current.size() && !found; ++i) {
      if (!used[i] && current[i].TTL == w.TTL && sameData(type, current[i], w)) {
        used[i] = true;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

// The spelling the zone has for `name`: that of its first record at the name, of any type, so
// that a write never makes a second spelling of a name; `name` itself where it has none.
const std::string& spellingOf(const api::Zone& z, const std::string& name) {
  for (const Record& r : z.RRs) {
    if (sameName(r.Name, name)) return r.Name;
  }
  return name;
}

// The plan of a set or an add on a zone already read; `name` is normalised. Shared by the writes
// and their previews, so that a preview shows exactly what its write sends. A TTL or preference
// of 0 takes the first one that is set among the records at the name and type; a value given
// twice is taken once. A set that would leave the records as they are, and an add of values
// already there, plan nothing.
PlanSet planSet(const api::Zone& z, const std::string& zone, std::string name,
                const std::string& type, const std::vector<GivenValue>& values, int64_t ttl,
                int64_t pref, Write kind) {
  PlanSet plan{
      .Zone = zone, .Name = std::move(name), .Type = type, .Remove = {}, .Add = {}, .Kind = kind};
  std::vector<Record> current;
  for (const Record& r : z.RRs) {
    if (!atNameAndType(r, plan.Name, type)) continue;
    current.push_back(r);
    if (ttl == 0) ttl = r.TTL;
    if (pref == 0) pref = r.Pref;
  }
  const std::string& spelled = spellingOf(z, plan.Name);
  const std::string sent = sendingType(type);
  std::vector<Record> wanted;
  wanted.reserve(values.size());
  for (const GivenValue& v : values) {
    Record r{.Name = spelled,
             .Type = sent,
             .Value = v.Value,
             .TTL = ttl,
             .Pref = v.Pref != 0 ? v.Pref : pref};
    const bool again = std::any_of(wanted.begin(), wanted.end(),
                                   [&](const Record& w) { return sameData(type, w, r); });
    if (!again) wanted.push_back(std::move(r));
  }
  if (kind == Write::Add) {
    for (Record& w : wanted) {
      const bool there = std::any_of(current.begin(), current.end(),
                                     [&](const Record& c) { return sameData(type, c, w); });
      if (!there) plan.Add.push_back(std::move(w));
    }
    return plan;
  }
  if (sameRecords(type, current, wanted)) return plan;
  plan.Remove = std::move(current);
  plan.Add = std::move(wanted);
  return plan;
}

// The plan of a delete on a zone already read; `name` is normalised. No values means every
// value; an empty text among them is a value like any other, and a value given twice counts
// once. A value with a preference removes only the records with that preference. Remove is
// empty when nothing matches.
PlanSet planDelete(const api::Zone& z, const std::string& zone, std::string name,
                   const std::string& type, const std::vector<GivenValue>& values) {
  PlanSet plan{.Zone = zone,
               .Name = std::move(name),
               .Type = type,
               .Remove = {},
               .Add = {},
               .Kind = Write::Delete};
  for (const Record& r : z.RRs) {
    if (!atNameAndType(r, plan.Name, type)) continue;
    const bool wanted =
        values.empty() || std::any_of(values.begin(), values.end(), [&](const GivenValue& v) {
          return (v.Pref == 0 || v.Pref == r.Pref) && sameValue(type, v.Value, r.Value);
        });
    if (wanted) plan.Remove.push_back(r);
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

// What a write and its preview share: the name and the values checked before anything is sent,
// the zone read, refused without a system name server (the write would stop there, and a preview
// that passed would promise a change it cannot make), and the plan `planOn` makes of it.
template <class PlanOn>
korvath::Expected<PlannedChange> readAndPlan(Client& c, const korvath::Context& ctx,
                                             const std::string& zone, const std::string& name,
                                             const std::string& type,
                                             const std::vector<std::string>& values, int64_t pref,
                                             PlanOn planOn) {
  KORVATH_TRY(std::string relative, normalizeName(name, zone));
  KORVATH_TRY(const std::vector<GivenValue> given, givenValues(type, values, pref));
  KORVATH_TRY(auto z, c.Zone(ctx, zone));
  if (z.SystemNS.empty()) return noSystemNS(zone);
  PlanSet plan = planOn(z, std::move(relative), given);
  return PlannedChange{.systemNS = std::move(z.SystemNS), .plan = std::move(plan)};
}

korvath::Expected<PlannedChange> readAndPlanSet(Client& c, const korvath::Context& ctx,
                                                const std::string& zone, const std::string& name,
                                                const std::string& type,
                                                const std::vector<std::string>& values, int64_t ttl,
                                                int64_t pref, Write kind) {
  return readAndPlan(
      c, ctx, zone, name, type, values, pref,
      [&](const api::Zone& z, std::string relative, const std::vector<GivenValue>& given) {
        return planSet(z, zone, std::move(relative), type, given, ttl, pref, kind);
      });
}

korvath::Expected<PlannedChange> readAndPlanDelete(Client& c, const korvath::Context& ctx,
                                                   const std::string& zone, const std::string& name,
                                                   const std::string& type,
                                                   const std::vector<std::string>& values) {
  return readAndPlan(
      c, ctx, zone, name, type, values, 0,
      [&](const api::Zone& z, std::string relative, const std::vector<GivenValue>& given) {
        return planDelete(z, zone, std::move(relative), type, given);
      });
}

// Types whose value is a domain name, or ends in one (SRV: "weight port target").
bool valueIsHostName(uint16_t type) {
  return type == 2 || type == 5 || type == 12 || type == 15 || type == 39;
}

// A host name as compared: without its final dot.
std::string_view withoutFinalDot(std::string_view name) {
  if (name.size() > 1 && endsInLabelDot(name)) name.remove_suffix(1);
  return name;
}

bool sameHost(std::string_view a, std::string_view b) {
  return sameName(withoutFinalDot(a), withoutFinalDot(b));
}

bool sameAddress(int family, std::string_view a, std::string_view b) {
  std::array<unsigned char, 16> x{}, y{};
  const std::string sa(a), sb(b);
  if (inet_pton(family, sa.c_str(), x.data()) != 1 ||
      inet_pton(family, sb.c_str(), y.data()) != 1) {
    return a == b;
  }
  return x == y;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The words of a value, split at blanks and tabs.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !blank(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  if (text::equalFold(a, b)) return true;
  // Two mnemonics never name one type: only a generic spelling ("TYPE16") or "*" can equal a
  // text that differs from it.
  auto generic = [](std::string_view t) {
    return t == "*" || (t.size() > 4 && text::equalFoldASCII(t.substr(0, 4), "TYPE"));
  };
  if (!generic(a) && !generic(b)) return false;
  const auto x = rrTypeNumber(a), y = rrTypeNumber(b);
  return x && y && *x == *y;
}

std::string sendingType(std::string_view type) {
  if (const auto number = rrTypeNumber(type)) return rrTypeName(*number);
  return text::toUpper(type);
}

std::string normalizeName(std::string_view name) {
  if (name == "@") return {};
  if (name.ends_with('.')) name.remove_suffix(1);
  return std::string(name);
}

korvath::Expected<std::string> normalizeName(std::string_view name, std::string_view zone) {
  if (name.empty() || name == "@" || name == ".") return std::string();
  // Relative: a final dot that is escaped belongs to the last label.
  if (!endsInLabelDot(name)) return std::string(name);
  if (name.ends_with("..")) return normalizeName(name);
  const std::string_view bare = name.substr(0, name.size() - 1);
  if (zone.size() > 1 && endsInLabelDot(zone)) zone.remove_suffix(1);
  const std::vector<std::string_view> labels = nameLabels(bare), zoneLabels = nameLabels(zone);
  if (std::any_of(labels.begin(), labels.end(), [](std::string_view l) { return l.empty(); })) {
    return korvath::Error("name " + text::quote(name) + " has an empty label");
  }
  bool inside = !zoneLabels.empty() && labels.size() >= zoneLabels.size();
  for (size_t k = 1; inside && k <= zoneLabels.size(); ++k) {
    inside = sameName(labels[labels.size() - k], zoneLabels[zoneLabels.size() - k]);
  }
  if (!inside) {
    return korvath::Error("name " + text::quote(name) + " is outside zone " + std::string(zone));
  }
  if (labels.size() == zoneLabels.size()) return std::string();
  // The labels before the zone's, as given: from the first one to the dot before the zone.
  const std::string_view last = labels[labels.size() - zoneLabels.size() - 1];
  return std::string(bare.substr(0, static_cast<size_t>(last.data() + last.size() - bare.data())));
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

bool sameValue(std::string_view type, std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::optional<uint16_t> number = rrTypeNumber(type);
  if (!number) return false;
  if (valueIsHostName(*number)) return sameHost(a, b);
  if (*number == 1) return sameAddress(AF_INET, a, b);
  if (*number == 28) return sameAddress(AF_INET6, a, b);
  if (*number == 33) {  // weight, port, target
    const auto x = words(a), y = words(b);
    return x.size() == 3 && y.size() == 3 && x[0] == y[0] && x[1] == y[1] && sameHost(x[2], y[2]);
  }
  return false;
}

korvath::Expected<std::vector<GivenValue>> givenValues(std::string_view type,
                                                       const std::vector<std::string>& values,
                                                       int64_t pref) {
  const bool mx = equalFold(type, "MX"), srv = equalFold(type, "SRV");
  std::vector<GivenValue> out;
  out.reserve(values.size());
  for (const std::string& v : values) {
    const std::vector<std::string_view> w = words(v);
    if (!((mx && w.size() == 2) || (srv && w.size() == 4)) || !allDigits(w[0])) {
      out.push_back({.Value = v, .Pref = 0});
      continue;
    }
    int64_t own = 0;
    const auto [end, ec] = std::from_chars(w[0].data(), w[0].data() + w[0].size(), own);
    if (ec != std::errc() || own < 1 || own > 65535) {
      return korvath::Error("invalid preference " + std::string(w[0]) + " in value " +
                            text::quote(v) + ": use a preference from 1 to 65535");
    }
    if (pref != 0 && own != pref) {
      return korvath::Error("value " + text::quote(v) + " has preference " + std::to_string(own) +
                            ", --pref " + std::to_string(pref) + ": give one of them");
    }
    std::string rest(w[1]);
    for (size_t k = 2; k < w.size(); ++k) rest.append(" ").append(w[k]);
    out.push_back({.Value = std::move(rest), .Pref = own});
  }
  return out;
}

std::string PlanSet::String() const {
  // Names and values from the gateway or the command line are shown with controls escaped.
  using text::escapeControls;
  if (!changed()) {
    return "zone " + escapeControls(Zone) + ": nothing to change for " + escapeControls(Type) +
           " at " + escapeControls(displayName(Name)) + "\n";
  }
  std::string s = "zone " + escapeControls(Zone) + (Kind == Write::Add ? ": add " : ": set ") +
                  std::to_string(Add.size()) + " " + escapeControls(Type) + " record(s) at " +
                  escapeControls(displayName(Name)) + "\n";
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
  KORVATH_TRY(auto change,
              readAndPlanSet(*this, ctx, zone, name, type, values, ttl, pref, Write::Set));
  if (change.plan.changed()) {
    KORVATH_TRY(applyUpdate(ctx, zone, change.systemNS, updateOf(change.plan)));
  }
  return std::move(change.plan);
}

korvath::Expected<PlanSet> Client::AddRecords(const korvath::Context& ctx, const std::string& zone,
                                              const std::string& name, const std::string& type,
                                              const std::vector<std::string>& values, int64_t ttl,
                                              int64_t pref) {
  if (values.empty()) return korvath::Error("no value given: nothing to add");
  KORVATH_TRY(auto change,
              readAndPlanSet(*this, ctx, zone, name, type, values, ttl, pref, Write::Add));
  if (change.plan.changed()) {
    KORVATH_TRY(applyUpdate(ctx, zone, change.systemNS, updateOf(change.plan)));
  }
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
    return korvath::Error(
        values.empty() ? "no " + type + where : "none of the given values is a " + type + where,
        std::make_shared<const NothingMatched>());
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
  KORVATH_TRY(auto change,
              readAndPlanSet(*this, ctx, zone, name, type, values, ttl, pref, Write::Set));
  return std::move(change.plan);
}

korvath::Expected<PlanSet> Client::PreviewAdd(const korvath::Context& ctx, const std::string& zone,
                                              const std::string& name, const std::string& type,
                                              const std::vector<std::string>& values, int64_t ttl,
                                              int64_t pref) {
  KORVATH_TRY(auto change,
              readAndPlanSet(*this, ctx, zone, name, type, values, ttl, pref, Write::Add));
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
    korvath::Error why(values.empty() ? "no " + what : "none of the given values is a " + what,
                       std::make_shared<const NothingMatched>());
    return korvath::Error::wrap("nothing to delete", std::move(why));
  }
  return std::move(change.plan);
}

}  // namespace korvath::api
