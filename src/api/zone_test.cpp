/*
 * Drives the client's zone list, single-zone and record queries against a scripted gateway held by
 * a rig. A test queues replies with `push` or installs a handler that computes them, calls the
 * client, then compares the result or error text and often the requests the gateway received. The
 * helpers at the top build both sides: the expected request bodies and the answers, successful or
 * rejected. A rig's queue and request log belong to one scenario, so the table-driven tests make a
 * new rig for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/errors.h"
#include "api/limiter.h"
#include "api/wire.h"
#include "base/context.h"
#include "support/test_gateway.h"
#include "support/test_rig.h"

namespace korvath::api {
namespace {

using testgw::Rig;

// The exact body that carries `task` for the rig's account.
std::string bodyOf(const Task& task) {
  // The credentials, context and language must equal those the rig's client is set up with,
  // because tests compare whole bodies as strings.
  Request r{.Auth = {.User = "u", .Password = "p", .Context = "c", .Token = ""},
            .Language = "en",
            .Task = {task}};
  auto encoded = encodeRequest(r);
  EXPECT_TRUE(encoded.ok());
  return std::string(kXMLDeclaration) + *encoded;
}

// The request for one page of the zone list. Only the offset varies between pages; the limit stays
// 500 and the keys keep this order, since a changed order would change the encoded body.
Task pageTask(int64_t offset) {
  Task t;
  t.Code = "0205";
  t.View = View{.Offset = offset, .Limit = 500, .Children = 1};
  t.Key = {"name", "system_ns"};
  return t;
}

api::Zone zone(std::string name, std::string systemNS = "ns.test.", std::vector<Record> rrs = {}) {
  api::Zone z;
  z.Name = std::move(name);
  z.SystemNS = std::move(systemNS);
  z.RRs = std::move(rrs);
  return z;
}

// A successful answer; `data` false leaves the data block out altogether.
Response answer(std::vector<api::Zone> zones, bool data = true) {
  Response r;
  r.Stid = "stid-1";
  api::Result& res = r.Result.emplace_back();
  // A success carries no messages, and its id "stid-1" differs from the "stid-9" of a rejection,
  // so a test can tell which answer an id came from.
  res.Status = {.Code = "S0000", .Type = "success", .Text = "ok"};
  if (data) res.Data = Data{.Summary = 0, .Zone = std::move(zones)};
  return r;
}

// An answer that fails with one message. The status has its own code and text, E0001 and "failed",
// so a test that expects "E2001: session expired" also proves that the client reports the message
// and not the status.
Response rejection(std::string code, std::string text) {
  Response r;
  r.Stid = "stid-9";
  api::Result& res = r.Result.emplace_back();
  res.Status = {.Code = "E0001", .Type = "error", .Text = "failed"};
  res.Msg.push_back(
      {.Code = std::move(code), .Type = "error", .Text = std::move(text), .Object = {}});
  return r;
}

// `count` zones named z<first>.test, z<first+1>.test, ...
std::vector<api::Zone> zones(int first, int count) {
  // Names depend only on the index, so equal ranges give identical pages and disjoint ranges share
  // no name. The tests for repeated pages rely on both.
  std::vector<api::Zone> out;
  for (int i = first; i < first + count; ++i)
    out.push_back(zone("z" + std::to_string(i) + ".test"));
  return out;
}

// An account of `total` zones behind a gateway that pages by the view's offset and limit.
void serveAccount(testgw::Responder& gw, int total) {
  // `total` is captured by value because the handler runs after this function has returned.
  gw.setHandler([total](const testgw::Received&, const korvath::Expected<Request>& req) {
    if (!req.ok() || req->Task.empty() || !req->Task[0].View) {
      return testgw::Reply::xml("bad request", 400);
    }
    const View& v = *req->Task[0].View;
    const int first = static_cast<int>(v.Offset);
    // The lower bound of 0 covers an offset past the end. With 1200 zones, offset 1000 gives
    // min(500, 200) = 200; with 501 zones, offset 1000 would give -499 and becomes 0.
    const int count = std::max(0, std::min(static_cast<int>(v.Limit), total - first));
    return testgw::Reply::response(answer(zones(first, count)));
  });
}

std::vector<std::string> names(const std::vector<ZoneSummary>& list) {
  std::vector<std::string> out;
  for (const ZoneSummary& z : list) out.push_back(z.Name);
  return out;
}

// A page of fewer than 500 zones ends the list. An account of exactly 500 therefore costs a second
// request, which comes back empty, while 499 needs just one.
TEST(ZonesTest, PagesOfFiveHundredUntilAShortPage) {
  struct Case {
    int total;
    std::vector<int64_t> offsets;
  };
  const Case cases[] = {
      {0, {0}}, {499, {0}}, {500, {0, 500}}, {501, {0, 500}}, {1200, {0, 500, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("zones: " + std::to_string(c.total));
    Rig rig;
    serveAccount(rig.gw, c.total);

    auto list = rig.client.Zones(rig.ctx);
    ASSERT_TRUE(list.ok()) << list.error().text();
    if (c.total == 0) {
      EXPECT_FALSE(list->has_value());  // absent, not empty: JSON shows null
    } else {
      ASSERT_TRUE(list->has_value());
      std::vector<std::string> want;
      for (const api::Zone& z : zones(0, c.total)) want.push_back(z.Name);
      EXPECT_EQ(names(**list), want);
    }

    const auto sent = rig.requests();
    // Stops here on a mismatch, as the loop below indexes `c.offsets` by request.
    ASSERT_EQ(sent.size(), c.offsets.size());
    for (size_t i = 0; i < sent.size(); ++i)
      EXPECT_EQ(sent[i].body, bodyOf(pageTask(c.offsets[i])));
  }
}

TEST(ZonesTest, KeepsNameAndSystemNameServerOfEachZone) {
  Rig rig;
  // Two zones make a short page, so one queued reply is enough.
  rig.gw.push(testgw::Reply::response(answer({zone("b.test", "ns2.test."), zone("a.test", "")})));

  auto list = rig.client.Zones(rig.ctx);
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_TRUE(list->has_value());
  ASSERT_EQ((*list)->size(), 2u);
  EXPECT_EQ((**list)[0].Name, "b.test");  // the gateway's order, not sorted
  EXPECT_EQ((**list)[0].SystemNS, "ns2.test.");
  EXPECT_EQ((**list)[1].Name, "a.test");
  EXPECT_EQ((**list)[1].SystemNS, "");
}

// The offset advances by the limit asked for, not by the number of zones received: after 600 zones
// the second request asks for offset 500, not 600.
TEST(ZonesTest, OversizedPageIsKeptWholeAndNextOffsetGrowsByFiveHundred) {
  Rig rig;
  rig.gw.push(testgw::Reply::response(answer(zones(0, 600))));
  rig.gw.push(testgw::Reply::response(answer({})));

  auto list = rig.client.Zones(rig.ctx);
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_TRUE(list->has_value());
  EXPECT_EQ((*list)->size(), 600u);
  const auto sent = rig.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, bodyOf(pageTask(500)));
}

// A missing data block on a later page counts as an empty page, not as a failure, and the 500
// zones already read are kept.
TEST(ZonesTest, PageWithoutDataEndsTheList) {
  Rig rig;
  rig.gw.push(testgw::Reply::response(answer(zones(0, 500))));
  rig.gw.push(testgw::Reply::response(answer({}, /*data=*/false)));

  auto list = rig.client.Zones(rig.ctx);
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_TRUE(list->has_value());
  EXPECT_EQ((*list)->size(), 500u);
  EXPECT_EQ(rig.requests().size(), 2u);
}

