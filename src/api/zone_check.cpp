#include "api/zone_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "api/names.h"
#include "api/record.h"

namespace korvath::api {

namespace {

char upperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A name as DNS compares it: one spelling of its letters and escapes.
std::string nameKey(std::string_view name) { return canonicalName(name); }

std::string typeKey(std::string_view type) {
  std::string key(type);
  for (char& c : key) c = upperASCII(c);
  return key;
}

std::string setKey(const Record& r) { return nameKey(r.Name) + '\0' + typeKey(r.Type); }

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
  std::vector<PlannedRecord> out;
  std::unordered_set<std::string> fileSets, removed;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const Record& r = wanted[i];
    if (providers(r) || matchingRule(ignore, r.Name, r.Type) != nullptr) continue;
    fileSets.insert(setKey(r));
    out.push_back({&r, i < lines.size() ? lines[i] : 0});
  }
  for (const RecordSetChange& c : plan.Changes) {
    if (c.Add.empty()) removed.insert(nameKey(c.Name) + '\0' + typeKey(c.Type));
  }
  for (size_t i = 0; i < current.size(); ++i) {
    const Record* form = asRead.formOf(i, current[i]);
    const Record& r = form != nullptr ? *form : current[i];
    const std::string key = setKey(r);
    if (providers(r) || (fileSets.count(key) == 0 && removed.count(key) == 0)) {
      out.push_back({&r, 0});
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
  Findings findings;
  std::unordered_map<std::string, size_t> firstOfSet;
  // Per set, the records seen so far by value and preference.
  std::unordered_map<std::string, size_t> seen;
  for (size_t i = 0; i < wanted.size(); ++i) {
    Record& r = wanted[i];
    if (equalFold(r.Type, "SOA")) continue;
    const std::string key = setKey(r);
    const auto [first, isFirst] = firstOfSet.emplace(key, i);
    const Record& head = wanted[first->second];
    const std::string set = displayName(r.Name) + " " + typeKey(r.Type);
    if (!isFirst && r.TTL != head.TTL) {
      findings.add({lineOf(i)}, "TTL " + std::to_string(r.TTL) + " differs from TTL " +
                                    std::to_string(head.TTL) + " of the set " + set + " (" +
                                    where(lineOf(first->second)) + "); the set takes " +
                                    std::to_string(head.TTL) + ", a record set has one TTL");
      r.TTL = head.TTL;
    }
    const std::string recordKey = key + '\0' + std::to_string(r.Pref) + '\0' + r.Value;
    const auto [repeated, isNew] = seen.emplace(recordKey, i);
    if (!isNew) {
      findings.add({lineOf(i)}, "the record " + set + " " + presentValue(r) + " repeats " +
                                    where(lineOf(repeated->second)) + "; it is taken once");
    }
  }
  std::vector<Finding> out = findings.take();
  for (Finding& f : out) f.Error = false;
  return out;
}

}  // namespace korvath::api
