/*
 * Turns the parts of DNS records into zone-file text: type codes into names, labels and strings
 * into escaped text, address bytes into IPv4 or IPv6 notation. Types are looked up in two constant
 * tables, of which only the first can be searched by name. The append functions add to the
 * caller's string and leave what it holds in place. Both escaping functions put a backslash before
 * a special printable character and write other bytes as a backslash and three decimal digits.
 */
#include "zonefile/presentation.h"

#include <array>

namespace korvath::zonefile {

namespace {

// typeByName() and typeByCode() search this table alone, so an entry here is what makes a type
// recognised in both directions. The array length has to follow the list.
constexpr std::array<TypeInfo, 12> kCarried = {{
    {"A", 1},
    {"NS", 2},
    {"CNAME", 5},
    {"SOA", 6},
    {"PTR", 12},
    {"MX", 15},
    {"TXT", 16},
    {"AAAA", 28},
    {"SRV", 33},
    {"DNAME", 39},
    {"SPF", 99},
    {"CAA", 257},
}};

// Names of types that are not carried, for the message that refuses them.
constexpr std::array<TypeInfo, 17> kNamedOnly = {{
    {"HINFO", 13},
    {"RP", 17},
    {"AFSDB", 18},
    {"LOC", 29},
    {"NAPTR", 35},
    {"DS", 43},
    {"SSHFP", 44},
    {"RRSIG", 46},
    {"NSEC", 47},
    {"DNSKEY", 48},
    {"TLSA", 52},
    {"CDS", 59},
    {"CDNSKEY", 60},
    {"OPENPGPKEY", 61},
    {"SVCB", 64},
    {"HTTPS", 65},
    {"URI", 256},
}};

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalASCIIFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  }
  return true;
}

// Writes three digits even for small values, so a digit that follows cannot be read as part of the
// escape: 7 gives \007 and 233 gives \233.
void appendDecimalEscape(std::string& out, unsigned char c) {
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + c / 100));
  out.push_back(static_cast<char>('0' + c / 10 % 10));
  out.push_back(static_cast<char>('0' + c % 10));
}

// Leaves out the space, so a label writes it as \032; appendQuotedText() lets it through itself.
bool printableASCII(unsigned char c) { return c > 0x20 && c < 0x7f; }

}  // namespace

// Ignores ASCII case and returns the table's own spelling, so "mx" gives "MX".
std::optional<TypeInfo> typeByName(std::string_view name) {
  for (const TypeInfo& t : kCarried) {
    if (equalASCIIFold(t.name, name)) return t;
  }
  return std::nullopt;
}

std::optional<TypeInfo> typeByCode(uint16_t code) {
  for (const TypeInfo& t : kCarried) {
    if (t.code == code) return t;
  }
  return std::nullopt;
}

// Getting a name here does not mean that typeByName() accepts it: 64 gives "SVCB", which is not
// carried, and 65280 gives "TYPE65280".
std::string typeName(uint16_t code) {
  if (auto t = typeByCode(code)) return std::string(t->name);
  for (const TypeInfo& t : kNamedOnly) {
    if (t.code == code) return std::string(t.name);
  }
  return "TYPE" + std::to_string(code);
}

// Expects a single label: a dot inside it is escaped as \. and so stays distinct from the dots
// between labels, which are left to the caller.
void appendLabel(std::string& out, std::string_view label) {
  for (char ch : label) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                       (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '*' || ch == '/';
    if (plain) {
      out.push_back(ch);
    } else if (printableASCII(c)) {
      out.push_back('\\');
      out.push_back(ch);
    } else {
      appendDecimalEscape(out, c);
    }
  }
}

// With `split`, cuts the text into strings of at most 255 bytes, the limit of a DNS
// character-string, counted before escaping: 300 bytes give pieces of 255 and 45. The loop body
// runs at least once, so empty text yields "".
void appendQuotedText(std::string& out, std::string_view raw, bool split) {
  do {
    const std::string_view piece = split ? raw.substr(0, 255) : raw;
    raw.remove_prefix(piece.size());
    out.push_back('"');
    for (char ch : piece) {
      const auto c = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        out.push_back('\\');
        out.push_back(ch);
      } else if (c == ' ' || printableASCII(c)) {
        out.push_back(ch);
      } else {
        appendDecimalEscape(out, c);
      }
    }
    out.push_back('"');
    // Tested after the piece is removed, so exactly 255 bytes leave no trailing space.
    if (!raw.empty()) out.push_back(' ');
  } while (!raw.empty());
}

namespace {

void appendDecimal(std::string& out, unsigned n) {
  if (n >= 100) out.push_back(static_cast<char>('0' + n / 100));
  // Tests the whole number and not the digit, so the middle zero of 105 is kept.
  if (n >= 10) out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void appendQuad(std::string& out, const uint8_t* b) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out.push_back('.');
    appendDecimal(out, b[i]);
  }
}

void appendHex(std::string& out, unsigned n) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned d = (n >> shift) & 0xf;
    // Drops leading zeros but keeps the last digit: 0x0db8 gives "db8" and 0 gives "0".
    started = started || d != 0 || shift == 0;
    if (started) out.push_back(kDigits[d]);
  }
}

// The first of the longest runs of zero words, where it begins and how many words it spans; a
// length of 0 where no run spans two words or more (a single zero word is written as 0).
struct ZeroRun {
  size_t base = 0;
  size_t len = 0;
};

ZeroRun longestZeroRun(const unsigned (&words)[8]) {
  ZeroRun run;
  for (size_t i = 0; i < 8;) {
    size_t end = i;
    while (end < 8 && words[end] == 0) ++end;
    // The strict comparison keeps the first of equally long runs.
    if (end - i > run.len) run = {i, end - i};
    i = end == i ? i + 1 : end;
  }
  if (run.len < 2) run = {};
  return run;
}

}  // namespace

// A size other than 4 is taken as an IPv6 address, so `bytes` must then hold 16 bytes.
std::string addressText(const uint8_t* bytes, size_t size) {
  std::string out;
  if (size == 4) {
    appendQuad(out, bytes);
    return out;
  }
  unsigned words[8];
  for (size_t i = 0; i < 8; ++i) words[i] = unsigned{bytes[2 * i]} << 8 | bytes[2 * i + 1];
  const ZeroRun zeros = longestZeroRun(words);
  // An IPv4-compatible or IPv4-mapped address ends in the dotted quad of its last four bytes.
  const bool endsInQuad =
      zeros.base == 0 && (zeros.len == 6 || (zeros.len == 5 && words[5] == 0xffff));
  for (size_t i = 0; i < 8; ++i) {
    if (zeros.len > 0 && i >= zeros.base && i < zeros.base + zeros.len) {
      // Writes only one colon of the "::". The other comes before the next word, or after the loop
      // when the run reaches the end, as in "::" itself.
      if (i == zeros.base) out.push_back(':');
      continue;
    }
    if (i > 0) out.push_back(':');
    if (i == 6 && endsInQuad) {
      appendQuad(out, bytes + 12);
      return out;
    }
    appendHex(out, words[i]);
  }
  if (zeros.len > 0 && zeros.base + zeros.len == 8) out.push_back(':');
  return out;
}

std::string absoluteName(std::string_view name) {
  std::string out(name);
  // An empty name becomes ".", the root.
  if (out.empty() || out.back() != '.') out.push_back('.');
  return out;
}

}  // namespace korvath::zonefile
