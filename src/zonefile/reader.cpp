#include "zonefile/reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "api/rrtype.h"
#include "api/wire_chars.h"
#include "zonefile/presentation.h"
#include "zonefile/rdata_text.h"
#include "zonefile/wire_fields.h"
#include "zonefile/writer.h"
#include "zonefile/zscanner.h"

namespace korvath::zonefile {

namespace {

constexpr uint16_t kClassIN = 1;
// TTLs are 31 bits (RFC 2181); the gateway refuses larger ones.
constexpr uint32_t kMaxTTL = 2147483647;
// The scanner's TTL for a record that gives none where no $TTL came before: no TTL a file can
// give (it is beyond kMaxTTL), so that the reader can take the previous record's instead.
constexpr uint32_t kNoTTL = UINT32_MAX;
// A record read without a TTL of its own or from $TTL, until the reader gives it one.
constexpr int64_t kTTLNotGiven = -1;

// The scanner's state is large (several 64 KiB buffers): it lives on the heap, and is
// deinitialised however the reading ends.
struct Scanner {
  explicit Scanner(const ZScanner& lib) : z(lib), s(std::make_unique<zs_scanner_t>()) {}
  ~Scanner() {
    if (initialised) z.deinit(s.get());
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  const ZScanner& z;
  std::unique_ptr<zs_scanner_t> s;
  bool initialised = false;
};

char lowerASCII(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
}

// The gateway's value (and preference) of one record's rdata, or nothing where the rdata does not
// have the shape of its type.
bool convert(uint16_t type, const uint8_t* data, size_t size, api::Record& r) {
  WireFields in(data, size);
  switch (type) {
    case 1:  // A
      if (size != 4) return false;
      r.Value = addressText(data, 4);
      return true;
    case 28:  // AAAA
      if (size != 16) return false;
      r.Value = addressText(data, 16);
      return true;
    case 2:   // NS
    case 5:   // CNAME
    case 12:  // PTR
    case 39:  // DNAME
      r.Value = in.name();
      break;
    case 15:  // MX: the preference goes in Pref
      r.Pref = in.number(2);
      r.Value = in.name();
      break;
    case 33: {  // SRV: the priority goes in Pref, "weight port target" in the value
      r.Pref = in.number(2);
      const uint32_t weight = in.number(2);
      const uint32_t port = in.number(2);
      r.Value = std::to_string(weight) + " " + std::to_string(port) + " " + in.name();
      break;
    }
    case 16:  // TXT
    case 99:  // SPF: the strings joined
      while (in.ok() && !in.atEnd()) r.Value.append(in.bytes(in.number(1)));
      break;
    case 257: {  // CAA: "flags tag "value""
      const uint32_t flags = in.number(1);
      const std::string_view tag = in.bytes(in.number(1));
      // A tag is letters and digits: anything else has no agreed meaning or written form.
      for (char c : tag) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
          return false;
        }
      }
      r.Value = std::to_string(flags) + " " + std::string(tag) + " ";
      appendQuotedText(r.Value, in.rest(), false);
      break;
    }
    case 6: {  // SOA: "mname rname serial refresh retry expire minimum"
      r.Value = in.name();
      r.Value.append(" ").append(in.name());
      for (int i = 0; i < 5; ++i) r.Value.append(" ").append(std::to_string(in.number(4)));
      break;
    }
    default:  // every other type in its presentation form
      r.Value = rdataText(type, data, size);
      return true;
  }
  return in.ok() && in.atEnd();
}

// The owner relative to the zone, in presentation form, or nothing when it lies outside it.
// `zone` is the zone's name in wire form; labels compare ignoring ASCII letter case.
std::optional<std::string> relativeOwner(const uint8_t* owner, size_t ownerLen,
                                         const std::string& zone) {
  if (ownerLen < zone.size()) return std::nullopt;
  // The zone must start at a label boundary of the owner.
  size_t at = 0;
  while (at < ownerLen && ownerLen - at > zone.size()) {
    if (owner[at] == 0) return std::nullopt;
    at += 1 + owner[at];
  }
  if (at > ownerLen || ownerLen - at != zone.size()) return std::nullopt;
  for (size_t i = 0; i < zone.size(); ++i) {
    if (lowerASCII(owner[at + i]) != lowerASCII(static_cast<uint8_t>(zone[i]))) {
      return std::nullopt;
    }
  }
  std::string out;
  for (size_t p = 0; p < at; p += 1 + owner[p]) {
    if (!out.empty()) out.push_back('.');
    appendLabel(out, std::string_view(reinterpret_cast<const char*>(owner + p + 1), owner[p]));
  }
  return out;
}

std::string ownerText(const uint8_t* owner, size_t len) {
  WireFields in(owner, len);
  return in.name();
}

// One record of the scanner, or the text of why it cannot be taken; false ends the scanning.
using OnRecord = std::function<bool(uint64_t line, korvath::Expected<api::Record>)>;

// The record the scanner has just read, in the gateway's form, or why it cannot be taken.
// `zone` is the origin as the scanner holds it (wire form), `zoneName` as the user wrote it.
korvath::Expected<api::Record> takeRecord(const zs_scanner_t& s, const std::string& zone,
                                          std::string_view zoneName) {
  std::optional<std::string> name = relativeOwner(s.r_owner, s.r_owner_length, zone);
  if (!name) {
    return korvath::Error("name " + ownerText(s.r_owner, s.r_owner_length) + " is outside zone " +
                          std::string(zoneName));
  }
  if (s.r_class != kClassIN) {
    return korvath::Error("class " + std::to_string(s.r_class) + " is not supported, only IN");
  }
  if (s.r_ttl > kMaxTTL && s.r_ttl != kNoTTL) {
    return korvath::Error("TTL " + std::to_string(s.r_ttl) + " is out of range 0 to " +
                          std::to_string(kMaxTTL));
  }
  api::Record r;
  r.Name = std::move(*name);
  r.Type = api::rrTypeName(s.r_type);
  r.TTL = s.r_ttl == kNoTTL ? kTTLNotGiven : s.r_ttl;
  if (!convert(s.r_type, s.r_data, s.r_data_length, r)) {
    return korvath::Error("malformed " + r.Type + " data");
  }
  // Sent as it is, such a value would land changed (see api/wire_chars.h).
  if (const auto bad = api::firstUncarried(r.Value)) {
    return korvath::Error(r.Type + " value " + api::uncarriedReason(*bad));
  }
  return r;
}

// Scans `text` and hands every record or fault to `onRecord` with its line. Ends at the first
// fault when `stopAtFault`; otherwise skips faulty lines. A fault that ends the scanning at once
// (or a zone name that is no domain name) is returned.
korvath::Expected<void> scan(std::string_view text, std::string_view zoneName, bool stopAtFault,
                             const OnRecord& onRecord) {
  if (zoneName.size() > 1 && zoneName.ends_with('.')) zoneName.remove_suffix(1);
  std::string origin(zoneName);
  if (origin.empty() || origin.back() != '.') origin.push_back('.');
  KORVATH_TRY(const ZScanner& z, zscanner());
  Scanner sc(z);
  zs_scanner_t* s = sc.s.get();
  if (z.init(s, origin.c_str(), kClassIN, kNoTTL) != 0) {
    z.deinit(s);
    return korvath::Error("zone name " + std::string(zoneName) + " is not a domain name");
  }
  sc.initialised = true;
  const std::string zone(reinterpret_cast<const char*>(s->zone_origin), s->zone_origin_length);
  if (z.set_input_string(s, text.data(), text.size()) != 0) {
    return korvath::Error(z.strerror(s->error.code));
  }

  while (true) {
    if (z.parse_record(s) != 0) {
      onRecord(s->line_counter, korvath::Error(z.strerror(s->error.code)));
      return {};
    }
    switch (s->state) {
      case ZS_STATE_DATA: {
        korvath::Expected<api::Record> r = takeRecord(*s, zone, zoneName);
        const bool fault = !r.ok();
        if (!onRecord(s->line_counter, std::move(r)) || (fault && stopAtFault)) return {};
        break;
      }
      case ZS_STATE_ERROR:
        if (!onRecord(s->line_counter, korvath::Error(z.strerror(s->error.code))) || stopAtFault ||
            s->error.fatal) {
          return {};
        }
        break;
      case ZS_STATE_INCLUDE:
        if (!onRecord(s->line_counter, korvath::Error("$INCLUDE is not supported")) ||
            stopAtFault) {
          return {};
        }
        break;
      case ZS_STATE_EOF:
      case ZS_STATE_STOP:
        return {};
      default:
        break;
    }
  }
}

// The lines of byte escapes above 255 ("\\256" and up), outside comments, at most `most` of
// them. The scanner takes such a byte in a name as its number modulo 256, so that a typo would
// name another record; other zone readers refuse it, and so does this one.
std::vector<uint64_t> escapesOutOfRange(std::string_view text, size_t most) {
  std::vector<uint64_t> lines;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  uint64_t line = 1;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (i + 3 < text.size() && digit(text[i + 1]) && digit(text[i + 2]) && digit(text[i + 3]) &&
          (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0') > 255 &&
          (lines.empty() || lines.back() != line)) {
        lines.push_back(line);
        if (lines.size() == most) return lines;
      }
      if (text[++i] == '\n') ++line;  // the escaped character is taken as it is
    }
  }
  return lines;
}

