#include "api/plan.h"

#include <algorithm>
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

// A type as sets are keyed: in capitals (ASCII without a detour through Unicode).
std::string typeKey(std::string_view type) {
  std::string key(type);
  for (char& c : key) {
    if (static_cast<unsigned char>(c) >= 0x80) return text::toUpper(type);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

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

  // Every record of both sides under its set's key, sorted so that each set's records stand
  // together: the zone's first, then the file's, each side in its own order.
  struct Entry {
    std::string_view name;
    std::string type;  // in capitals
    bool fromFile;
    size_t index;
  };
  std::vector<Entry> entries;
  entries.reserve(current.size() + wanted.size());
  for (size_t i = 0; i < current.size(); ++i) {
    const Record& r = asRead[i];
    if (managedByProvider(r) || managedByProvider(current[i])) continue;
    entries.push_back({r.Name, typeKey(r.Type), false, i});
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    const Record& r = wanted[i];
    if (managedByProvider(r)) continue;
    entries.push_back({r.Name, typeKey(r.Type), true, i});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (int c = a.name.compare(b.name); c != 0) return c < 0;
    if (int c = a.type.compare(b.type); c != 0) return c < 0;
    return std::tie(a.fromFile, a.index) < std::tie(b.fromFile, b.index);
  });

  PlanApply plan{.Zone = zone, .Changes = {}};
  std::vector<size_t> have, want;
  std::vector<Fields> haveFields, wantFields;
  for (size_t first = 0; first < entries.size();) {
    size_t last = first;
    have.clear();
    want.clear();
    while (last < entries.size() && entries[last].name == entries[first].name &&
           entries[last].type == entries[first].type) {
      (entries[last].fromFile ? want : have).push_back(entries[last].index);
      ++last;
    }
    // A record given twice is one record: the first of them stays, in the file's order.
    if (want.size() > 1) {
      std::vector<std::pair<Fields, size_t>> seen;
      for (size_t i : want) seen.emplace_back(fields(wanted[i]), i);
      std::sort(seen.begin(), seen.end());
      seen.erase(std::unique(seen.begin(), seen.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 seen.end());
      want.clear();
      for (const auto& [f, i] : seen) want.push_back(i);
      std::sort(want.begin(), want.end());
    }

    bool same = have.size() == want.size();
    if (same) {
      haveFields.clear();
      wantFields.clear();
      for (size_t i : have) haveFields.push_back(fields(asRead[i]));
      for (size_t i : want) wantFields.push_back(fields(wanted[i]));
      std::sort(haveFields.begin(), haveFields.end());
      std::sort(wantFields.begin(), wantFields.end());
      same = haveFields == wantFields;
    }
    if (!same && (prune || !want.empty())) {
      RecordSetChange change{.Name = std::string(entries[first].name),
                             .Type = entries[first].type,
                             .Remove = {},
                             .Add = {}};
      for (size_t i : have) change.Remove.push_back(current[i]);
      for (size_t i : want) change.Add.push_back(wanted[i]);
      plan.Changes.push_back(std::move(change));
    }
    first = last;
  }
  return plan;
}

}  // namespace korvath::api
