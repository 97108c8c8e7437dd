#include "api/plan.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "api/record.h"
#include "text/utf8.h"

namespace korvath::api {

namespace {

// Never changed by an apply: the provider keeps them.
bool managedByProvider(const Record& r) {
  return equalFold(r.Type, "SOA") || (r.Name.empty() && equalFold(r.Type, "NS"));
}

using Fields = std::tuple<std::string_view, int64_t, int64_t>;  // value, TTL, preference

Fields fields(const Record& r) { return {r.Value, r.TTL, r.Pref}; }

struct Set {
  std::vector<size_t> current;  // indexes into the zone's records
  std::vector<size_t> wanted;   // indexes into the wanted records, without repeats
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
  std::string s;
  auto line = [&s](std::string_view mark, const Record& r) {
    s.append("  ").append(mark).append(" ").append(r.Type).append(" ").append(r.Value);
    s.append(" (");
    if (r.Pref != 0) s.append("pref ").append(std::to_string(r.Pref)).append(", ");
    s.append("ttl ").append(std::to_string(r.TTL)).append(")\n");
  };
  for (const RecordSetChange& c : Changes) {
    s.append("zone ").append(Zone).append(": ");
    if (c.Add.empty()) {
      s.append("remove ").append(std::to_string(c.Remove.size()));
    } else {
      s.append("set ").append(std::to_string(c.Add.size()));
    }
    s.append(" ").append(c.Type).append(" record(s) at ").append(displayName(c.Name)).append("\n");
    for (const Record& r : c.Remove) line("-", r);
    for (const Record& r : c.Add) line("+", r);
  }
  if (Changes.empty()) return s.append("zone ").append(Zone).append(": nothing to change\n");
  s.append(std::to_string(Changes.size())).append(" record set(s) to change: ");
  s.append(std::to_string(removals())).append(" record(s) to remove, ");
  return s.append(std::to_string(additions())).append(" to add\n");
}

PlanApply planApply(const std::string& zone, const std::vector<Record>& current,
                    const std::vector<Record>& wanted, bool prune,
                    const std::vector<Record>& compared) {
  const std::vector<Record>& asRead = compared.size() == current.size() ? compared : current;
  std::map<std::pair<std::string, std::string>, Set> sets;
  for (size_t i = 0; i < current.size(); ++i) {
    const Record& r = asRead[i];
    if (managedByProvider(r) || managedByProvider(current[i])) continue;
    sets[{r.Name, text::toUpper(r.Type)}].current.push_back(i);
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    const Record& r = wanted[i];
    if (managedByProvider(r)) continue;
    sets[{r.Name, text::toUpper(r.Type)}].wanted.push_back(i);
  }
  // A record given twice is one record: the first of them stays, in the file's order.
  for (auto& [key, set] : sets) {
    if (set.wanted.size() < 2) continue;
    std::vector<std::pair<Fields, size_t>> seen;
    for (size_t i : set.wanted) seen.emplace_back(fields(wanted[i]), i);
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               seen.end());
    set.wanted.clear();
    for (const auto& [d, i] : seen) set.wanted.push_back(i);
    std::sort(set.wanted.begin(), set.wanted.end());
  }

  PlanApply plan{.Zone = zone, .Changes = {}};
  for (auto& [key, set] : sets) {
    if (set.wanted.empty() && !prune) continue;
    if (set.current.size() == set.wanted.size()) {
      std::vector<Fields> have, want;
      for (size_t i : set.current) have.push_back(fields(asRead[i]));
      for (size_t i : set.wanted) want.push_back(fields(wanted[i]));
      std::sort(have.begin(), have.end());
      std::sort(want.begin(), want.end());
      if (have == want) continue;
    }
    RecordSetChange change{.Name = key.first, .Type = key.second, .Remove = {}, .Add = {}};
    for (size_t i : set.current) change.Remove.push_back(current[i]);
    for (size_t i : set.wanted) change.Add.push_back(wanted[i]);
    plan.Changes.push_back(std::move(change));
  }
  return plan;
}

}  // namespace korvath::api
