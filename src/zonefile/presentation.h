// Pieces of the master-file presentation format: how names and character strings are written,
// and the record types this tool carries between a master file and the gateway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvath::zonefile {

// The types whose gateway value is not simply their presentation form (an address in its usual
// spelling, a preference in Pref, a TXT's strings joined), with their type codes. Every other type
// travels in its presentation form.
struct TypeInfo {
  std::string_view name;
  uint16_t code;
};
// The type of that name (any letter case), or nothing.
std::optional<TypeInfo> typeByName(std::string_view name);
// The type of that code, or nothing.
std::optional<TypeInfo> typeByCode(uint16_t code);
// The mnemonic of a type code for messages: the common names, else "TYPE<code>".
std::string typeName(uint16_t code);

// Appends one label in presentation form: letters, digits, "-", "_", "*" and "/" as they are,
// every other printable character after a backslash, and every other byte as \DDD.
void appendLabel(std::string& out, std::string_view label);

// Appends `raw` between double quotes: `"` and `\` get a backslash, and bytes outside printable
// ASCII are written as \DDD. With `split`, as several strings of at most 255 bytes of `raw` each,
// as TXT data needs; the empty text is one empty string.
void appendQuotedText(std::string& out, std::string_view raw, bool split = true);

// An IPv4 address (4 bytes) or an IPv6 address (16 bytes) as text, exactly as inet_ntop(3) of
// the C library writes it, which the values of files and zones have always been compared in:
// lower-case hex without leading zeros, the first longest run of two or more zero groups as "::",
// and the last 32 bits of an address in ::ffff:0:0/96, or in ::/96 past its first two words, as
// a dotted quad. Written here because inet_ntop takes a trip through sprintf for every part, a
// good share of reading a large file.
std::string addressText(const uint8_t* bytes, size_t size);

// A domain name as the gateway holds it in a value, made absolute: a name without its final dot
// gets one.
std::string absoluteName(std::string_view name);

}  // namespace korvath::zonefile
