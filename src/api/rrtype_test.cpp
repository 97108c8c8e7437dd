/*
 * Pins the conversions between type names and numbers, and the suggestions for mistyped names,
 * with tables of cases. Beyond the tables, it walks all 65536 numbers through rrTypeName and back
 * through rrTypeNumber, which ties the two functions to each other.
 */
#include "api/rrtype.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvath::api {
namespace {

TEST(RRType, NumbersOfNames) {
  const struct {
    const char* name;
    // Empty where the text must name no type: TYPE0 is read, but TYPE01 with its leading zero is
    // not.
    std::optional<uint16_t> number;
  } cases[] = {
      {"A", 1},           {"txt", 16},    {"Mx", 15},   {"AAAA", 28},      {"NSAP-PTR", 23},
      {"nsec3param", 51}, {"HTTPS", 65},  {"CAA", 257}, {"ANY", 255},      {"*", 255},
      {"DLV", 32769},     {"TYPE65", 65}, {"type1", 1}, {"TYPE0", 0},      {"TYPE65535", 65535},
      {"TXTX", {}},       {"", {}},       {"TYPE", {}}, {"TYPE65536", {}}, {"TYPE01", {}},
      {"TYPE+1", {}},     {"TYPE1 ", {}}, {" A", {}},   {"TYPE-1", {}},    {"NSAP_PTR", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rrTypeNumber(c.name), c.number) << c.name;
}

TEST(RRType, NamesOfNumbers) {
  EXPECT_EQ(rrTypeName(1), "A");
  EXPECT_EQ(rrTypeName(16), "TXT");
  EXPECT_EQ(rrTypeName(255), "ANY");
  EXPECT_EQ(rrTypeName(32769), "DLV");
  EXPECT_EQ(rrTypeName(54), "TYPE54");
  EXPECT_EQ(rrTypeName(0), "TYPE0");
  EXPECT_EQ(rrTypeName(65535), "TYPE65535");
  // Every number's name reads back as that number.
  for (uint32_t n = 0; n <= 65535; ++n) {
    // n is wider than a type number so that the loop can pass 65535 and end; a uint16_t would wrap
    // to 0.
    ASSERT_EQ(rrTypeNumber(rrTypeName(static_cast<uint16_t>(n))), n) << n;
  }
}

TEST(RRType, Suggestions) {
  const struct {
    const char* typed;
    // Empty when no suggestion is due: X gets none although MX is one letter away.
    std::optional<std::string> suggested;
  } cases[] = {
      {"TXTX", "TXT"},
      {"txtx", "TXT"},
      {"MXX", "MX"},
      {"CNAEM", "CNAME"},
      {"AAAAA", "AAAA"},
      {"SRVV", "SRV"},
      {"DNSKYE", "DNSKEY"},
      {"TXT", {}},  // a type: nothing to suggest
      {"X", {}},
      {"", {}},
      {"HELLO", {}},
      {"RECORD", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(suggestType(c.typed), c.suggested) << c.typed;
}

}  // namespace
}  // namespace korvath::api
