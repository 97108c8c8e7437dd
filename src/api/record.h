// Record changes of the gateway client: the record-name rules, the type comparison, and the plan
// of a `records set`. The operations themselves are members of Client (client.h).
#pragma once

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

// The apex (the empty name) as "@"; every other name unchanged.
std::string displayName(std::string_view name);

// What a `records set` would change at one name and type, computed without sending anything.
struct PlanSet {
  std::string Zone;            // as the caller passed it
  std::string Name;            // normalised; empty for the apex
  std::string Type;            // as the caller passed it, letter case kept
  std::vector<Record> Remove;  // the current records at the name and type, whole, in zone order
  std::vector<Record> Add;     // what the set adds, one per value, in the order of the values

  // The dry-run text: a header line, then "  - " for each removal and "  + " for each addition.
  std::string String() const;
};

}  // namespace korvath::api
