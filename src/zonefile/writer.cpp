#include "zonefile/writer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "api/rrtype.h"
#include "text/quote.h"
#include "text/utf8.h"
#include "zonefile/presentation.h"
#include "zonefile/reader.h"

namespace korvath::zonefile {

namespace {

constexpr std::string_view kManaged = "; kept by the provider: apply never changes it";

// Defaults for an SOA block that leaves a field out.
constexpr int64_t kDefaultTTL = 3600;
constexpr int64_t kDefaultRefresh = 43200;
constexpr int64_t kDefaultRetry = 7200;
constexpr int64_t kDefaultExpire = 1209600;
// SOA timers are TTLs (RFC 2181): 31 bits.
constexpr int64_t kMaxTimer = 2147483647;

int64_t timer(int64_t value, int64_t fallback) {
  return value > 0 && value <= kMaxTimer ? value : fallback;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The escape that starts at w[i], just after its backslash: how many characters it takes, or 0
// when it is none that a word may hold.
size_t escapeLength(std::string_view w, size_t i) {
  if (i == w.size() || static_cast<unsigned char>(w[i]) <= 0x20) return 0;
  if (!digit(w[i])) return 1;
  if (w.size() - i < 3 || !digit(w[i + 1]) || !digit(w[i + 2])) return 0;
  if ((w[i] - '0') * 100 + (w[i + 1] - '0') * 10 + (w[i + 2] - '0') > 255) return 0;
  return 3;
}

// A word of a line: something that no blank, quote, parenthesis, semicolon or control character
// would split or turn into something else. A backslash escapes the character after it, as in
// the presentation form of a name ("x\(y\).example.com."), or starts a byte written as three
// decimal digits up to 255 ("\032"); any other digits after it are no escape that a zone
// reader agrees on.
bool plainWord(std::string_view w) {
  if (w.empty()) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    const auto c = static_cast<unsigned char>(w[i]);
    if (c == '\\') {
      const size_t n = escapeLength(w, i + 1);
      if (n == 0) return false;
      i += n;
    } else if (c <= 0x20 || c == 0x7f || c == '"' || c == '(' || c == ')' || c == ';') {
      return false;
    }
  }
  return true;
}

bool address(int family, const std::string& value) {
  unsigned char buf[16];
  return inet_pton(family, value.c_str(), buf) == 1;
}

bool number16(std::string_view w) {
  unsigned n = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
  return ec == std::errc() && end == w.data() + w.size() && n <= 65535;
}

std::vector<std::string_view> words(std::string_view v) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && v[i] == ' ') ++i;
    const size_t start = i;
    while (i < v.size() && v[i] != ' ') ++i;
    if (i > start) out.push_back(v.substr(start, i - start));
  }
  return out;
}

// "flags tag value", the value quoted or not, as "flags tag "value"".
std::optional<std::string> caa(std::string_view v) {
  const size_t a = v.find(' ');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = v.find(' ', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view flags = v.substr(0, a);
  const std::string_view tag = v.substr(a + 1, b - a - 1);
  std::string_view value = v.substr(b + 1);
  unsigned f = 0;
  auto [end, ec] = std::from_chars(flags.data(), flags.data() + flags.size(), f);
  if (ec != std::errc() || end != flags.data() + flags.size() || f > 255) return std::nullopt;
  if (tag.empty() || tag.size() > 255 || !std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      })) {
    return std::nullopt;
  }
  std::string out = std::string(flags) + " " + std::string(tag) + " ";
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    // Already in quotes: it stays as written, provided it holds nothing that ends the line or
    // the quotes early.
    const std::string_view inner = value.substr(1, value.size() - 2);
    bool escaped = false;
    for (char ch : inner) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == 0x7f || (ch == '"' && !escaped)) return std::nullopt;
      escaped = !escaped && ch == '\\';
    }
    if (escaped) return std::nullopt;
    return out.append(value);
  }
  appendQuotedText(out, value, false);
  return out;
}

std::string ownerText(std::string_view name) {
  if (name.empty()) return "@";
  if (name == "@") return "\\@";  // a record literally named "@", not the apex
  return std::string(name);
}

