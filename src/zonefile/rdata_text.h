// The presentation form of record data in wire form, for the types that have no field of their
// own at the gateway: the common ones in their own syntax (SSHFP, TLSA, DS, DNSKEY, NAPTR, SVCB
// and HTTPS, URI, CERT, HINFO, RP, ...), every other in the generic form of RFC 3597
// ("\# 4 c0000201"), which every zone reader takes for any type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvath::zonefile {

// The data of a record of type `type`, `size` bytes at `data`, as it stands after the type on a
// line of a master file. Data that does not have its type's shape is written in the generic form.
std::string rdataText(uint16_t type, const uint8_t* data, size_t size);

// The generic form alone: "\# <length> <hex>", or "\# 0" for no data.
std::string genericRdataText(const uint8_t* data, size_t size);

}  // namespace korvath::zonefile