// The 1000 zones of the first two pages are discarded: a caller gets a complete list or an error,
// never a partial list.
TEST(ZonesTest, FailureOnALaterPageReturnsTheErrorAndNoZones) {
  Rig rig;
  rig.gw.push(testgw::Reply::response(answer(zones(0, 500))));
  rig.gw.push(testgw::Reply::response(answer(zones(500, 500))));
  rig.gw.push(testgw::Reply::response(rejection("E2001", "session expired")));

  auto list = rig.client.Zones(rig.ctx);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().text(), "E2001: session expired");
  ASSERT_NE(list.error().detail<APIError>(), nullptr);
  EXPECT_EQ(list.error().detail<APIError>()->Stid, "stid-9");
  EXPECT_EQ(rig.requests().size(), 3u);
}

TEST(ZonesTest, GatewayThatIgnoresTheOffsetStopsAfterTheSecondPage) {
  Rig rig;
  rig.gw.setHandler([](const testgw::Received&, const korvath::Expected<Request>&) {
    return testgw::Reply::response(answer(zones(0, 500)));
  });

  auto list = rig.client.Zones(rig.ctx);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().text(),
            "gateway returned the same zones at offset 500 as at offset 0; it ignores paging");
  EXPECT_EQ(rig.requests().size(), 2u);
}