// The mailbox of the SOA: the local part as one label (its dots escaped), then the domain.
// Whatever the gateway sends, the result is one word of the line; the provider's usual mailbox
// stands in for one that could not be.
std::string mailbox(std::string_view email, std::string_view zone) {
  std::string fallback = "hostmaster." + absoluteName(zone);
  const size_t at = email.rfind('@');
  if (email.empty() || at == std::string_view::npos || !plainWord(email.substr(at + 1))) {
    return fallback;
  }
  std::string out;
  appendLabel(out, email.substr(0, at));
  return out + "." + absoluteName(email.substr(at + 1));
}

std::string upper(std::string_view type) { return text::toUpper(type); }

// Text in a comment line as a terminal or a diff view is to show it: controls, C1 controls and
// bidirectional controls escaped (\r, \u0085, \u202e), so that a value never ends the comment's
// line nor reorders or hides what a reviewer reads.
std::string commentText(std::string_view s) { return text::escapeControls(s); }

}  // namespace

// A value of a type without a field of its own, held in its presentation form: it goes in as
// it is when it stays within the line and means the same there. No controls; quotes closed and
// escapes whole; outside quotes no ";" (a comment), no parentheses (more lines) and no "$".
bool presentationForm(std::string_view v) {
  if (v.empty() || v.front() == ' ' || v.back() == ' ') return false;
  bool quoted = false;
  for (size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == '\\') {
      if (++i == v.size() || static_cast<unsigned char>(v[i]) < 0x20) return false;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ';' || c == '(' || c == ')' || c == '$')) {
      return false;
    }
  }
  return !quoted;
}

std::optional<std::string> rdata(const api::Record& r) {
  const auto type = typeByName(r.Type);
  if (!type) {
    // Any other type but SOA, named as the registry names it.
    const std::optional<uint16_t> code = api::rrTypeNumber(r.Type);
    if (!code || *code == 6 || !presentationForm(r.Value)) return std::nullopt;
    return r.Value;
  }
  const std::string pref = std::to_string(r.Pref);
  switch (type->code) {
    case 1:
      if (!address(AF_INET, r.Value)) return std::nullopt;
      return r.Value;
    case 28:
      if (!address(AF_INET6, r.Value)) return std::nullopt;
      return r.Value;
    case 2:
    case 5:
    case 12:
    case 39:
      if (!plainWord(r.Value)) return std::nullopt;
      return absoluteName(r.Value);
    case 15:
      if (!plainWord(r.Value) || r.Pref < 0 || r.Pref > 65535) return std::nullopt;
      return pref + " " + absoluteName(r.Value);
    case 33: {
      const auto w = words(r.Value);
      if (w.size() != 3 || !number16(w[0]) || !number16(w[1]) || !plainWord(w[2]) || r.Pref < 0 ||
          r.Pref > 65535) {
        return std::nullopt;
      }
      return pref + " " + std::string(w[0]) + " " + std::string(w[1]) + " " + absoluteName(w[2]);
    }
    case 16:
    case 99: {
      std::string out;
      appendQuotedText(out, r.Value);
      return out;
    }
    case 257:
      return caa(r.Value);
    default:  // SOA: written from the zone's SOA block, never from a record
      return std::nullopt;
  }
}

std::optional<std::string> recordLine(const api::Record& r) {
  if (!r.Name.empty() && (!plainWord(r.Name) || r.Name.front() == '$')) return std::nullopt;
  if (r.TTL < 0 || r.TTL > 2147483647) return std::nullopt;
  std::optional<std::string> data = rdata(r);
  if (!data) return std::nullopt;
  std::string line = ownerText(r.Name);
  line.append("\t").append(std::to_string(r.TTL)).append("\tIN\t").append(upper(r.Type));
  return line.append("\t").append(*data);
}

