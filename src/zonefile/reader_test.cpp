/*
 * Feeds short master files, written as literals, to the reader and compares what comes back with
 * records built by rr(), whose arguments are name, type, value, TTL and, where given, Pref. The
 * first tests go from text to records or faults. The later ones start from records, which
 * writeZone() or readBack() turns into lines and reads again, so they also depend on the writer's
 * rules for what has a line. Each test builds its own input and shares no state with the others.
 */
#include "zonefile/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/record_testing.h"
#include "zonefile/writer.h"

namespace korvath::zonefile {
namespace {

using api::Record;

using api::fixtures::rr;

TEST(ReadZoneFile, WhatTheFormatAllows) {
  // In a raw string the backslashes reach the reader as they stand. The `$TTL` of 600 applies to
  // the records without their own TTL, even after www with its 300. The relative names deep and mx
  // are completed from the `$ORIGIN` in force, so `@ MX 0 mx` under sub.example.com. becomes the
  // owner sub and the target mx.sub.example.com.
  const std::string text = R"($TTL 600
; a comment line
@        IN SOA ns1.example.net. hostmaster.example.com. ( 7 3600 900
                    1209600 300 )
         IN  A     192.0.2.1        ; owner carried over
www  300 IN  AAAA  2001:DB8:0:0::1
$ORIGIN sub.example.com.
deep     CNAME  www.example.com.
@        MX  0  mx
$ORIGIN example.com.
txt      TXT   "a \"quoted\" \\ value" "and\064more" "caf\195\169"
_sip._tcp  SRV  10 60 5060 sip.example.com.
WWW.Example.COM.  CAA  0 issue "ca.example.net"
)";
  auto records = readZoneFile(text, "z.txt", "example.com");
  ASSERT_TRUE(records.ok()) << records.error().text();
  EXPECT_EQ(
      *records,
      (std::vector<Record>{
          rr("", "SOA", "ns1.example.net. hostmaster.example.com. 7 3600 900 1209600 300", 600),
          rr("", "A", "192.0.2.1", 600),
          rr("www", "AAAA", "2001:db8::1", 300),
          rr("deep.sub", "CNAME", "www.example.com.", 600),
          rr("sub", "MX", "mx.sub.example.com.", 600, 0),
          rr("txt", "TXT", "a \"quoted\" \\ valueand@morecaf\xc3\xa9", 600),
          rr("_sip._tcp", "SRV", "60 5060 sip.example.com.", 600, 10),
          rr("WWW", "CAA", "0 issue \"ca.example.net\"", 600),
      }));
}

TEST(ReadZoneFile, FaultsNameFileAndLine) {
  // An `error` that ends in a blank, or is just "z.txt:", is compared as a prefix only; the others
  // are the full text. Some lines also lack a TTL, yet expect another fault: a name outside the
  // zone or an escape out of range is reported ahead of a missing TTL. notexample.com. ends in the
  // zone's letters but not at a label boundary, so it is outside.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"a 60 A 192.0.2.1\nb A 192.0.2.300\nc A 192.0.2.3\n", "z.txt:2: "},
      {"a 60 A 192.0.2.1\nmail.example.org. A 192.0.2.2\n",
       "z.txt:2: name mail.example.org. is outside zone example.com"},
      {"notexample.com. A 192.0.2.2\n",
       "z.txt:1: name notexample.com. is outside zone example.com"},
      {"$ORIGIN example.net.\nwww A 192.0.2.2\n",
       "z.txt:2: name www.example.net. is outside zone example.com"},
      {"a CH A 192.0.2.1\n", "z.txt:1: "},
      {"a 2147483648 A 192.0.2.1\n", "z.txt:1: TTL 2147483648 is out of range 0 to 2147483647"},
      {"\n\n$INCLUDE /etc/passwd\n", "z.txt:3: $INCLUDE is not supported"},
      // A byte escape above 255 names no byte, in a name or in text; a comment may hold one.
      {"a 60 A 192.0.2.1 ; \\999\nb\\999 A 192.0.2.2\n",
       "z.txt:2: escape is out of range: a byte is \\000 to \\255"},
      {"a TXT \"x;\\\"\" \"\\256\"\n", "z.txt:1: escape is out of range: a byte is \\000 to \\255"},
      {"a TXT \"unterminated\n", "z.txt:"},
      {"a A 192.0.2.1\n",
       "z.txt:1: the record has no TTL, and neither a $TTL line nor a record with a TTL comes "
       "before it"},
  };
  for (const auto& c : cases) {
    // The zone has its final dot here and none in the other tests; both spellings are accepted,
    // and the faults print it without the dot.
    auto records = readZoneFile(c.text, "z.txt", "example.com.");
    ASSERT_FALSE(records.ok()) << c.text;
    EXPECT_TRUE(records.error().text().starts_with(c.error)) << records.error().text();
    // The prefix check above would let extra text pass, so a case that spells out its whole
    // message is compared again for equality.
    if (c.error.back() != ' ' && c.error != "z.txt:") {
      EXPECT_EQ(records.error().text(), c.error);
    }
  }
}

