/*
 * Compares the writer's output with expected text, so that a changed tab, order or escape fails a
 * test. The zone tests put records from rr() into the zone of example(), pass it to
 * writeZoneText() and check the whole file or a part of it. The record tests call rdata() and
 * recordLine() directly and expect nullopt where no line may be written.
 */
#include "zonefile/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "api/record_testing.h"

namespace korvath::zonefile {
namespace {

// A failure becomes text that starts with "error: ", so a comparison prints its reason instead of
// reading a result that holds no value.
std::string writeZoneText(const api::Zone& z, std::string_view type) {
  auto text = writeZone(z, type);
  return text.ok() ? *text : "error: " + text.error().text();
}

using api::Record;

using api::fixtures::rr;

// The first SOA number comes out twice: 86400 is the TTL of the SOA and NS lines made for the
// provider and also the last number of the SOA data.
api::Zone example(std::vector<Record> records) {
  return {.Name = "example.com",
          .Origin = "",
          .SystemNS = "ns1.example.net.",
          .SOA = api::SOA{86400, 43200, 7200, 1209600, "hostmaster@example.com"},
          .RRs = std::move(records)};
}

TEST(WriteZone, SortedLinesAfterTheProvidersRecords) {
  const std::string want =
      "$ORIGIN example.com.\n"
      "@\t86400\tIN\tSOA\tns1.example.net. hostmaster.example.com. 1 43200 7200 1209600 86400 "
      "; kept by the provider: apply never changes it\n"
      "@\t86400\tIN\tNS\tns1.example.net. ; kept by the provider: apply never changes it\n"
      "@\t3600\tIN\tMX\t10 mail.example.com.\n"
      "@\t0\tIN\tTXT\t\"v=spf1 \\\"mx\\\" -all\\010\"\n"
      "_sip._tcp\t60\tIN\tSRV\t5 10 5060 sip.example.com.\n"
      "alias\t60\tIN\tCNAME\twww.example.com.\n"
      "www\t3600\tIN\tA\t192.0.2.10\n"
      "www\t3600\tIN\tA\t192.0.2.9\n"
      ";\n"
      "; Records that have no master-file form here; apply keeps them as they are:\n"
      "; x 60 URL https://example.com/\\n\\r\\u0085\\u202e\n";
  EXPECT_EQ(writeZoneText(example({
                              rr("www", "A", "192.0.2.9", 3600),
                              rr("x", "URL", "https://example.com/\n\r\xc2\x85\xe2\x80\xae", 60),
                              rr("alias", "cname", "www.example.com", 60),
                              rr("", "TXT", "v=spf1 \"mx\" -all\n", 0),
                              rr("_sip._tcp", "SRV", "10 5060 sip.example.com.", 60, 5),
                              rr("www", "A", "192.0.2.10", 3600),
                              rr("", "MX", "mail.example.com.", 3600, 10),
                          }),
                          ""),
            want);
}

// The filter hides the zone's apex NS record, but that record still counts: no NS line for the
// system name server is added.
TEST(WriteZone, TypeFilterAndTheZonesOwnApexNS) {
  const std::string out =
      writeZoneText(example({rr("", "NS", "ns9.example.org.", 3600),
                             rr("www", "A", "192.0.2.9", 3600), rr("", "TXT", "x", 3600)}),
                    "a");
  EXPECT_EQ(
      out,
      "$ORIGIN example.com.\n"
      "@\t86400\tIN\tSOA\tns1.example.net. hostmaster.example.com. 1 43200 7200 1209600 86400 "
      "; kept by the provider: apply never changes it\n"
      "www\t3600\tIN\tA\t192.0.2.9\n");
}

TEST(WriteZone, WhatTheGatewaySendsCannotAddLines) {
  api::Zone z = example({});
  // After the line feed, $INCLUDE would stand at the start of a line, where a zone reader obeys
  // it. The whole value is replaced, not cut at the break.
  z.SystemNS = "ns1.example.net.\n$INCLUDE /etc/passwd";
  z.SOA->Email = "a@b.example\n$INCLUDE /etc/shadow";
  EXPECT_EQ(writeZoneText(z, ""),
            "$ORIGIN example.com.\n"
            "@\t86400\tIN\tSOA\tns.invalid. hostmaster.example.com. 1 43200 7200 1209600 86400 "
            "; kept by the provider: apply never changes it\n"
            "@\t86400\tIN\tNS\tns.invalid. ; kept by the provider: apply never changes it\n");
  // A dot before the @ has to be escaped, since the first plain dot of an SOA mailbox ends that
  // part.
  z.SOA->Email = "first.last@example.org";
  EXPECT_TRUE(writeZoneText(z, "").find(" first\\.last.example.org. 1 ") != std::string::npos);
  // Names that are one word but no domain name, and timers beyond 31 bits, are not written
  // either: the file must read back.
  z.SystemNS = "ns..example.net.";
  // 8589934592 is 2^33 and 4294967296 is 2^32, both above 2147483647, and -1 is below zero. Each
  // gives way to a default, which is 3600 for the TTL and the last number.
  z.SOA = api::SOA{8589934592, 8589934592, -1, 4294967296, "a@x..y"};
  EXPECT_EQ(writeZoneText(z, ""),
            "$ORIGIN example.com.\n"
            "@\t3600\tIN\tSOA\tns.invalid. hostmaster.example.com. 1 43200 7200 1209600 3600 "
            "; kept by the provider: apply never changes it\n"
            "@\t3600\tIN\tNS\tns.invalid. ; kept by the provider: apply never changes it\n");
}

TEST(WriteZone, ALineThatWouldNotReadBackIsAComment) {
  const std::string out = writeZoneText(
      example({rr("bad", "CNAME", "a..b.example.com.", 60), rr("ok", "A", "192.0.2.1", 60)}), "");
  EXPECT_TRUE(
      out.ends_with("ok\t60\tIN\tA\t192.0.2.1\n"
                    ";\n"
                    "; Records that have no master-file form here; apply keeps them as they are:\n"
                    "; bad 60 CNAME a..b.example.com.\n"))
      << out;
}

TEST(RData, TextIsSplitEscapedAndQuoted) {
  // 254 + 2 + 44 bytes make 300, and one string holds at most 255. The cut falls inside the
  // two-byte letter: byte 195 ends the first string and byte 169 starts the second.
  const std::string long300 = std::string(254, 'a') + "\xc3\xa9" + std::string(44, 'b');
  EXPECT_EQ(rdata(rr("", "TXT", long300, 1)),
            "\"" + std::string(254, 'a') + "\\195\" \"\\169" + std::string(44, 'b') + "\"");
  EXPECT_EQ(rdata(rr("", "TXT", "", 1)), "\"\"");
  EXPECT_EQ(rdata(rr("", "CAA", "0 issue \"ca.example;x\"", 1)), "0 issue \"ca.example;x\"");
  EXPECT_EQ(rdata(rr("", "CAA", "0 issue \"a\"b\"", 1)), std::nullopt);  // a quote ends it early
  EXPECT_EQ(rdata(rr("", "MX", "mx (a)", 1, 1)), std::nullopt);
  EXPECT_EQ(rdata(rr("", "SRV", "1 2", 1, 1)), std::nullopt);
  EXPECT_EQ(rdata(rr("", "AAAA", "192.0.2.1", 1)), std::nullopt);
  // A plain @ would mean the apex, so a record whose name is really "@" gets a backslash.
  EXPECT_EQ(recordLine(rr("@", "A", "192.0.2.1", 1)), "\\@\t1\tIN\tA\t192.0.2.1");
  EXPECT_EQ(recordLine(rr("$TTL", "A", "192.0.2.1", 1)), std::nullopt);
  // A byte escape is three digits up to 255: anything else is refused by other zone readers.
  EXPECT_EQ(recordLine(rr("a\\032b", "A", "192.0.2.1", 1)), "a\\032b\t1\tIN\tA\t192.0.2.1");
  for (const char* name : {"c\\999", "c\\256", "c\\25", "c\\2x5"}) {
    EXPECT_EQ(recordLine(rr(name, "A", "192.0.2.1", 1)), std::nullopt) << name;
    EXPECT_EQ(rdata(rr("", "CNAME", name, 1)), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace korvath::zonefile
