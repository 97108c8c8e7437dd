#include "api/zone_check.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "api/names.h"
#include "api/record.h"
#include "api/record_sets.h"

namespace korvath::api {

namespace {

// A name as DNS compares it: one spelling of its letters and escapes.
std::string nameKey(std::string_view name) { return canonicalName(name); }

bool providers(const Record& r) {
  return equalFold(r.Type, "SOA") || (r.Name.empty() && equalFold(r.Type, "NS"));
}

// Where a record comes from, for a message.
std::string where(uint64_t line) {
  return line == 0 ? "in the zone" : "line " + std::to_string(line);
}

// The names that are the parent's side of a delegation: NS records below the apex.
std::unordered_set<std::string> delegations(const std::vector<PlannedRecord>& zone) {
  std::unordered_set<std::string> out;
  for (const PlannedRecord& p : zone) {
    if (!p.Rec->Name.empty() && equalFold(p.Rec->Type, "NS")) {
      out.insert(nameKey(p.Rec->Name));
    }
  }
  return out;
}

// Whether `name` (a key) lies below one of `cuts`: a suffix of it after a label's dot is one.
bool belowCut(std::string_view name, const std::unordered_set<std::string>& cuts) {
  if (cuts.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\') {
      ++i;  // an escaped character, a dot too, is part of its label
    } else if (name[i] == '.' && cuts.count(std::string(name.substr(i + 1))) != 0) {
      return true;
    }
  }
  return false;
}

// The target of an MX, NS or SRV record, relative to the zone (key form), or nothing when it lies
// outside the zone or the record has none.
std::optional<std::string> targetInZone(const Record& r, std::string_view zone) {
  std::string_view target = r.Value;
  if (equalFold(r.Type, "SRV")) {
    const size_t space = target.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    target.remove_prefix(space + 1);
  } else if (!equalFold(r.Type, "MX") && !equalFold(r.Type, "NS")) {
    return std::nullopt;
  }
  if (!target.ends_with('.') || target == ".") return std::nullopt;
  target.remove_suffix(1);
  const std::string key = nameKey(target), z = nameKey(zone);
  if (key == z) return std::string();
  if (key.size() > z.size() + 1 && key.ends_with(z) && key[key.size() - z.size() - 1] == '.') {
    return key.substr(0, key.size() - z.size() - 1);
  }
  return std::nullopt;
}

class Findings {
 public:
  // A finding about `lines` (0 for records of the zone), named by the first of them that is a
  // file's line: an error when there is one.
  void add(const std::vector<uint64_t>& lines, std::string text) {
    uint64_t first = 0;  // the first of the file's lines, in the order given
    for (uint64_t l : lines) {
      if (first == 0) first = l;
    }
    out_.push_back(Finding{.Error = first != 0, .Line = first, .Text = std::move(text)});
  }
  std::vector<Finding> take() {
    std::stable_sort(out_.begin(), out_.end(),
                     [](const Finding& a, const Finding& b) { return a.Line < b.Line; });
    return std::move(out_);
  }

 private:
  std::vector<Finding> out_;
};

// The checks of one name's records (`at`, indices into `zone`) against a CNAME.
void checkAlias(const std::vector<PlannedRecord>& zone, const std::vector<size_t>& at,
                Findings& findings) {
  std::vector<size_t> aliases, others;
  for (size_t i : at) {
    const Record& r = *zone[i].Rec;
    if (equalFold(r.Type, "CNAME")) {
      aliases.push_back(i);
    } else if (!equalFold(r.Type, "RRSIG") && !equalFold(r.Type, "NSEC")) {
      others.push_back(i);
    }
  }
  if (aliases.empty()) return;
  const Record& alias = *zone[aliases.front()].Rec;
  const std::string name = displayName(alias.Name);
  std::vector<uint64_t> lines;
  lines.reserve(aliases.size() + others.size());
  for (size_t i : aliases) lines.push_back(zone[i].Line);
  if (alias.Name.empty()) {
    findings.add(lines, "a CNAME cannot stand at the apex @ (" + where(lines.front()) +
                            "): the apex holds the zone's SOA and NS records");
    return;
  }
  for (size_t i : aliases) {
    if (!equalFold(zone[i].Rec->Value, alias.Value)) {
      findings.add(lines, "more than one CNAME at " + name + " (" +
                              where(zone[aliases.front()].Line) + " and " + where(zone[i].Line) +
                              "): a name has one alias");
      break;
    }
  }
  if (others.empty()) return;
  std::string text =
      "CNAME at " + name + " (" + where(zone[aliases.front()].Line) + ") beside other data: ";
  std::string last;
  for (size_t k = 0; k < others.size(); ++k) {
    const PlannedRecord& o = zone[others[k]];
    lines.push_back(o.Line);
    const std::string item = typeKey(o.Rec->Type) + " (" + where(o.Line) + ")";
    if (item == last) continue;  // a set of the zone shows once
    if (!last.empty()) text += ", ";
    text += item;
    last = item;
  }
  findings.add(lines, text + "; a CNAME must be the only record at its name");
}

}  // namespace

