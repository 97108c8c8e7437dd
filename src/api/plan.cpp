#include "api/plan.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/names.h"
#include "api/record.h"
#include "api/record_sets.h"
#include "text/quote.h"

namespace korvath::api {

namespace {

// Never changed by an apply: the provider keeps them.
bool managedByProvider(const Record& r) {
  return equalFold(r.Type, "SOA") || (r.Name.empty() && equalFold(r.Type, "NS"));
}

using Fields = std::tuple<std::string_view, int64_t, int64_t>;  // value, TTL, preference

Fields fields(const Record& r) { return {r.Value, r.TTL, r.Pref}; }

constexpr uint32_t kFromFile = 0x80000000;  // marks an index into the file's records

// The records of both sides laid out set by set, by a counting sort that is stable: the zone's
// records first, then the file's (marked kFromFile), each side in its own order. Set `s` has the
// members from start[s] to start[s + 1].
struct Layout {
  std::vector<uint32_t> start;
  std::vector<uint32_t> members;

  // The members of `set`: the zone's in `have`, the file's in `want`.
  void split(size_t set, std::vector<size_t>& have, std::vector<size_t>& want) const {
    have.clear();
    want.clear();
    for (uint32_t k = start[set]; k < start[set + 1]; ++k) {
      if (members[k] & kFromFile) {
        want.push_back(members[k] & ~kFromFile);
      } else {
        have.push_back(members[k]);
      }
    }
  }
};

Layout layOut(const std::vector<uint32_t>& counts, const std::vector<uint32_t>& currentSet,
              const std::vector<uint32_t>& wantedSet) {
  Layout l;
  l.start.assign(counts.size() + 1, 0);
  for (size_t k = 0; k < counts.size(); ++k) l.start[k + 1] = l.start[k] + counts[k];
  l.members.resize(l.start.back());
  std::vector<uint32_t> next(l.start.begin(), l.start.end() - 1);
  for (size_t i = 0; i < currentSet.size(); ++i) {
    if (currentSet[i] != kNoSet) l.members[next[currentSet[i]]++] = static_cast<uint32_t>(i);
  }
  for (size_t i = 0; i < wantedSet.size(); ++i) {
    if (wantedSet[i] != kNoSet) {
      l.members[next[wantedSet[i]]++] = static_cast<uint32_t>(i) | kFromFile;
    }
  }
  return l;
}

// The record sets of both sides: the zone's records in the form they are compared in (none for a
// record without one), SOA records and NS records at the apex left out.
struct Sets {
  SetNumbers numbers;
  Layout layout;
};

Sets groupIntoSets(const std::vector<Record>& current, const std::vector<Record>& wanted,
                   const AsRead& asRead, const TypeTable& types) {
  // Mostly the file and the zone hold the same sets.
  SetNumbers sets(current.size() + wanted.size(), std::max(current.size(), wanted.size()));
  std::vector<uint32_t> currentSet(current.size(), kNoSet), wantedSet(wanted.size(), kNoSet);
  for (size_t i = 0; i < current.size(); ++i) {
    const Record* r = asRead.formOf(i, current[i]);
    if (r == nullptr || managedByProvider(*r) || managedByProvider(current[i])) continue;
    currentSet[i] = sets.add(r->Name, types.id(r->Type));
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    const Record& r = wanted[i];
    if (!managedByProvider(r)) wantedSet[i] = sets.add(r.Name, types.id(r.Type));
  }
  sets.seal();
  Layout layout = layOut(sets.counts(), currentSet, wantedSet);
  return Sets{std::move(sets), std::move(layout)};
}

// A record given twice is one record: of `want` (indices into `wanted`, ascending), the first of
// each stays.
void dropRepeats(std::vector<size_t>& want, const std::vector<Record>& wanted) {
  if (want.size() < 2) return;
  std::vector<std::pair<Fields, size_t>> seen;
  seen.reserve(want.size());
  for (size_t i : want) seen.emplace_back(fields(wanted[i]), i);
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }),
             seen.end());
  want.clear();
  for (const auto& [f, i] : seen) want.push_back(i);
  std::sort(want.begin(), want.end());
}

// Whether two lists of records hold the same values, TTLs and preferences, as multisets. It keeps
// its working lists from one call to the next.
class SameRecords {
 public:
  bool operator()(const std::vector<const Record*>& a, const std::vector<const Record*>& b) {
    if (a.size() != b.size()) return false;
    sortedFields(a, a_);
    sortedFields(b, b_);
    return a_ == b_;
  }

 private:
  static void sortedFields(const std::vector<const Record*>& records, std::vector<Fields>& out) {
    out.clear();
    for (const Record* r : records) out.push_back(fields(*r));
    std::sort(out.begin(), out.end());
  }
  std::vector<Fields> a_, b_;
};

}  // namespace

size_t PlanApply::removals() const {
  size_t n = 0;
  for (const auto& c : Changes) n += c.Remove.size();
  return n;
}

size_t PlanApply::additions() const {
  size_t n = 0;
  for (const auto& c : Changes) n += c.Add.size();
  return n;
}