// RFC 1035 and 2308: a record without a TTL takes $TTL's, else the previous record's.
TEST(ReadZoneFile, TTLDefaults) {
  // A record's own TTL becomes the one to inherit only while no `$TTL` is set. In the first case d
  // takes 10 from c; in the second it takes 60 from `$TTL`, although c again has 10. In the third,
  // 1h is 3600 seconds, and b takes that rather than the 5 that ends the SOA record.
  const struct {
    std::string text;
    std::vector<int64_t> ttls;
  } cases[] = {
      {"a 300 A 192.0.2.1\nb A 192.0.2.2\nc 10 A 192.0.2.3\nd A 192.0.2.4\n", {300, 300, 10, 10}},
      {"a 300 A 192.0.2.1\n$TTL 60\nb A 192.0.2.2\nc 10 A 192.0.2.3\nd A 192.0.2.4\n",
       {300, 60, 10, 60}},
      {"$TTL 1h\n@ SOA ns. h. 1 2 3 4 5\nb A 192.0.2.2\n", {3600, 3600}},
  };
  for (const auto& c : cases) {
    auto records = readZoneFile(c.text, "z.txt", "example.com");
    ASSERT_TRUE(records.ok()) << records.error().text();
    std::vector<int64_t> ttls;
    for (const Record& r : *records) ttls.push_back(r.TTL);
    EXPECT_EQ(ttls, c.ttls) << c.text;
  }
}

// Every fault of a file, by line, and the tool's rule lines.
TEST(ReadMasterFile, AllFaultsAndRules) {
  std::string text =
      ";; korvath-dns: ignore _acme-challenge\n"
      "a 60 A 192.0.2.300\n"
      ";; korvath-dns:  ignore   *.dyn:A,AAAA  \n"
      "b\\999 A 192.0.2.1\n"
      ";; korvath-dns: keep x\n"
      "ok 60 A 192.0.2.1\n";
  for (int i = 0; i < 60; ++i) text += "c A 192.0.2.300\n";
  auto file = readMasterFile(text, "example.com");
  ASSERT_TRUE(file.ok()) << file.error().text();
  EXPECT_EQ(file->Records, std::vector<Record>{rr("ok", "A", "192.0.2.1", 60)});
  // Lines runs parallel to Records and counts every line of the file, so rule lines and faulty
  // lines before a record still move its number.
  EXPECT_EQ(file->Lines, std::vector<uint64_t>{6});
  // The blanks around a pattern are dropped, while its type list stays part of the text.
  EXPECT_EQ(file->IgnoreRules, (std::vector<std::pair<uint64_t, std::string>>{
                                   {1, "_acme-challenge"}, {3, "*.dyn:A,AAAA"}}));
  // An assertion that ends the test on failure, since the indexing below needs the entries to be
  // there.
  ASSERT_EQ(file->Faults.size(), kMostFaults);
  EXPECT_EQ(file->Faults[0].Line, 2u);
  EXPECT_EQ(file->Faults[1].Line, 4u);
  EXPECT_EQ(file->Faults[1].Text, "escape is out of range: a byte is \\000 to \\255");
  EXPECT_EQ(file->Faults[3].Line, 5u);
  EXPECT_EQ(file->Faults[3].Text, "unknown korvath-dns rule: only \"ignore PATTERN\" is known");
}

