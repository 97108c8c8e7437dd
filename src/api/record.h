// Record changes of the gateway client: the record-name rules, the type comparison, and the plan
// of a `records set`, `records add` or `records delete`. The operations themselves are members of
// Client (client.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"
#include "base/result.h"

namespace korvath::api {

// Record types compare equal ignoring letter case (Unicode simple case folding), and a registered
// type equals its generic spelling ("TXT" and "TYPE16"). The only type comparison of the gateway
// client.
bool equalFold(std::string_view a, std::string_view b);

// A type as the gateway is sent it: a registered one by its mnemonic in capitals ("TYPE16" is
// "TXT"), any other in capitals.
std::string sendingType(std::string_view type);

// A record name as given on the command line to the form the gateway uses: "@" alone is the apex
// (the empty name); any other name loses one trailing dot. "@" is tested first, so "@." stays a
// record literally named "@". Nothing else changes.
std::string normalizeName(std::string_view name);

// The name of a record of `zone` as a write is given it, relative to the zone: "@", "" and "."
// are the apex; an absolute name (one final dot that is not escaped) is made relative when it is
// the zone's name or ends in it at a label boundary, compared as DNS compares names, so
// "www.Example.COM." is "www" and "example.com." the apex in zone example.com, and is refused
// otherwise ("www.other.org.", and "@." too); a relative name is taken as normalizeName() takes
// it. A zone given with a final dot is the same zone.
korvath::Expected<std::string> normalizeName(std::string_view name, std::string_view zone);

// The apex (the empty name) as "@"; every other name unchanged.
std::string displayName(std::string_view name);

// Whether records of the type carry a preference in DNS: MX and SRV, in any letter case.
bool hasPreference(std::string_view type);

// A record's value as a zone file shows it: the preference, when there is one, and a blank
// before the value ("10 mail.example.com.").
std::string presentValue(const Record& r);

// Whether two values of records of `type` are the same data, as DNS compares them: the host
// names of NS, CNAME, PTR, DNAME, MX and SRV ignoring ASCII letter case, escapes and a final dot
// (the gateway may keep a name without it), addresses of A and AAAA by the address, and every
// other value byte for byte.
bool sameValue(std::string_view type, std::string_view a, std::string_view b);

// A value of a write as given. MX and SRV values may carry their preference as a zone file writes
// them, before the rest: "10 mx1.example.com.", "10 5 5060 sip.example.com." (priority, weight,
// port, target).
struct GivenValue {
  std::string Value;
  int64_t Pref = 0;  // 0: none in the value
  bool operator==(const GivenValue&) const = default;
};

// The values of a write, each with the preference it carries split off. Fails when a value's
// preference lies outside 1..65535 (0 is none to the gateway), or differs from `pref` (from
// --pref; 0 for none).
korvath::Expected<std::vector<GivenValue>> givenValues(std::string_view type,
                                                       const std::vector<std::string>& values,
                                                       int64_t pref);

// What a write could not do: a delete found nothing to remove. The detail of its error, so that a
// caller may take it as "nothing to change".
struct NothingMatched : korvath::ErrorDetail {};

// The kinds of write whose plans PlanSet holds.
enum class Write { Set, Add, Delete };

// What a write changes at one name and type, worked out from the zone as read. Every write sends
// exactly its plan, and every dry run shows it. A plan without removals and additions changes
// nothing and sends nothing: a set of the records already there, an add of values already there.
struct PlanSet {
  std::string Zone;            // as the caller passed it
  std::string Name;            // normalised; empty for the apex
  std::string Type;            // as the caller passed it, letter case kept
  std::vector<Record> Remove;  // the current records to remove, whole, in zone order
  std::vector<Record> Add;     // what a set or an add adds, once per value, in the order given
  Write Kind = Write::Set;

  bool changed() const { return !Remove.empty() || !Add.empty(); }

  // The dry-run text of a set or an add: a header line, then "  - " for each removal and "  + "
  // for each addition, preferences shown before their values; for a plan that changes nothing,
  // the one line "zone Z: nothing to change for T at NAME".
  std::string String() const;
};

}  // namespace korvath::api