// The rule lines of the tool in `text`: ";; korvath-dns: WORD ...", at the start of a line.
void directives(std::string_view text, ZoneFile& file) {
  constexpr std::string_view kPrefix = ";; korvath-dns:";
  uint64_t line = 1;
  for (size_t at = 0; at < text.size(); ++line) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    if (!l.starts_with(kPrefix)) continue;
    l.remove_prefix(kPrefix.size());
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) {
      l.remove_suffix(1);
    }
    constexpr std::string_view kIgnore = "ignore";
    if (l.starts_with(kIgnore) && l.size() > kIgnore.size() &&
        (l[kIgnore.size()] == ' ' || l[kIgnore.size()] == '\t')) {
      l.remove_prefix(kIgnore.size());
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      file.IgnoreRules.emplace_back(line, std::string(l));
    } else {
      file.Faults.push_back({line, "unknown korvath-dns rule: only \"ignore PATTERN\" is known"});
    }
  }
}

}  // namespace

korvath::Expected<ZoneFile> readMasterFile(std::string_view text, std::string_view zone) {
  // Nothing is reserved for lines that may hold no record: what is kept grows with the records.
  ZoneFile file;
  // An escape out of range is told first: the scanner's fault at its line, if any, follows from it.
  for (uint64_t line : escapesOutOfRange(text, kMostFaults)) {
    file.Faults.push_back({line, "escape is out of range: a byte is \\000 to \\255"});
  }
  std::optional<int64_t> previousTTL;
  auto fault = [&](uint64_t line, std::string text) {
    file.Faults.push_back({line, std::move(text)});
    return file.Faults.size() < kMostFaults;
  };
  KORVATH_TRY(scan(text, zone, false, [&](uint64_t line, korvath::Expected<api::Record> r) {
    if (!r) return fault(line, std::move(r).error().text());
    if (r->TTL == kTTLNotGiven) {
      // RFC 1035: a record without a TTL has the previous record's; RFC 2308's $TTL came first
      // when there is one.
      if (!previousTTL) {
        return fault(line,
                     "the record has no TTL, and neither a $TTL line nor a record with a "
                     "TTL comes before it");
      }
      r->TTL = *previousTTL;
    }
    previousTTL = r->TTL;
    file.Records.push_back(std::move(*r));
    file.Lines.push_back(line);
    return true;
  }));
  directives(text, file);
  std::stable_sort(file.Faults.begin(), file.Faults.end(),
                   [](const FileFault& a, const FileFault& b) { return a.Line < b.Line; });
  if (file.Faults.size() > kMostFaults) file.Faults.resize(kMostFaults);
  return file;
}

