/*
 * Tests refusal() on single records, then through ZoneStore::apply, where a refused record must
 * stop the whole update.
 */
#include "sandbox/record_check.h"

#include <gtest/gtest.h>

#include "sandbox/zone_store.h"

namespace korvath::sandbox {
namespace {

TEST(Refusal, RecordDataTheGatewayRefuses) {
  // Lower-case types are checked like upper-case ones, and a blank before an address makes it
  // invalid. The TXT rows try both ends of the TTL range: 2147483647 passes, one more or -1 does
  // not.
  const struct {
    api::Record r;
    std::optional<std::string> why;
  } cases[] = {
      {{"", "A", "192.0.2.1", 0, 0}, std::nullopt},
      {{"", "a", "192.0.2.256", 60, 0}, "A record needs an IPv4 address"},
      {{"", "A", "2001:db8::1", 60, 0}, "A record needs an IPv4 address"},
      {{"", "A", " 192.0.2.1", 60, 0}, "A record needs an IPv4 address"},
      {{"", "AAAA", "2001:db8::1", 60, 0}, std::nullopt},
      {{"", "aaaa", "192.0.2.1", 60, 0}, "AAAA record needs an IPv6 address"},
      {{"", "TXT", "192.0.2.1.x", 2147483647, 0}, std::nullopt},
      {{"", "TXT", "x", 2147483648, 0}, "TTL must be from 0 to 2147483647"},
      {{"", "TXT", "x", -1, 0}, "TTL must be from 0 to 2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.r), c.why) << c.r.Type << " " << c.r.Value;
}

TEST(Refusal, ARefusedAdditionLeavesTheZoneAsItWas) {
  const std::vector<api::Record> before = {{"www", "A", "192.0.2.1", 60, 0}};
  ZoneStore store({api::Zone{"example.com", "", "ns1.example.net.", std::nullopt, before}});
  api::Update u;
  u.RRRem = before;
  // The removal and the first addition are valid and only the last record is bad, so the unchanged
  // zone below shows that neither of them was kept.
  u.RRAdd = {{"www", "A", "192.0.2.2", 60, 0}, {"www", "AAAA", "not-an-address", 60, 0}};
  std::optional<api::Msg> refused = store.apply("example.com", "ns1.example.net.", u);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->Code, kBadRecord);
  EXPECT_EQ(refused->Text, "AAAA record needs an IPv6 address");
  EXPECT_EQ(store.zones().front().RRs, before);
}

}  // namespace
}  // namespace korvath::sandbox
