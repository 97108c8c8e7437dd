// ASCII letter case, for the names that protocols define in ASCII and compare ignoring case
// (URL schemes and hosts, header names, encoding labels, DNS names). Bytes outside A-Z and a-z,
// UTF-8 included, are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace korvath::text {

constexpr char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toLowerASCII(std::string_view s);

bool equalFoldASCII(std::string_view a, std::string_view b);

}  // namespace korvath::text