korvath::Expected<std::vector<api::Record>> readZoneFile(std::string_view text,
                                                         std::string_view fileName,
                                                         std::string_view zone) {
  KORVATH_TRY(ZoneFile file, readMasterFile(text, zone));
  if (!file.Faults.empty()) {
    const FileFault& f = file.Faults.front();
    return korvath::Error(std::string(fileName) + ":" + std::to_string(f.Line) + ": " + f.Text);
  }
  return std::move(file.Records);
}

korvath::Expected<api::AsRead> readBack(std::string_view zone,
                                        const std::vector<const api::Record*>& records) {
  // Lines for this many records are scanned at a time.
  constexpr size_t kBatch = 4096;
  api::AsRead asRead;
  std::string text;
  std::vector<std::optional<api::Record>> back;
  for (size_t first = 0; first < records.size(); first += kBatch) {
    const size_t n = std::min(kBatch, records.size() - first);
    // One line for each record, so that the scanner's line numbers say which record a line is;
    // records without a line get an empty one.
    text.clear();
    for (size_t i = first; i < first + n; ++i) {
      if (std::optional<std::string> line = recordLine(*records[i])) text.append(*line);
      text.push_back('\n');
    }
    back.assign(n, std::nullopt);
    KORVATH_TRY(scan(text, zone, false, [&](uint64_t line, korvath::Expected<api::Record> r) {
      if (r && line >= 1 && line <= n) back[line - 1] = std::move(*r);
      return true;
    }));
    for (size_t i = 0; i < n; ++i) {
      std::optional<api::Record>& form = back[i];
      if (!form || !(*form == *records[first + i])) {
        asRead.Differing.emplace_back(first + i, std::move(form));
      }
    }
  }
  return asRead;
}

