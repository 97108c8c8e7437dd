// The checks of record data that the gateway makes before it takes a record in.
#pragma once

#include <optional>
#include <string>

#include "api/wire.h"

namespace korvath::sandbox {

// Why the gateway refuses to add `r`, or nothing: an A value must be an IPv4 address, an AAAA
// value an IPv6 address, and a TTL lie within 0..2^31-1.
std::optional<std::string> refusal(const api::Record& r);

}  // namespace korvath::sandbox