// Two separate limits end an endless list. With short names the page count is reached first, after
// 1000 requests. With 16384-byte names, 256 MiB would hold 16384 names alone; stopping at 16321
// fits 64 more bytes counted per zone, as 16321 * 16448 is the first multiple above the limit.
// Zone 16321 lies on page 33, since 32 pages hold 16000.
TEST(ZonesTest, GatewayThatKeepsSendingNewFullPagesIsCutOff) {
  struct Case {
    const char* name;
    size_t nameBytes;  // of each zone's name
    std::string want;
    size_t requests;
  };
  const Case cases[] = {
      {"short names: the page limit", 20,
       "zone list: stopped after 1000 full pages; the gateway keeps sending more", 1000},
      {"names of 16 KB: the memory limit", 16 * 1024,
       "zone list: stopped at 256 MiB of zones (16321); the gateway keeps sending more", 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Full pages of zones never seen before, written out directly: encoding records would be slow.
    rig.gw.setHandler([&c](const testgw::Received&, const korvath::Expected<Request>& req) {
      // The offset in the tag makes names differ from page to page; otherwise the check for
      // repeated pages would end the list before either limit.
      const std::string tag = std::to_string(req->Task[0].View->Offset) + "-";
      std::string body = "<response><result><status><type>success</type></status><data>";
      for (int i = 0; i < 500; ++i) {
        std::string name = tag + std::to_string(i);
        // Pads and never cuts: the longest name before padding, "499500-499", has 10 bytes and the
        // smallest size is 20. As 'x' is no digit, "0-1" and "0-10" stay distinct when padded.
        name.resize(c.nameBytes, 'x');
        body += "<zone><name>" + name + "</name></zone>";
      }
      return testgw::Reply::xml(body + "</data></result></response>");
    });

    auto list = rig.client.Zones(rig.ctx);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().text(), c.want);
    EXPECT_EQ(rig.requests().size(), c.requests);
  }
}

// A page is compared with the one before it, not just with the first. The queued reply is used up
// before the handler answers, so the pages start at zones 0, 500 and 500 again.
TEST(ZonesTest, RepeatNoticedOnALaterPageToo) {
  Rig rig;
  rig.gw.push(testgw::Reply::response(answer(zones(0, 500))));
  rig.gw.setHandler([](const testgw::Received&, const korvath::Expected<Request>&) {
    return testgw::Reply::response(answer(zones(500, 500)));
  });

  auto list = rig.client.Zones(rig.ctx);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().text(),
            "gateway returned the same zones at offset 1000 as at offset 500; it ignores paging");
  EXPECT_EQ(rig.requests().size(), 3u);
}

