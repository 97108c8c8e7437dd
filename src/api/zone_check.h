// Checks of the zone an apply would leave: what DNS forbids (a CNAME beside other data or at the
// apex, a mail exchanger, name server or service target that is an alias) and what a file says
// twice or unclearly (a record repeated, one set with several TTLs). Pure functions; the action
// prints what they find.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/plan.h"
#include "api/wire.h"

namespace korvath::api {

// One record of the zone after an apply, and where it comes from: a line of the file, or the
// zone itself (line 0).
struct PlannedRecord {
  const Record* Rec;
  uint64_t Line;
};

// What a check finds: an error refuses the apply, a warning does not. `Line` is the line of the
// file it concerns (0 where it concerns only records of the zone); the text names the other lines.
struct Finding {
  bool Error;
  uint64_t Line;
  std::string Text;
  bool operator==(const Finding&) const = default;
};

// The zone after `plan`: the file's records `wanted` (their lines in `lines`), save the ones the
// provider keeps (SOA, NS at the apex) and those that `ignore` matches, and the zone's records
// `current` (in their read-back form, see AsRead) of every set that the file does not hold and
// the plan does not remove.
std::vector<PlannedRecord> plannedZone(const std::vector<Record>& current, const AsRead& asRead,
                                       const std::vector<Record>& wanted,
                                       const std::vector<uint64_t>& lines, const PlanApply& plan,
                                       const std::vector<IgnoreRule>& ignore);

// The checks of DNS data on `zone`, whose name is `zoneName`: a CNAME with other data at one name
// (DNSSEC's RRSIG and NSEC aside), more than one CNAME at a name, a CNAME at the apex, and MX, NS
// and SRV targets inside the zone that are a CNAME. Names at or below a delegation other than its
// NS (and DS) records are glue, not zone data, and are not checked. A finding is an error when a
// record of the file is part of it, a warning when the zone alone holds it. Sorted by line.
std::vector<Finding> checkZone(const std::vector<PlannedRecord>& zone, std::string_view zoneName);

// The file's own faults that have one reading: each set takes the TTL of its first record (a set
// has one TTL), and a record repeated in a set counts once. A warning for each, naming the lines;
// the TTLs of `wanted` are set to their set's.
std::vector<Finding> takeOneTTLPerSet(std::vector<Record>& wanted,
                                      const std::vector<uint64_t>& lines);

}  // namespace korvath::api