Update PlanApply::update() const {
  Update u;
  u.RRAdd.reserve(additions());
  u.RRRem.reserve(removals());
  for (const auto& c : Changes) {
    u.RRRem.insert(u.RRRem.end(), c.Remove.begin(), c.Remove.end());
    u.RRAdd.insert(u.RRAdd.end(), c.Add.begin(), c.Add.end());
  }
  return u;
}

std::string PlanApply::String() const {
  // Names and values come from the zone and the file: escaped, none can move the cursor or start
  // a line of its own.
  using text::escapeControls;
  const std::string zone = escapeControls(Zone);
  std::string s;
  auto line = [&s](std::string_view mark, const Record& r) {
    s.append("  ").append(mark).append(" ").append(escapeControls(r.Type)).append(" ");
    s.append(escapeControls(presentValue(r)));
    s.append(" (ttl ").append(std::to_string(r.TTL)).append(")\n");
  };
  for (const RecordSetChange& c : Changes) {
    s.append("zone ").append(zone).append(": ");
    if (c.Add.empty()) {
      s.append("remove ").append(std::to_string(c.Remove.size()));
    } else {
      s.append("set ").append(std::to_string(c.Add.size()));
    }
    s.append(" ").append(escapeControls(c.Type)).append(" record(s) at ");
    s.append(escapeControls(displayName(c.Name))).append("\n");
    for (const Record& r : c.Remove) line("-", r);
    for (const Record& r : c.Add) line("+", r);
  }
  for (const KeptSet& k : Kept) {
    s.append("zone ").append(zone).append(": keep ").append(std::to_string(k.Records.size()));
    s.append(" ").append(escapeControls(k.Type)).append(" record(s) at ");
    s.append(escapeControls(displayName(k.Name))).append(", which the file lacks\n");
  }
  if (Changes.empty()) return s.append("zone ").append(zone).append(": nothing to change\n");
  s.append(std::to_string(Changes.size())).append(" record set(s) to change: ");
  s.append(std::to_string(removals())).append(" record(s) to remove, ");
  return s.append(std::to_string(additions())).append(" to add\n");
}

namespace {

// The change of one set: its current records `have` go, the wanted records `want` come. What is
// sent keeps the zone's spelling of the name.
RecordSetChange changeOf(std::string_view name, const std::string& type,
                         const std::vector<size_t>& have, const std::vector<size_t>& want,
                         const std::vector<Record>& current, const std::vector<Record>& wanted) {
  RecordSetChange change{.Name = std::string(name), .Type = type, .Remove = {}, .Add = {}};
  for (size_t i : have) change.Remove.push_back(current[i]);
  for (size_t i : want) change.Add.push_back(wanted[i]);
  if (!have.empty()) {
    for (Record& r : change.Add) r.Name = current[have.front()].Name;
  }
  return change;
}

}  // namespace

PlanApply planApply(const std::string& zone, const std::vector<Record>& current,
                    const std::vector<Record>& wanted, bool prune, const AsRead& asRead,
                    const std::vector<IgnoreRule>& ignore) {
  // The form each current record is compared in, or nothing for one that is left alone.
  auto compared = [&](size_t i) { return asRead.formOf(i, current[i]); };

  TypeTable types;
  for (size_t i = 0; i < current.size(); ++i) {
    if (const Record* r = compared(i)) types.note(r->Type);
  }
  for (const Record& r : wanted) types.note(r.Type);
  types.sort();

  const auto [sets, layout] = groupIntoSets(current, wanted, asRead, types);

  PlanApply plan{.Zone = zone, .Changes = {}, .Kept = {}, .Compared = 0, .Wanted = 0};
  std::vector<size_t> have, want;
  std::vector<const Record*> haveForms, wantForms;
  SameRecords sameRecords;
  for (size_t set = 0; set < sets.size(); ++set) {
    layout.split(set, have, want);
    const std::string_view setName = sets.key(set).name();
    const std::string& setType = types.name(sets.key(set).type);
    if (matchingRule(ignore, setName, setType) != nullptr) continue;
    plan.Compared += have.size();
    plan.Wanted += want.size();
    dropRepeats(want, wanted);
    haveForms.clear();
    wantForms.clear();
    for (size_t i : have) haveForms.push_back(compared(i));
    for (size_t i : want) wantForms.push_back(&wanted[i]);
    if (sameRecords(haveForms, wantForms)) continue;
    if (!prune && want.empty()) {
      KeptSet kept{.Name = std::string(setName), .Type = setType, .Records = {}};
      for (size_t i : have) kept.Records.push_back(current[i]);
      plan.Kept.push_back(std::move(kept));
      continue;
    }
    plan.Changes.push_back(changeOf(setName, setType, have, want, current, wanted));
  }
  std::sort(plan.Changes.begin(), plan.Changes.end(),
            [](const RecordSetChange& a, const RecordSetChange& b) {
              return std::tie(a.Name, a.Type) < std::tie(b.Name, b.Type);
            });
  std::sort(plan.Kept.begin(), plan.Kept.end(), [](const KeptSet& a, const KeptSet& b) {
    return std::tie(a.Name, a.Type) < std::tie(b.Name, b.Type);
  });
  return plan;
}

}  // namespace korvath::api
