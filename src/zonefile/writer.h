// Writing a zone as a master file (RFC 1035 zone file), and the master-file form of one record.
//
// The gateway's value of a record, type by type: an address for A and AAAA; a domain name for
// NS, CNAME, PTR and DNAME (absolute; one without its final dot is taken as absolute too); the
// exchange for MX and "weight port target" for SRV, whose preference or priority is the record's
// Pref; the text itself for TXT and SPF (the strings of a record joined); "flags tag "value"" for
// CAA; for every other type but SOA, its presentation form (see rdata_text.h), which goes into a
// line as it is when it stays within it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/wire.h"
#include "base/result.h"

namespace korvath::zonefile {

// The data of a record as it stands after the type on its line, or nothing when the record has
// no line: SOA or a type without a registered name, or a value that does not have its type's shape
// (an A value that is no IPv4 address, a target with a blank in it), which a line would misstate.
std::optional<std::string> rdata(const api::Record& r);

// The whole line of a record, "name<TAB>ttl<TAB>IN<TAB>type<TAB>data", without its line feed;
// nothing where rdata() is nothing or the name cannot stand as an owner.
std::optional<std::string> recordLine(const api::Record& r);

// The zone as a master file: `$ORIGIN`, an SOA record made from the zone's SOA block and system
// name server, an NS record for the system name server where the zone has no NS record at its
// apex (both marked as kept by the provider), then the records sorted by name, type, preference
// and value, each with its own TTL. Records without a line, or whose line would not read back, are
// listed in comments. `type`, when
// not empty, keeps only the records of that type (ignoring case). The same zone always gives the
// same text.
// Fails only when libzscanner, which checks the lines, cannot be loaded.
korvath::Expected<std::string> writeZone(const api::Zone& zone, std::string_view type);

// Whether a value held in its presentation form can stand on a line as it is and mean the same
// there: no controls, quotes closed and escapes whole, and outside quotes no ";", no parentheses
// and no "$".
bool presentationForm(std::string_view v);

}  // namespace korvath::zonefile