std::vector<PlannedRecord> plannedZone(const std::vector<Record>& current, const AsRead& asRead,
                                       const std::vector<Record>& wanted,
                                       const std::vector<uint64_t>& lines, const PlanApply& plan,
                                       const std::vector<IgnoreRule>& ignore) {
  std::vector<const Record*> forms(current.size());  // the zone's records as read back
  TypeTable types;
  for (size_t i = 0; i < current.size(); ++i) {
    const Record* form = asRead.formOf(i, current[i]);
    forms[i] = form != nullptr ? form : &current[i];
    types.note(forms[i]->Type);
  }
  for (const Record& r : wanted) types.note(r.Type);
  for (const RecordSetChange& c : plan.Changes) types.note(c.Type);
  types.sort();

  // The sets the file holds and those the plan removes whole: the zone's records of neither stay.
  std::vector<PlannedRecord> out;
  SetNumbers replaced(wanted.size() + plan.Changes.size(), wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    const Record& r = wanted[i];
    if (providers(r) || matchingRule(ignore, r.Name, r.Type) != nullptr) continue;
    replaced.add(r.Name, types.id(r.Type));
    out.push_back({&r, i < lines.size() ? lines[i] : 0});
  }
  for (const RecordSetChange& c : plan.Changes) {
    if (c.Add.empty()) replaced.add(c.Name, types.id(c.Type));
  }
  for (const Record* r : forms) {
    if (providers(*r) || replaced.find(r->Name, types.id(r->Type)) == kNoSet) {
      out.push_back({r, 0});
    }
  }
  return out;
}

std::vector<Finding> checkZone(const std::vector<PlannedRecord>& zone, std::string_view zoneName) {
  const std::unordered_set<std::string> cuts = delegations(zone);
  // The records at each name, in a stable order for the messages.
  std::map<std::string, std::vector<size_t>> names;
  for (size_t i = 0; i < zone.size(); ++i) names[nameKey(zone[i].Rec->Name)].push_back(i);
  for (auto& [name, at] : names) {
    std::stable_sort(at.begin(), at.end(), [&](size_t a, size_t b) {
      // The file's records by line, then the zone's.
      const uint64_t la = zone[a].Line == 0 ? UINT64_MAX : zone[a].Line;
      const uint64_t lb = zone[b].Line == 0 ? UINT64_MAX : zone[b].Line;
      return la < lb;
    });
  }

  Findings findings;
  std::unordered_map<std::string, size_t> aliasAt;  // name key -> index of its first CNAME
  for (const auto& [name, at] : names) {
    if (belowCut(name, cuts)) continue;  // glue
    checkAlias(zone, at, findings);
    for (size_t i : at) {
      if (equalFold(zone[i].Rec->Type, "CNAME")) {
        aliasAt.emplace(name, i);
        break;
      }
    }
  }
  for (const PlannedRecord& p : zone) {
    const std::optional<std::string> target = targetInZone(*p.Rec, zoneName);
    if (!target || belowCut(*target, cuts) || belowCut(nameKey(p.Rec->Name), cuts)) continue;
    const auto alias = aliasAt.find(*target);
    if (alias == aliasAt.end()) continue;
    const PlannedRecord& a = zone[alias->second];
    findings.add({p.Line, a.Line}, typeKey(p.Rec->Type) + " record at " + displayName(p.Rec->Name) +
                                       " (" + where(p.Line) + ") points to " +
                                       displayName(a.Rec->Name) + ", which is a CNAME (" +
                                       where(a.Line) +
                                       "); its target must be a name "
                                       "with addresses, not an alias");
  }
  return findings.take();
}

std::vector<Finding> takeOneTTLPerSet(std::vector<Record>& wanted,
                                      const std::vector<uint64_t>& lines) {
  auto lineOf = [&](size_t i) { return i < lines.size() ? lines[i] : 0; };
  auto setName = [](const Record& r) { return displayName(r.Name) + " " + typeKey(r.Type); };

  TypeTable types;
  for (const Record& r : wanted) types.note(r.Type);
  types.sort();
  SetNumbers sets(wanted.size(), wanted.size());
  std::vector<uint32_t> setOf(wanted.size(), kNoSet);
  std::vector<size_t> firstOf;  // of each set, its first record
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (equalFold(wanted[i].Type, "SOA")) continue;
    setOf[i] = sets.add(wanted[i].Name, types.id(wanted[i].Type));
    if (setOf[i] == firstOf.size()) firstOf.push_back(i);
  }

  // The records of sets of more than one seen so far, by set, preference and value; the values
  // are not copied, `wanted` keeps them where they are.
  struct Seen {
    uint32_t set;
    int64_t pref;
    std::string_view value;
    bool operator==(const Seen&) const = default;
  };
  struct SeenHash {
    size_t operator()(const Seen& s) const {
      size_t h = std::hash<std::string_view>()(s.value);
      h ^= s.set + 0x9E3779B97F4A7C15U + (h << 6) + (h >> 2);
      h ^= static_cast<size_t>(s.pref) + 0x9E3779B97F4A7C15U + (h << 6) + (h >> 2);
      return h;
    }
  };
  std::unordered_map<Seen, size_t, SeenHash> seen;

  Findings findings;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const uint32_t set = setOf[i];
    if (set == kNoSet) continue;
    Record& r = wanted[i];
    const size_t first = firstOf[set];
    const Record& head = wanted[first];
    if (r.TTL != head.TTL) {
      findings.add({lineOf(i)}, "TTL " + std::to_string(r.TTL) + " differs from TTL " +
                                    std::to_string(head.TTL) + " of the set " + setName(r) + " (" +
                                    where(lineOf(first)) + "); the set takes " +
                                    std::to_string(head.TTL) + ", a record set has one TTL");
      r.TTL = head.TTL;
    }
    if (sets.counts()[set] < 2) continue;
    const auto [repeated, isNew] = seen.try_emplace(Seen{set, r.Pref, r.Value}, i);
    if (!isNew) {
      findings.add({lineOf(i)}, "the record " + setName(r) + " " + presentValue(r) + " repeats " +
                                    where(lineOf(repeated->second)) + "; it is taken once");
    }
  }
  std::vector<Finding> out = findings.take();
  for (Finding& f : out) f.Error = false;
  return out;
}

}  // namespace korvath::api