// Every type but SOA is carried in its presentation form, the common types in their own syntax
// and the rest in RFC 3597's; the form reads back as itself, so that an export of it is a file
// that apply finds equal.
TEST(ReadZoneFile, EveryTypeInItsPresentationForm) {
  // `line` is the record after its owner and TTL, `value` the form expected. Hex digits come back
  // in small letters and without blanks between them, and relative names come back absolute:
  // `AFSDB 1 afs` gives afs.example.com. In the RFC 3597 form the number after \# counts bytes, so
  // abcdef has 3. A type with a syntax of its own can take that form too, as LOC and one of the
  // SVCB cases do.
  const struct {
    const char* line;
    const char* type;
    const char* value;
  } cases[] = {
      {"SSHFP 1 2 ABCDEF0123", "SSHFP", "1 2 abcdef0123"},
      {"TLSA 3 1 1 ( 0123 4567 )", "TLSA", "3 1 1 01234567"},
      {"SMIMEA 3 0 1 aa", "SMIMEA", "3 0 1 aa"},
      {"DS 60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118", "DS",
       "60485 5 1 2bb183af5f22588179a53b0a98631fad1a292118"},
      {"CDS 0 0 0 00", "CDS", "0 0 0 00"},
      {"DNSKEY 257 3 8 AwEAAQ==", "DNSKEY", "257 3 8 AwEAAQ=="},
      {"CDNSKEY 256 3 13 AAECAw==", "CDNSKEY", "256 3 13 AAECAw=="},
      {"NAPTR 100 10 \"S\" \"SIP+D2U\" \"!^.*$!sip:x@example.com!\" _sip._udp", "NAPTR",
       "100 10 \"S\" \"SIP+D2U\" \"!^.*$!sip:x@example.com!\" _sip._udp.example.com."},
      {"HTTPS 1 . alpn=h2,h3 ipv4hint=192.0.2.1 ipv6hint=2001:db8::1", "HTTPS",
       "1 . alpn=h2,h3 ipv4hint=192.0.2.1 ipv6hint=2001:db8::1"},
      {"SVCB 0 svc.example.net.", "SVCB", "0 svc.example.net."},
      {"SVCB 1 svc port=8443 mandatory=port key65000=x", "SVCB",
       "\\# 36 000103737663076578616d706c6503636f6d000000000200030003000220fbfde800017"
       "8"},
      {"URI 10 1 \"https://example.com/\"", "URI", "10 1 \"https://example.com/\""},
      {"CERT 1 0 0 AAEC", "CERT", "1 0 0 AAEC"},
      {"OPENPGPKEY AAECAwQ=", "OPENPGPKEY", "AAECAwQ="},
      {"HINFO \"PC\" \"Linux 6\"", "HINFO", "\"PC\" \"Linux 6\""},
      {"RP mbox.example.com. txt", "RP", "mbox.example.com. txt.example.com."},
      {"AFSDB 1 afs", "AFSDB", "1 afs.example.com."},
      {"KX 10 kx", "KX", "10 kx.example.com."},
      {"LOC 52 22 23 N 4 53 32 E -2m 1m 10000m 10m", "LOC",
       "\\# 16 001216138b3cf018810cbce0009895b8"},
      {"TYPE65280 \\# 3 abcdef", "TYPE65280", "\\# 3 abcdef"},
      {"TYPE65280 \\# 0", "TYPE65280", "\\# 0"},
  };
  for (const auto& c : cases) {
    auto records = readZoneFile(std::string("x 60 ") + c.line + "\n", "z.txt", "example.com");
    ASSERT_TRUE(records.ok()) << c.line << ": " << records.error().text();
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front(), rr("x", c.type, c.value, 60)) << c.line;
    // As a line of a master file, the record reads back as itself.
    EXPECT_TRUE(readBack("example.com", *records).value().Differing.empty()) << c.line;
  }
}

