// Reading master files (RFC 1035 zone files) into the gateway's records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/plan.h"
#include "api/wire.h"
#include "base/result.h"

namespace korvath::zonefile {

// The records of the master file `text` for `zone`, in the file's order: names relative to the
// zone (empty for the apex), types in capitals, values in the gateway's form (see writer.h), each
// record with its own TTL; the preference of MX and the priority of SRV in Pref. SOA records are
// among them. `$ORIGIN` starts as the zone and `$TTL` as 0 (not given).
//
// The first fault ends the reading, with the file name and line in front of its text:
// "zone.txt:12: invalid IPv4 address". Faults are the scanner's syntax errors, a name outside
// the zone, a class other than IN, a TTL beyond 2^31-1, a type this tool does not carry, and
// `$INCLUDE`, which would open other files. Reading needs libzscanner, loaded on first use.
korvath::Expected<std::vector<api::Record>> readZoneFile(std::string_view text,
                                                         std::string_view fileName,
                                                         std::string_view zone);

// How `records` read back from the lines that writeZone() writes for them: the form a record has
// after an export and a read of that file, so that records compare to a file's records whatever
// spelling the gateway keeps (a name target without its final dot, an address in capitals).
// Nothing for a record that has no line in a master file, or whose line does not read back. Only
// the records whose form differs are listed (see api::AsRead), and the lines are read a batch at
// a time, so that a zone of many thousand records costs little beside its own records.
// Fails only when the library cannot be loaded or the zone name is no domain name.
korvath::Expected<api::AsRead> readBack(std::string_view zone,
                                        const std::vector<api::Record>& records);
korvath::Expected<api::AsRead> readBack(std::string_view zone,
                                        const std::vector<const api::Record*>& records);

// What the SOA record of a master file says about the zone: the primary name server (its MNAME,
// as the system name server) and the SOA block. Nothing when `soa` is no SOA record.
struct SOAInfo {
  std::string SystemNS;  // absolute, with its final dot
  api::SOA SOA;
};
std::optional<SOAInfo> soaInfo(const api::Record& soa);

}  // namespace korvath::zonefile
