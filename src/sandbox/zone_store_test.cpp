/*
 * Checks a ZoneStore from outside: every test builds its own store from literal zones, calls
 * page(), find() or apply(), and compares the result with a complete expected value. Paging and
 * lookup are read-only. For updates, apply() returns an empty optional when the change was made
 * and a message when it was refused, and the tests then read the zone back through find() to see
 * what is stored. Records are written as name, type, value, TTL and preference, with an empty name
 * for the zone itself.
 */
#include "sandbox/zone_store.h"

#include <gtest/gtest.h>

namespace korvath::sandbox {
namespace {

// The server name is stored with its final dot and in lower case, so a test can vary both. The SOA
// is filled in so that the paging test can tell that a list row leaves it out.
api::Zone zone(std::string name, std::vector<api::Record> rrs = {}) {
  return api::Zone{std::move(name), "", "ns1.example.net.", api::SOA{3600, 0, 0, 0, "h@x"},
                   std::move(rrs)};
}

// Keeps the order of the page, so that comparing the result also checks the order of the zones.
std::vector<std::string> names(const api::Data& d) {
  std::vector<std::string> out;
  for (const auto& z : d.Zone) out.push_back(z.Name);
  return out;
}

TEST(ZoneStore, PagesHonourOffsetAndLimitAndCountEveryZone) {
  ZoneStore store({zone("a.test", {{"", "A", "192.0.2.1", 60, 0}}), zone("b.test"), zone("c.test"),
                   zone("d.test"), zone("e.test")});
  // With five zones, offset 4 and limit 2 give a short page of one, while offset 5, just past the
  // last zone, and offset 500 give an empty page rather than an error.
  const struct {
    int64_t offset, limit;
    std::vector<std::string> want;
  } cases[] = {
      {0, 2, {"a.test", "b.test"}},
      {2, 2, {"c.test", "d.test"}},
      {4, 2, {"e.test"}},
      {5, 2, {}},
      {500, 500, {}},
      {1, 0, {"b.test", "c.test", "d.test", "e.test"}},  // 0: the rest
      {0, INT64_MAX, {"a.test", "b.test", "c.test", "d.test", "e.test"}},
  };
  for (const auto& c : cases) {
    api::Data d = store.page(c.offset, c.limit);
    EXPECT_EQ(names(d), c.want) << c.offset << "/" << c.limit;
    // The total counts the zones of the whole store, so it stays 5 even where the page is empty.
    EXPECT_EQ(d.Summary, 5);
  }
  // A list row carries the name and system name server, not the records.
  api::Zone row = store.page(0, 1).Zone.at(0);
  // Comparing the whole struct shows what is left out: a.test was stored with an SOA and one A
  // record, and the row has neither.
  EXPECT_EQ(row, (api::Zone{"a.test", "", "ns1.example.net.", std::nullopt, {}}));
}

TEST(ZoneStore, FindsZonesAsDNSNames) {
  ZoneStore store({zone("Example.com")});
  // Letter case and one final dot make no difference, whichever form the zone was stored in.
  for (auto name : {"Example.com", "example.com", "EXAMPLE.COM.", "example.com."}) {
    ASSERT_NE(store.find(name), nullptr) << name;
  }
  // Only a single final dot is dropped, so two dots do not match. A name below the zone does not
  // find the zone either: the lookup is exact and does not walk up to a parent.
  for (auto name : {"example.co", "example.com..", "", "www.example.com"}) {
    EXPECT_EQ(store.find(name), nullptr) << name;
  }
}

TEST(ZoneStore, ReplacesRecordsInOneUpdate) {
  ZoneStore store({zone("z.test", {{"", "A", "192.0.2.1", 3600, 0},
                                   {"", "MX", "mx.z.test.", 3600, 10},
                                   {"", "MX", "mx.z.test.", 3600, 20},
                                   {"www", "A", "192.0.2.2", 0, 0},
                                   {"", "A", "192.0.2.1", 60, 0}})});
  api::Update u;
  // The client removes by what it read: type in any case, the preference, no TTL where none
  // came. Of two records that differ in their preference alone, the one named goes.
  u.RRRem = {{"", "mx", "mx.z.test.", 3600, 20},
             {"www", "A", "192.0.2.2", 0, 0},
             {"", "A", "192.0.2.1", 60, 0}};
  u.RRAdd = {{"", "MX", "mx2.z.test.", 300, 5}, {"www", "A", "192.0.2.3", 0, 0}};
  // Zone and server name both differ from the stored spelling by a final dot, and the server name
  // by case as well; neither may cause a refusal.
  ASSERT_EQ(store.apply("z.test.", "NS1.example.net", u), std::nullopt);
  // Each removal takes one record. "mx" with preference 20 leaves the MX with 10, and the A record
  // with TTL 60 goes while its twin with 3600 stays. The comparison includes order: the surviving
  // records first, then the additions as they were given.
  EXPECT_EQ(store.find("z.test")->RRs, (std::vector<api::Record>{{"", "A", "192.0.2.1", 3600, 0},
                                                                 {"", "MX", "mx.z.test.", 3600, 10},
                                                                 {"", "MX", "mx2.z.test.", 300, 5},
                                                                 {"www", "A", "192.0.2.3", 0, 0}}));
}

TEST(ZoneStore, RefusesAnUpdateWholeAndChangesNothing) {
  // The MX record is stored with TTL 0 and the A records with 3600, so removals can be tried
  // against both kinds.
  const std::vector<api::Record> rrs = {{"", "A", "192.0.2.1", 3600, 0},
                                        {"www", "A", "192.0.2.2", 3600, 0},
                                        {"", "MX", "mx.z.test.", 0, 10}};
  api::Record add{"new", "A", "192.0.2.9", 0, 0};
  // An Update lists its additions first, then its removals. A removal with TTL 0 matches a record
  // of any TTL here: in the first case the apex A, stored with 3600, is found and the message
  // names the second removal. Removing the same record twice fails because the first removal has
  // used it up. In the messages an empty name reads "@" and a preference appears only when it is
  // not 0, as in "@ MX 20 mx.z.test.". Record names must match in letter case, although types need
  // not.
  const struct {
    std::string what, zone, ns;
    api::Update update;
    api::Msg want;
  } cases[] = {
      {"one removal of two is missing", "z.test", "ns1.example.net.",
       api::Update{{add}, {{"", "A", "192.0.2.1", 0, 0}, {"www", "A", "192.0.2.99", 0, 0}}},
       errorMessage(kNoSuchRecord, "record to remove does not exist", "rr", "www A 192.0.2.99")},
      {"the same record removed twice", "z.test", "ns1.example.net.",
       api::Update{{}, {{"", "A", "192.0.2.1", 0, 0}, {"", "A", "192.0.2.1", 0, 0}}},
       errorMessage(kNoSuchRecord, "record to remove does not exist", "rr", "@ A 192.0.2.1")},
      {"a removal with another TTL", "z.test", "ns1.example.net.",
       api::Update{{}, {{"www", "A", "192.0.2.2", 60, 0}}},
       errorMessage(kNoSuchRecord, "record to remove does not exist", "rr", "www A 192.0.2.2")},
      {"a removal without the record's preference", "z.test", "ns1.example.net.",
       api::Update{{}, {{"", "MX", "mx.z.test.", 0, 0}}},
       errorMessage(kNoSuchRecord, "record to remove does not exist", "rr", "@ MX mx.z.test.")},
      {"a removal with another preference", "z.test", "ns1.example.net.",
       api::Update{{}, {{"", "MX", "mx.z.test.", 0, 20}}},
       errorMessage(kNoSuchRecord, "record to remove does not exist", "rr", "@ MX 20 mx.z.test.")},
      {"a name in other letter case", "z.test", "ns1.example.net.",
       api::Update{{}, {{"WWW", "A", "192.0.2.2", 0, 0}}},
       errorMessage(kNoSuchRecord, "record to remove does not exist", "rr", "WWW A 192.0.2.2")},
      {"wrong system_ns", "z.test", "ns9.example.net.", api::Update{{add}, {}},
       errorMessage(kSystemNSMismatch, "system_ns does not match the zone's system name server",
                    "system_ns", "ns9.example.net.")},
      {"empty system_ns", "z.test", "", api::Update{{add}, {}},
       errorMessage(kSystemNSMismatch, "system_ns does not match the zone's system name server",
                    "system_ns", "")},
      {"unknown zone", "y.test", "ns1.example.net.", api::Update{{add}, {}},
       errorMessage(kNoSuchZone, "no such zone exists", "zone", "y.test")},
      {"an addition without a value", "z.test", "ns1.example.net.",
       api::Update{{add, {"x", "A", "", 0, 0}}, {}},
       errorMessage(kBadRecord, "record to add needs a type and a value in UTF-8", "rr", "x A ")},
      {"an addition that is not UTF-8", "z.test", "ns1.example.net.",
       api::Update{{{"x", "TXT", "\xFF", 0, 0}}, {}},
       errorMessage(kBadRecord, "record to add needs a type and a value in UTF-8", "rr",
                    "x TXT \xFF")},
  };
  for (const auto& c : cases) {
    // A fresh store for each case keeps a change that one case wrongly made from hiding or causing
    // a failure in the next.
    ZoneStore store({zone("z.test", rrs)});
    auto refusal = store.apply(c.zone, c.ns, c.update);
    // The refusal is dereferenced on the next line, so an update that was accepted has to end the
    // test here.
    ASSERT_TRUE(refusal.has_value()) << c.what;
    EXPECT_EQ(*refusal, c.want) << c.what;
    // Several cases pair a valid addition with a bad part. Finding the original list shows that
    // the valid half was not applied before the bad one was noticed.
    EXPECT_EQ(store.find("z.test")->RRs, rrs) << c.what;
  }
}

}  // namespace
}  // namespace korvath::sandbox
