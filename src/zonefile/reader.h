// Reading master files (RFC 1035 zone files) into the gateway's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/plan.h"
#include "api/wire.h"
#include "base/result.h"

namespace korvath::zonefile {

// A fault of a master file: its line and what is wrong there.
struct FileFault {
  uint64_t Line;
  std::string Text;
};

// A file's faults are reported up to this many; the reading stops there.
inline constexpr size_t kMostFaults = 50;

// What a master file holds: its records, the line of each, the tool's rule lines, and every
// fault (up to kMostFaults, by line).
struct ZoneFile {
  std::vector<api::Record> Records;
  std::vector<uint64_t> Lines;
  // The patterns of ";; korvath-dns: ignore PATTERN" lines, with their lines.
  std::vector<std::pair<uint64_t, std::string>> IgnoreRules;
  std::vector<FileFault> Faults;
};

// The master file `text` for `zone` as readZoneFile() reads it, with every fault rather than the
// first. A line ";; korvath-dns: ignore PATTERN" is a rule (see api/ignore.h); any other
// ";; korvath-dns:" line is a fault. Fails only as readZoneFile() does without a file: the library,
// or a zone name that is no domain name.
korvath::Expected<ZoneFile> readMasterFile(std::string_view text, std::string_view zone);

// The records of the master file `text` for `zone`, in the file's order: names relative to the
// zone (empty for the apex), types in capitals, values in the gateway's form (see writer.h), each
// record with its own TTL; the preference of MX and the priority of SRV in Pref. SOA records are
// among them. `$ORIGIN` starts as the zone. A record without a TTL takes `$TTL`'s, else the
// previous record's (RFC 1035, RFC 2308); one with neither is a fault.
//
// The first fault ends the reading, with the file name and line in front of its text:
// "zone.txt:12: invalid IPv4 address". Faults are the scanner's syntax errors, a name outside
// the zone, a class other than IN, a TTL beyond 2^31-1, a record without any TTL to take, and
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