TEST(ReadZoneFile, ZoneNameThatIsNoDomainName) {
  // The zone name is checked even when the text holds no record. The message has no file name or
  // line in front, since the fault lies in the argument and not in the file.
  auto records = readZoneFile("", "z.txt", "a..b");
  ASSERT_FALSE(records.ok());
  EXPECT_EQ(records.error().text(), "zone name a..b is not a domain name");
}

// What export writes reads back as the same records: the round trip that apply relies on.
TEST(ReadZoneFile, ReadsBackWhatWriteZoneWrites) {
  // One character-string holds at most 255 bytes, so this text needs at least two. The quote and
  // the backslash, which both need an escape, stand at the start of the text and just past its
  // first 255 bytes.
  std::string longText(300, 'x');
  longText[0] = '"';
  longText[255] = '\\';
  // The NS record at the apex matters: without one, writeZone() adds its own for SystemNS, and the
  // records read back would be one more than RRs. The preference 0 and the TTL 0 check that a zero
  // survives as a value and is not taken for a missing one.
  api::Zone z{
      .Name = "example.com",
      .Origin = "",
      .SystemNS = "ns1.example.net.",
      .SOA = api::SOA{3600, 7200, 900, 1209600, "host.master@example.com"},
      .RRs = {
          rr("", "A", "192.0.2.1", 3600), rr("", "NS", "ns2.example.net.", 3600),
          rr("www", "AAAA", "2001:db8::1", 300), rr("alias", "CNAME", "www.example.com.", 0),
          rr("", "MX", "mx1.example.com.", 3600, 10), rr("", "MX", "mx0.example.com.", 3600, 0),
          rr("", "TXT", "quote \" backslash \\ caf\xc3\xa9 tab\t", 60), rr("", "TXT", "", 60),
          rr("long", "TXT", longText, 60),
          rr("_sip._tcp", "SRV", "60 5060 sip.example.com.", 600, 10),
          rr("", "CAA", "128 iodef \"mailto:sec@example.com\"", 600),
          rr("*.wild", "PTR", "host.example.com.", 600),
          rr("a\\.b\\032c\\+", "CNAME", "x\\(y\\).example.com.", 60),  // escapes in names
      }};
  auto file = writeZone(z, "");
  ASSERT_TRUE(file.ok()) << file.error().text();
  auto records = readZoneFile(*file, "export", "example.com");
  ASSERT_TRUE(records.ok()) << records.error().text() << "\n" << *file;
  // The export writes an SOA record from the zone's SOA block, which has no counterpart in RRs.
  std::vector<Record> withoutSOA;
  for (const Record& r : *records) {
    if (r.Type != "SOA") withoutSOA.push_back(r);
  }
  // writeZone() sorts the records it writes, so both sides are put in one order first. The key can
  // leave out the TTL because no two records here agree in the other four fields.
  auto sorted = [](std::vector<Record> v) {
    std::sort(v.begin(), v.end(), [](const Record& a, const Record& b) {
      return std::tie(a.Name, a.Type, a.Value, a.Pref) < std::tie(b.Name, b.Type, b.Value, b.Pref);
    });
    return v;
  };
  EXPECT_EQ(sorted(withoutSOA), sorted(z.RRs));
}

