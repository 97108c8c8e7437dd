#include "api/plan.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>
#include <utility>

#include "api/record.h"
#include "text/quote.h"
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
  if (Changes.empty()) return s.append("zone ").append(zone).append(": nothing to change\n");
  s.append(std::to_string(Changes.size())).append(" record set(s) to change: ");
  s.append(std::to_string(removals())).append(" record(s) to remove, ");
  return s.append(std::to_string(additions())).append(" to add\n");
}

PlanApply planApply(const std::string& zone, const std::vector<Record>& current,
                    const std::vector<Record>& wanted, bool prune, const AsRead& asRead) {
  // The form each current record is compared in, or nothing for one that is left alone.
  auto compared = [&](size_t i) { return asRead.formOf(i, current[i]); };

  // The types in capitals, each once, in order: a set is keyed by its name and its type's place
  // in this list, which keeps the working data small for zones of many thousand records.
  std::vector<std::string> types;
  auto noteType = [&types](std::string_view type) {
    std::string key = typeKey(type);
    if (std::find(types.begin(), types.end(), key) == types.end()) types.push_back(std::move(key));
  };
  for (size_t i = 0; i < current.size(); ++i) {
    if (const Record* r = compared(i)) noteType(r->Type);
  }
  for (const Record& r : wanted) noteType(r.Type);
  std::sort(types.begin(), types.end());
  auto typeId = [&types](std::string_view type) {
    return static_cast<uint32_t>(std::lower_bound(types.begin(), types.end(), typeKey(type)) -
                                 types.begin());
  };

  // Each record set gets a number; then the records of both sides are laid out set by set (a
  // counting sort, stable: the zone's records first, then the file's, each side in its own
  // order). Hashing keeps this linear.
  struct Key {  // 16 bytes: there is one for every set
    const char* data;
    uint32_t size;
    uint32_t type;
    std::string_view name() const { return {data, size}; }
    bool operator==(const Key& k) const { return type == k.type && name() == k.name(); }
  };
  constexpr uint32_t kNoSet = UINT32_MAX;
  constexpr uint32_t kFromFile = 0x80000000;  // marks an index into `wanted`
  // The sets' numbers in an open-addressing table of half again as many slots as records, so
  // that it is never more than two thirds full: nothing is allocated per set, which keeps a zone
  // of many thousand records small. Mostly the file and the zone hold the same sets.
  size_t slots = 16;
  while (slots < (current.size() + wanted.size()) * 3 / 2) slots *= 2;
  std::vector<uint32_t> setAt(slots, kNoSet);
  std::vector<Key> keyOf;
  std::vector<uint32_t> count;
  keyOf.reserve(std::max(current.size(), wanted.size()));
  count.reserve(keyOf.capacity());
  auto setFor = [&](const Record& r) {
    const Key key{r.Name.data(), static_cast<uint32_t>(r.Name.size()), typeId(r.Type)};
    size_t slot = (std::hash<std::string_view>()(key.name()) * 31 + key.type) & (slots - 1);
    while (setAt[slot] != kNoSet && !(keyOf[setAt[slot]] == key)) slot = (slot + 1) & (slots - 1);
    if (setAt[slot] == kNoSet) {
      setAt[slot] = static_cast<uint32_t>(keyOf.size());
      keyOf.push_back(key);
      count.push_back(0);
    }
    ++count[setAt[slot]];
    return setAt[slot];
  };
  std::vector<uint32_t> currentSet(current.size(), kNoSet), wantedSet(wanted.size(), kNoSet);
  for (size_t i = 0; i < current.size(); ++i) {
    const Record* r = compared(i);
    if (r == nullptr || managedByProvider(*r) || managedByProvider(current[i])) continue;
    currentSet[i] = setFor(*r);
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!managedByProvider(wanted[i])) wantedSet[i] = setFor(wanted[i]);
  }
  std::vector<uint32_t>().swap(setAt);
  std::vector<uint32_t> start(keyOf.size() + 1, 0);
  for (size_t k = 0; k < keyOf.size(); ++k) start[k + 1] = start[k] + count[k];
  std::vector<uint32_t>().swap(count);
  std::vector<uint32_t> bySet(start.back());
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < current.size(); ++i) {
      if (currentSet[i] != kNoSet) bySet[next[currentSet[i]]++] = static_cast<uint32_t>(i);
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (wantedSet[i] != kNoSet)
        bySet[next[wantedSet[i]]++] = static_cast<uint32_t>(i) | kFromFile;
    }
  }
  std::vector<uint32_t>().swap(currentSet);
  std::vector<uint32_t>().swap(wantedSet);

  PlanApply plan{.Zone = zone, .Changes = {}};
  std::vector<size_t> have, want;
  std::vector<Fields> haveFields, wantFields;
  for (size_t set = 0; set < keyOf.size(); ++set) {
    have.clear();
    want.clear();
    for (uint32_t k = start[set]; k < start[set + 1]; ++k) {
      if (bySet[k] & kFromFile) {
        want.push_back(bySet[k] & ~kFromFile);
      } else {
        have.push_back(bySet[k]);
      }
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
      for (size_t i : have) haveFields.push_back(fields(*compared(i)));
      for (size_t i : want) wantFields.push_back(fields(wanted[i]));
      std::sort(haveFields.begin(), haveFields.end());
      std::sort(wantFields.begin(), wantFields.end());
      same = haveFields == wantFields;
    }
    if (!same && (prune || !want.empty())) {
      RecordSetChange change{.Name = std::string(keyOf[set].name()),
                             .Type = types[keyOf[set].type],
                             .Remove = {},
                             .Add = {}};
      for (size_t i : have) change.Remove.push_back(current[i]);
      for (size_t i : want) change.Add.push_back(wanted[i]);
      plan.Changes.push_back(std::move(change));
    }
  }
  std::sort(plan.Changes.begin(), plan.Changes.end(),
            [](const RecordSetChange& a, const RecordSetChange& b) {
              return std::tie(a.Name, a.Type) < std::tie(b.Name, b.Type);
            });
  return plan;
}

}  // namespace korvath::api
