#include "api/rrtype.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "text/ascii.h"

namespace korvath::api {

namespace {

struct RRType {
  std::string_view name;
  uint16_t number;
};

// In the order of their numbers. The query types (OPT, TKEY, TSIG, IXFR, AXFR, MAILB, MAILA, ANY)
// are registered too and listed. Type 255 is registered as "*"; it is written ANY here, the name
// master files and tools use, and "*" is read as well.
constexpr std::array kTypes = {
    RRType{"A", 1},          RRType{"NS", 2},        RRType{"MD", 3},
    RRType{"MF", 4},         RRType{"CNAME", 5},     RRType{"SOA", 6},
    RRType{"MB", 7},         RRType{"MG", 8},        RRType{"MR", 9},
    RRType{"NULL", 10},      RRType{"WKS", 11},      RRType{"PTR", 12},
    RRType{"HINFO", 13},     RRType{"MINFO", 14},    RRType{"MX", 15},
    RRType{"TXT", 16},       RRType{"RP", 17},       RRType{"AFSDB", 18},
    RRType{"X25", 19},       RRType{"ISDN", 20},     RRType{"RT", 21},
    RRType{"NSAP", 22},      RRType{"NSAP-PTR", 23}, RRType{"SIG", 24},
    RRType{"KEY", 25},       RRType{"PX", 26},       RRType{"GPOS", 27},
    RRType{"AAAA", 28},      RRType{"LOC", 29},      RRType{"NXT", 30},
    RRType{"EID", 31},       RRType{"NIMLOC", 32},   RRType{"SRV", 33},
    RRType{"ATMA", 34},      RRType{"NAPTR", 35},    RRType{"KX", 36},
    RRType{"CERT", 37},      RRType{"A6", 38},       RRType{"DNAME", 39},
    RRType{"SINK", 40},      RRType{"OPT", 41},      RRType{"APL", 42},
    RRType{"DS", 43},        RRType{"SSHFP", 44},    RRType{"IPSECKEY", 45},
    RRType{"RRSIG", 46},     RRType{"NSEC", 47},     RRType{"DNSKEY", 48},
    RRType{"DHCID", 49},     RRType{"NSEC3", 50},    RRType{"NSEC3PARAM", 51},
    RRType{"TLSA", 52},      RRType{"SMIMEA", 53},   RRType{"HIP", 55},
    RRType{"NINFO", 56},     RRType{"RKEY", 57},     RRType{"TALINK", 58},
    RRType{"CDS", 59},       RRType{"CDNSKEY", 60},  RRType{"OPENPGPKEY", 61},
    RRType{"CSYNC", 62},     RRType{"ZONEMD", 63},   RRType{"SVCB", 64},
    RRType{"HTTPS", 65},     RRType{"DSYNC", 66},    RRType{"SPF", 99},
    RRType{"UINFO", 100},    RRType{"UID", 101},     RRType{"GID", 102},
    RRType{"UNSPEC", 103},   RRType{"NID", 104},     RRType{"L32", 105},
    RRType{"L64", 106},      RRType{"LP", 107},      RRType{"EUI48", 108},
    RRType{"EUI64", 109},    RRType{"TKEY", 249},    RRType{"TSIG", 250},
    RRType{"IXFR", 251},     RRType{"AXFR", 252},    RRType{"MAILB", 253},
    RRType{"MAILA", 254},    RRType{"ANY", 255},     RRType{"URI", 256},
    RRType{"CAA", 257},      RRType{"AVC", 258},     RRType{"DOA", 259},
    RRType{"AMTRELAY", 260}, RRType{"RESINFO", 261}, RRType{"WALLET", 262},
    RRType{"CLA", 263},      RRType{"IPN", 264},     RRType{"TA", 32768},
    RRType{"DLV", 32769},
};

constexpr bool ascending() {
  for (size_t i = 1; i < kTypes.size(); ++i) {
    if (kTypes[i - 1].number >= kTypes[i].number) return false;
  }
  return true;
}
static_assert(ascending(), "the table is in the order of the type numbers");

// "TYPE" (any case) and a decimal number up to 65535, no sign, no leading zero.
std::optional<uint16_t> genericNumber(std::string_view name) {
  if (name.size() <= 4 || !text::equalFoldASCII(name.substr(0, 4), "TYPE")) return std::nullopt;
  std::string_view digits = name.substr(4);
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n > 65535) return std::nullopt;
  return static_cast<uint16_t>(n);
}

// The edit distance of two ASCII texts ignoring letter case, a swap of two neighbours counting as
// one edit (the optimal string alignment distance).
size_t distance(std::string_view a, std::string_view b) {
  const size_t m = a.size(), n = b.size();
  std::vector<size_t> d((m + 1) * (n + 1));
  auto at = [&](size_t i, size_t j) -> size_t& { return d[i * (n + 1) + j]; };
  for (size_t i = 0; i <= m; ++i) at(i, 0) = i;
  for (size_t j = 0; j <= n; ++j) at(0, j) = j;
  for (size_t i = 1; i <= m; ++i) {
    for (size_t j = 1; j <= n; ++j) {
      const char x = text::lowerASCII(a[i - 1]), y = text::lowerASCII(b[j - 1]);
      at(i, j) =
          std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (x == y ? 0 : 1)});
      if (i > 1 && j > 1 && x == text::lowerASCII(b[j - 2]) && text::lowerASCII(a[i - 2]) == y) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(m, n);
}

}  // namespace

std::optional<uint16_t> rrTypeNumber(std::string_view name) {
  for (const RRType& t : kTypes) {
    if (text::equalFoldASCII(name, t.name)) return t.number;
  }
  if (name == "*") return 255;
  return genericNumber(name);
}

std::string rrTypeName(uint16_t number) {
  auto it = std::lower_bound(kTypes.begin(), kTypes.end(), number,
                             [](const RRType& t, uint16_t n) { return t.number < n; });
  if (it != kTypes.end() && it->number == number) return std::string(it->name);
  return "TYPE" + std::to_string(number);
}

std::optional<std::string> suggestType(std::string_view name) {
  if (rrTypeNumber(name)) return std::nullopt;
  // One edit for a short text, two from six characters on: any closer bound would suggest some
  // type for nearly every short word.
  const size_t limit = name.size() < 2 ? 0 : name.size() < 6 ? 1 : 2;
  const RRType* best = nullptr;
  size_t bestDistance = limit + 1;
  for (const RRType& t : kTypes) {  // a tie goes to the lower number, the more common type
    const size_t gap =
        name.size() > t.name.size() ? name.size() - t.name.size() : t.name.size() - name.size();
    if (gap >= bestDistance) continue;
    const size_t dist = distance(name, t.name);
    if (dist < bestDistance) {
      best = &t;
      bestDistance = dist;
    }
  }
  if (best == nullptr) return std::nullopt;
  return std::string(best->name);
}

}  // namespace korvath::api
