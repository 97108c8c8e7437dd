// Record changes of the gateway client: the record-name rules, the type comparison, and the plan
// of a `records set` or `records delete`. The operations themselves are members of Client
// (client.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"

namespace korvath::api {

// Record types compare equal ignoring letter case (Unicode simple case folding). The only type
// comparison of the gateway client.
bool equalFold(std::string_view a, std::string_view b);

// A record name as given on the command line to the form the gateway uses: "@" alone is the apex
// (the empty name); any other name loses one trailing dot. "@" is tested first, so "@." stays a
// record literally named "@". Nothing else changes.
std::string normalizeName(std::string_view name);

// normalizeName, after an absolute name of `zone` is made relative: a name that ends in one dot
// and, without it, is the zone's name, or a label or more, "." and the zone's name (ignoring
// ASCII letter case, as DNS names compare), loses the zone: "www.example.com." is "www" and
// "example.com." the apex in zone example.com. A zone given with a final dot is the same zone.
std::string normalizeName(std::string_view name, std::string_view zone);

// The apex (the empty name) as "@"; every other name unchanged.
std::string displayName(std::string_view name);

// Whether records of the type carry a preference in DNS: MX and SRV, in any letter case.
bool hasPreference(std::string_view type);

// A record's value as a zone file shows it: the preference, when there is one, and a blank
// before the value ("10 mail.example.com.").
std::string presentValue(const Record& r);

// What a write changes at one name and type, worked out from the zone as read. Both writes send
// exactly their plan, and both dry runs show it.
struct PlanSet {
  std::string Zone;            // as the caller passed it
  std::string Name;            // normalised; empty for the apex
  std::string Type;            // as the caller passed it, letter case kept
  std::vector<Record> Remove;  // the current records to remove, whole, in zone order
  std::vector<Record> Add;     // what a set adds, one per value, in the order of the values

  // The dry-run text of a set: a header line, then "  - " for each removal and "  + " for each
  // addition, preferences shown before their values.
  std::string String() const;
};

}  // namespace korvath::api
