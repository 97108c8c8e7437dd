// The DNS resource record types by mnemonic and number, as registered with IANA ("Resource Record
// (RR) TYPEs"), and the generic form "TYPEnnn" of RFC 3597 for any number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvath::api {

// The type number of a registered mnemonic (any letter case) or of "TYPEnnn"; nothing otherwise.
std::optional<uint16_t> rrTypeNumber(std::string_view name);

// The registered mnemonic of a type number, in capitals, or "TYPEnnn" for an unassigned one.
std::string rrTypeName(uint16_t number);

// The registered mnemonic closest to a text that names no type (for "did you mean"), if one is
// close.
std::optional<std::string> suggestType(std::string_view name);

}  // namespace korvath::api
