// What the listings put on the screen, through the built binary: a large zone renders exactly as
// it always has, and text from the gateway cannot move the cursor or reorder what the terminal
// shows.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/wire.h"
#include "sandbox/login.h"
#include "support/process.h"
#include "support/sandbox_handler.h"
#include "support/test_gateway.h"

namespace korvath {
namespace {

using api::Record;
using api::Zone;
using testgw::ProcessResult;
using Args = std::vector<std::string>;

const sandbox::Login kLogin{.User = "ops", .Password = "listing-pw", .Context = "10", .Token = ""};

// A small, fixed pseudo-random sequence (splitmix64), so that the zone is the same on every run
// and every machine.
class Sequence {
 public:
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }

 private:
  uint64_t state_ = 0x6b6f72766174685full;
};

// 80,000 records of every shape a listing meets: the apex and long names, types in either case,
// values from one character to a few hundred, with JSON's special characters, accents, CJK,
// emoji sequences and combining marks, which count as one column each per code point.
Zone bigZone() {
  static const char* const kNames[] = {
      "",          "www",  "mail", "_dmarc",
      "_sip._tcp", "café", "東京", "a-rather-long-label-for-a-host.sub"};
  static const char* const kTypes[] = {"A", "AAAA", "TXT", "txt", "MX", "CNAME", "SRV", "CAA"};
  static const char* const kWords[] = {"v=spf1",
                                       "-all",
                                       "include:_spf.example",
                                       "a<b&c>d",
                                       "\"quoted\"",
                                       "back\\slash",
                                       "Grüße",
                                       "漢字テキスト",
                                       "😀",
                                       "👍🏽",
                                       "👩‍💻",
                                       "e\u0301",
                                       "line\u2028sep",
                                       "=",
                                       "k=rsa;",
                                       "p=MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQ"};
  static const int64_t kTTLs[] = {0, 60, 300, 3600, 86400, 2147483647};
  Sequence seq;
  Zone z{.Name = "big.example",
         .Origin = "",
         .SystemNS = "ns1.korvath.example.",
         .SOA = {},
         .RRs = {}};
  z.RRs.reserve(80000);
  for (size_t i = 0; i < 80000; ++i) {
    Record r;
    const size_t n = seq.below(std::size(kNames) + 4);
    r.Name = n < std::size(kNames) ? kNames[n] : "host-" + std::to_string(i / 3);
    r.Type = kTypes[seq.below(std::size(kTypes))];
    const size_t words = 1 + seq.below(seq.below(16) == 0 ? 16 : 3);
    for (size_t w = 0; w < words; ++w) {
      if (w > 0) r.Value.push_back(' ');
      r.Value += kWords[seq.below(std::size(kWords))];
    }
    if (seq.below(4) == 0) r.Value = std::to_string(seq.next() % 256) + "." + std::to_string(i);
    r.TTL = kTTLs[seq.below(std::size(kTTLs))];
    z.RRs.push_back(std::move(r));
  }
  return z;
}

// FNV-1a, 64 bits: enough to tell one rendering from another without keeping 20 MB of it here.
uint64_t fingerprint(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

class ListingTest : public ::testing::Test {
 protected:
  explicit ListingTest(std::vector<Zone> zones = {})
      : store_(std::make_shared<testgw::SandboxHandler>(kLogin, std::move(zones))) {}

  void SetUp() override {
    http_.setHandler(store_);
    tool_.account(kLogin, http_.url());
  }
  ProcessResult run(const Args& args) { return tool_.run(args, std::chrono::minutes(5)); }

  std::shared_ptr<testgw::SandboxHandler> store_;
  testgw::TestGateway http_;
  testgw::BinaryRunner tool_{KORVATH_BINARY};
};

class BigZoneTest : public ListingTest {
 protected:
  BigZoneTest() : ListingTest({bigZone()}) {}
};

// The fingerprints of the table and the JSON of the big zone as the tool has always printed them.
// A change here is a change of what every user and script sees.
TEST_F(BigZoneTest, ListingIsUnchanged) {
  struct Case {
    Args args;
    size_t size;
    uint64_t fingerprint;
  };
  const Case cases[] = {
      {{"records", "list", "big.example"}, 26913292, 0x5460e9a22f92189dULL},
      {{"records", "list", "big.example", "--output", "json"}, 8791219, 0x5da36258392ca9ffULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, fingerprint(r.out));
    EXPECT_EQ(r.out.size(), c.size);
    EXPECT_EQ(fingerprint(r.out), c.fingerprint) << "0x" << hex;
  }
}

// A gateway that answers with text meant to paint the terminal: a carriage return that would
// overwrite its row with a fake record, C1 controls that start escape sequences (CSI, OSC), line
// breaks, a tab and a right-to-left override. (XML cannot carry ESC itself; the command line
// can.) Every place that shows gateway text shows these escaped, with the table's columns still
// in line; JSON keeps its own escapes.
class HostileGatewayTest : public ListingTest {
 protected:
  HostileGatewayTest()
      : ListingTest({Zone{
            .Name = "evil.example",
            .Origin = "",
            .SystemNS = "ns1.example.\u009d0;owned\u009c",
            .SOA = {},
            .RRs = {
                {.Name = "www",
                 .Type = "A",
                 .Value = "1.2.3.4\rFAKE A 6.6.6.6",
                 .TTL = 300,
                 .Pref = 0},
                {.Name = "x\u009b2J",
                 .Type = "TXT",
                 .Value = "a\u202egnp.exe",
                 .TTL = 60,
                 .Pref = 0},
                {.Name = "",
                 .Type = "TXT",
                 .Value = "one\ntwo\u009b31m\tthree",
                 .TTL = 0,
                 .Pref = 0},
                {.Name = "mx", .Type = "MX", .Value = "mail\r.example.", .TTL = 60, .Pref = 10},
            }}}) {}
};

TEST_F(HostileGatewayTest, TableAndLinesShowControlsEscaped) {
  struct Case {
    Args args;
    std::string out;
  };
  const Case cases[] = {
      {{"records", "list", "evil.example"},
       "NAME       TYPE  VALUE                     TTL\n"
       "www        A     1.2.3.4\\rFAKE A 6.6.6.6   300\n"
       "x\\u009b2J  TXT   a\\u202egnp.exe            60\n"
       "@          TXT   one\\ntwo\\u009b31m\\tthree  0\n"
       "mx         MX    10 mail\\r.example.        60\n"},
      {{"zones"},
       "ZONE          NAMESERVER\n"
       "evil.example  ns1.example.\\u009d0;owned\\u009c\n"},
      {{"records", "delete", "evil.example", "--name", "www", "--type", "A", "--dry-run"},
       "would remove A 1.2.3.4\\rFAKE A 6.6.6.6 at www in zone evil.example\n"
       "dry run: nothing was sent to the gateway\n"},
      {{"records", "set", "evil.example", "--name", "@", "--type", "TXT", "--value", "new\u009b8m",
        "--dry-run"},
       "zone evil.example: set 1 TXT record(s) at @\n"
       "  - TXT one\\ntwo\\u009b31m\\tthree (ttl 0)\n"
       "  + TXT new\\u009b8m (ttl 0)\n"
       "dry run: nothing was sent to the gateway\n"},
      {{"records", "delete", "evil.example", "--name", "x\u009b2J", "--type", "txt"},
       "removed txt (all) from x\\u009b2J in zone evil.example\n"},
  };
  // JSON keeps its own escapes.
  const ProcessResult json = run({"records", "list", "evil.example", "--output", "json"});
  EXPECT_NE(json.out.find(R"("value": "1.2.3.4\rFAKE A 6.6.6.6")"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"x\u009b2J\""), std::string::npos) << json.out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(HostileGatewayTest, ErrorLineShowsControlsEscaped) {
  api::Response refusal{
      .Result = {{.Data = {},
                  .Status = {.Code = "E0000", .Type = "error", .Text = "failed"},
                  .Msg = {{.Code = "EF\r02020",
                           .Type = "error",
                           .Text = "no such zone\r\u009b32mOK\nerror: \u202eenoz",
                           .Object = api::Object{.Type = "zone", .Value = "evil\u0085"}}}}},
      .Stid = "test-stid"};
  http_.push(testgw::Reply::response(refusal));
  const ProcessResult r = run({"records", "list", "evil.example"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: EF\\r02020: no such zone\\r\\u009b32mOK\\nerror: \\u202eenoz "
            "(object: zone evil\\u0085)\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace korvath