TEST(ZoneTest, SendsTheNameAsGivenAndReturnsTheFirstZoneWhole) {
  Rig rig;
  const std::vector<Record> rrs = {
      {.Name = "", .Type = "MX", .Value = "mail.example.com.", .TTL = 3600, .Pref = 10},
      {.Name = "www", .Type = "A", .Value = "192.0.2.1", .TTL = 0, .Pref = 0},
  };
  api::Zone first = zone("other.test", "ns1.test.", rrs);
  first.SOA = api::SOA{.TTL = 86400, .Refresh = 0, .Retry = 0, .Expire = 0, .Email = "h.test"};
  rig.gw.push(testgw::Reply::response(answer({first, zone("Example.com.", "ns9.test.")})));

  auto z = rig.client.Zone(rig.ctx, " Example.com.");
  ASSERT_TRUE(z.ok()) << z.error().text();
  EXPECT_EQ(*z, first);  // the first zone, although another one bears the name asked for

  Task want;
  want.Code = "0205";
  // The leading space and the trailing dot must reach the gateway untouched; the client neither
  // trims nor normalizes the name. This task has no view, unlike those of the zone list, and also
  // asks for the SOA.
  want.Zone = ZoneRef{.Name = " Example.com.", .SystemNS = "", .VirtualNS = ""};
  want.Key = {"name", "system_ns", "soa"};
  const auto sent = rig.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, bodyOf(want));
}

// The gateway reports success here, so the client makes the error itself. Its `Stid` is empty even
// though the answer carried "stid-1", and its object repeats the name as the caller wrote it.
TEST(ZoneTest, SuccessWithoutAZoneIsNoSuchZone) {
  const Response answers[] = {answer({}), answer({}, /*data=*/false)};
  for (const Response& a : answers) {
    Rig rig;
    rig.gw.push(testgw::Reply::response(a));

    auto z = rig.client.Zone(rig.ctx, "example.com.");
    ASSERT_FALSE(z.ok());
    EXPECT_EQ(z.error().text(), "EF02020: no such zone exists (object: zone example.com.)");
    const APIError* e = z.error().detail<APIError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code, "EF02020");
    EXPECT_EQ(e->Text, "no such zone exists");
    EXPECT_EQ(e->Object, "zone example.com.");
    EXPECT_EQ(e->Stid, "");
  }
}

// An error that the gateway sent keeps its code, text and id, in contrast to the one the client
// makes for an absent zone.
TEST(ZoneTest, RejectionPassesThroughUnchanged) {
  Rig rig;
  rig.gw.push(testgw::Reply::response(rejection("E4711", "access denied")));

  auto z = rig.client.Zone(rig.ctx, "example.com");
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error().text(), "E4711: access denied");
  ASSERT_NE(z.error().detail<APIError>(), nullptr);
  EXPECT_EQ(z.error().detail<APIError>()->Stid, "stid-9");
}

TEST(RecordsTest, FiltersByTypeIgnoringCase) {
  const std::vector<Record> rrs = {
      {.Name = "www", .Type = "A", .Value = "192.0.2.1", .TTL = 300, .Pref = 0},
      {.Name = "", .Type = "MX", .Value = "mx.example.com.", .TTL = 0, .Pref = 10},
      {.Name = "www", .Type = "AAAA", .Value = "2001:db8::1", .TTL = 0, .Pref = 0},
      {.Name = "mail", .Type = "a", .Value = "192.0.2.2", .TTL = 0, .Pref = 0},
  };
  struct Case {
    std::string type;
    std::vector<Record> want;
  };
  // Case is ignored on both sides: "a" matches the records typed "A" and "a", which come back in
  // zone order with their spelling unchanged. An empty type means no filter, and a type without
  // records gives an empty list, not an error.
  const Case cases[] = {
      {"a", {rrs[0], rrs[3]}},
      {"mx", {rrs[1]}},  // whole, preference included
      {"", rrs},
      {"SRV", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type: " + c.type);
    Rig rig;
    rig.gw.push(testgw::Reply::response(answer({zone("example.com", "ns.test.", rrs)})));

    auto got = rig.client.Records(rig.ctx, "example.com", c.type);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

// A missing zone must stay distinguishable from a zone without matching records, so the lookup's
// error is returned as it is and not turned into an empty list.
TEST(RecordsTest, NoSuchZonePassesThrough) {
  Rig rig;
  rig.gw.push(testgw::Reply::response(answer({})));

  auto got = rig.client.Records(rig.ctx, "gone.test", "A");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "EF02020: no such zone exists (object: zone gone.test)");
}

}  // namespace
}  // namespace korvath::api