namespace {

// The records an export writes (every type but SOA, or only `type`), sorted by name, type,
// preference, value and TTL.
std::vector<const api::Record*> exported(const api::Zone& zone, std::string_view type) {
  std::vector<const api::Record*> records;
  for (const api::Record& r : zone.RRs) {
    if (text::equalFold(r.Type, "SOA")) continue;  // the SOA comes from the SOA block
    if (type.empty() || text::equalFold(r.Type, type)) records.push_back(&r);
  }
  std::stable_sort(records.begin(), records.end(), [](const api::Record* a, const api::Record* b) {
    if (a->Name != b->Name) return a->Name < b->Name;
    const std::string ta = upper(a->Type), tb = upper(b->Type);
    if (ta != tb) return ta < tb;
    if (a->Pref != b->Pref) return a->Pref < b->Pref;
    if (a->Value != b->Value) return a->Value < b->Value;
    return a->TTL < b->TTL;
  });
  return records;
}

// Whether `name` stands in a line of a master file of `zone` as one domain name and reads back.
korvath::Expected<bool> readsAsName(std::string_view zone, std::string_view name) {
  if (!plainWord(name)) return false;
  const std::vector<api::Record> probe = {{"x", "CNAME", std::string(name), 0, 0}};
  KORVATH_TRY(const api::AsRead asRead, readBack(zone, probe));
  return asRead.formOf(0, probe.front()) != nullptr;
}

// `$ORIGIN`, then the SOA record from the zone's SOA block and system name server, and an NS
// record for that server where the zone has none at its apex; both marked as the provider's.
korvath::Expected<std::string> head(const api::Zone& zone) {
  const bool apexNS = std::any_of(zone.RRs.begin(), zone.RRs.end(), [](const api::Record& r) {
    return r.Name.empty() && text::equalFold(r.Type, "NS");
  });
  const api::SOA soa = zone.SOA.value_or(api::SOA{});
  const int64_t ttl = timer(soa.TTL, kDefaultTTL);
  // The system name server and the mailbox are the gateway's texts: each goes in only as a name
  // that reads back, else a stand-in does, so that the file always passes its own apply and zone
  // checkers.
  KORVATH_TRY(const bool nsReads, readsAsName(zone.Name, zone.SystemNS));
  const std::string ns = nsReads ? absoluteName(zone.SystemNS) : "ns.invalid.";
  std::string rname = mailbox(soa.Email, zone.Name);
  KORVATH_TRY(const bool rnameReads, readsAsName(zone.Name, rname));
  if (!rnameReads) rname = "hostmaster." + absoluteName(zone.Name);
  std::string out = "$ORIGIN " + absoluteName(zone.Name) + "\n";
  out += "@\t" + std::to_string(ttl) + "\tIN\tSOA\t" + ns + " " + rname + " 1 " +
         std::to_string(timer(soa.Refresh, kDefaultRefresh)) + " " +
         std::to_string(timer(soa.Retry, kDefaultRetry)) + " " +
         std::to_string(timer(soa.Expire, kDefaultExpire)) + " " + std::to_string(ttl) + " " +
         std::string(kManaged) + "\n";
  if (!apexNS) {
    out += "@\t" + std::to_string(ttl) + "\tIN\tNS\t" + ns + " " + std::string(kManaged) + "\n";
  }
  return out;
}

// A record without a line, as a comment line.
std::string commentLine(const api::Record& r) {
  return "; " + commentText(ownerText(r.Name)) + " " + std::to_string(r.TTL) + " " +
         commentText(r.Type) + " " + (r.Pref != 0 ? std::to_string(r.Pref) + " " : "") +
         commentText(r.Value) + "\n";
}

}  // namespace

korvath::Expected<std::string> writeZone(const api::Zone& zone, std::string_view type) {
  const std::vector<const api::Record*> records = exported(zone, type);
  KORVATH_TRY(std::string out, head(zone));
  // A line that would not read back (a name target with an empty label, say) is no line: a
  // checker would refuse the file, and apply leaves such a record alone.
  KORVATH_TRY(const api::AsRead asRead, readBack(zone.Name, records));
  std::string skipped;
  for (size_t i = 0; i < records.size(); ++i) {
    const api::Record& r = *records[i];
    const std::optional<std::string> line =
        asRead.formOf(i, r) != nullptr ? recordLine(r) : std::nullopt;
    if (line) {
      out.append(*line).push_back('\n');
    } else {
      skipped += commentLine(r);
    }
  }
  if (!skipped.empty()) {
    out += ";\n; Records that have no master-file form here; apply keeps them as they are:\n";
    out += skipped;
  }
  return out;
}

}  // namespace korvath::zonefile