TEST(ReadBack, GivesTheFormAFileReadsAs) {
  const std::vector<Record> stored = {
      rr("www", "aaaa", "2001:DB8:0::1", 300),      // capitals and zeros
      rr("alias", "CNAME", "www.example.com", 60),  // target without its final dot
      rr("", "CAA", "0 issue ca.example.net", 60),  // value without quotes
      rr("", "A", "not an address", 60),            // no line at all
      rr("x", "URL", "https://example.com/", 60),   // a type no master file carries
      rr("a b", "A", "192.0.2.1", 60),              // a name a line cannot hold
      rr("", "TXT", "x\ny", 60),
      rr("bad", "CNAME", "a..b.example.com.", 60),  // a line the scanner refuses
      rr("after", "A", "192.0.2.2", 60),            // the lines after it still read
  };
  // One entry for each stored record, at the same index; nullopt means that it has no form in a
  // file. "not an address" and "a b" are already refused when the line is built, while
  // a..b.example.com. passes as a plain word and fails only when its line is read.
  const std::vector<std::optional<Record>> want = {
      rr("www", "AAAA", "2001:db8::1", 300),
      rr("alias", "CNAME", "www.example.com.", 60),
      rr("", "CAA", "0 issue \"ca.example.net\"", 60),
      std::nullopt,
      std::nullopt,
      std::nullopt,
      rr("", "TXT", "x\ny", 60),
      std::nullopt,
      rr("after", "A", "192.0.2.2", 60),
  };
  const api::AsRead asRead = readBack("example.com", stored).value();
  for (size_t i = 0; i < stored.size(); ++i) {
    // For an index that is not listed, formOf() gives a form equal to the stored record, as for
    // the TXT record at 6; null means there is none.
    const Record* form = asRead.formOf(i, stored[i]);
    EXPECT_EQ(form != nullptr ? std::optional<Record>(*form) : std::nullopt, want[i]) << i;
  }
  // Records that read back as they are held are not listed.
  EXPECT_EQ(asRead.Differing.size(), 7u);
}

TEST(ReadBack, KeepsEachRecordsPlaceAcrossBatchesOfLines) {
  std::vector<Record> stored;
  for (int i = 0; i < 10000; ++i) {
    stored.push_back(rr("h" + std::to_string(i), "A", "192.0.2." + std::to_string(i % 256), 60));
  }
  // This record yields no line, so from here on there are fewer lines than records, and a line's
  // number alone no longer tells which record it came from. The changes at 4096 and at the last
  // index show whether the places still match.
  stored[4095].Value = "not an address";
  stored[4096].Type = "a";
  stored[9999] = rr("last", "CNAME", "www.example.com", 60);
  // The whole result is compared, so none of the other 9997 records may be listed. 4096 is a
  // multiple of 256, which gives its address the final 0.
  const api::AsRead want{{{4095, std::nullopt},
                          {4096, rr("h4096", "A", "192.0.2.0", 60)},
                          {9999, rr("last", "CNAME", "www.example.com.", 60)}}};
  EXPECT_EQ(readBack("example.com", stored).value(), want);
}

TEST(SOAInfo, FromTheSOARecord) {
  // The block's TTL is the last number of the SOA data, 300, and not the record's own TTL of 600;
  // the serial 7 has no place in it. In the mailbox the first dot without a backslash becomes the
  // "@", and the escaped one stays in the local part as a plain dot.
  auto info = soaInfo(
      rr("", "SOA", "ns1.example.net. host\\.master.example.com. 7 3600 900 1209600 300", 600));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->SystemNS, "ns1.example.net.");
  EXPECT_EQ(info->SOA, (api::SOA{300, 3600, 900, 1209600, "host.master@example.com"}));
  EXPECT_FALSE(soaInfo(rr("", "A", "192.0.2.1", 1)).has_value());
}

}  // namespace
}  // namespace korvath::zonefile