korvath::Expected<api::AsRead> readBack(std::string_view zone,
                                        const std::vector<api::Record>& records) {
  std::vector<const api::Record*> pointers;
  pointers.reserve(records.size());
  for (const api::Record& r : records) pointers.push_back(&r);
  return readBack(zone, pointers);
}

std::optional<SOAInfo> soaInfo(const api::Record& soa) {
  if (soa.Type != "SOA") return std::nullopt;
  // "mname rname serial refresh retry expire minimum", as the reader writes it.
  std::vector<std::string_view> fields;
  std::string_view v = soa.Value;
  while (!v.empty()) {
    const size_t space = v.find(' ');
    fields.push_back(v.substr(0, space));
    v.remove_prefix(space == std::string_view::npos ? v.size() : space + 1);
  }
  if (fields.size() != 7) return std::nullopt;
  auto number = [](std::string_view f) {
    int64_t n = 0;
    for (char c : f) n = n * 10 + (c - '0');
    return n;
  };
  // The mailbox's first label is the local part; an escaped dot in it is a dot.
  std::string email;
  std::string_view rname = fields[1];
  size_t i = 0;
  for (; i < rname.size() && rname[i] != '.'; ++i) {
    if (rname[i] == '\\' && i + 1 < rname.size()) ++i;
    email.push_back(rname[i]);
  }
  std::string_view domain = i < rname.size() ? rname.substr(i + 1) : std::string_view();
  if (domain.ends_with('.')) domain.remove_suffix(1);
  if (!domain.empty()) email.append("@").append(domain);
  return SOAInfo{std::string(fields[0]), api::SOA{.TTL = number(fields[6]),
                                                  .Refresh = number(fields[3]),
                                                  .Retry = number(fields[4]),
                                                  .Expire = number(fields[5]),
                                                  .Email = std::move(email)}};
}

}  // namespace korvath::zonefile
