/*
 * Checks the name, type and value rules directly, and the client's record writes through a Rig
 * that answers from a queue and keeps every request. A test queues one zone answer for each read
 * it expects, calls a preview, a write or both, and compares the returned plans with the bodies
 * sent. The answers are used in the order they were pushed, so the zone answer has to come before
 * a rejection of the update. The number of requests is checked as well as the result, because it
 * shows at which step a call stopped.
 */
#include "api/record.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/errors.h"
#include "api/limiter.h"
#include "api/record_testing.h"
#include "api/wire.h"
#include "base/context.h"
#include "support/test_gateway.h"
#include "support/test_rig.h"

namespace korvath::api {
namespace {

using testgw::Rig;

// Has no final dot, and the plans and error texts repeat it that way. The absolute names in the
// cases end in this name plus a dot.
constexpr const char* kZone = "example.com";
constexpr const char* kSystemNS = "ns1.example.net.";

// The zone-info answer for kZone holding `rrs`.
testgw::Reply zoneAnswer(std::vector<Record> rrs, std::string systemNS = kSystemNS) {
  Response r;
  r.Stid = "stid-1";
  api::Result& res = r.Result.emplace_back();
  res.Status = {.Code = "S0000", .Type = "success", .Text = "ok"};
  api::Zone z;
  z.Name = kZone;
  // An empty name server here builds the zone that the writes and the previews refuse to plan for.
  z.SystemNS = std::move(systemNS);
  z.RRs = std::move(rrs);
  res.Data = Data{.Summary = 1, .Zone = {z}};
  return testgw::Reply::response(r);
}

// The status says success and only the zone is absent, so the client has to notice the empty data
// itself; the failure cases expect it to report EF02020.
testgw::Reply noZoneAnswer() {
  return testgw::Reply::xml(
      "<response><result><status><type>success</type></status><data/></result></response>");
}

// The error code stands in the message and not in the status, and the stid follows the result.
// Tests look for both in the error that comes out, as "E3001" and "s-7".
testgw::Reply rejection() {
  return testgw::Reply::xml(
      "<response><result><status><type>error</type></status><msg><code>E3001</code>"
      "<type>error</type><text>invalid record</text></msg></result><stid>s-7</stid></response>");
}

// The exact body of the update task for kZone.
std::string updateBody(Update update) {
  // Whole bodies are compared, so the zone, credentials and language here must equal what the
  // Rig's client sends. The empty token and the empty virtual name server leave no element in the
  // body, as the spelled-out request in UpdateBodyBytes shows.
  Task t;
  t.Code = "0202001";
  t.Zone = ZoneRef{.Name = kZone, .SystemNS = kSystemNS, .VirtualNS = ""};
  t.Default = std::move(update);
  Request r{.Auth = {.User = "u", .Password = "p", .Context = "c", .Token = ""},
            .Language = "en",
            .Task = {t}};
  auto encoded = encodeRequest(r);
  EXPECT_TRUE(encoded.ok());
  // The encoder returns the request element alone, so the declaration is put in front to match a
  // body as sent.
  return std::string(kXMLDeclaration) + *encoded;
}

using api::fixtures::rr;

TEST(NameRulesTest, NormalizeAndDisplay) {
  const std::pair<std::string, std::string> normalized[] = {
      {"@", ""},      {".", ""}, {"@.", "@"},        {"www.", "www"}, {"www..", "www."},
      {"www", "www"}, {"", ""},  {" Www ", " Www "}, {"a.b.", "a.b"}, {"@@", "@@"},
  };
  for (const auto& [in, want] : normalized) EXPECT_EQ(normalizeName(in), want) << "in: " << in;

  EXPECT_EQ(displayName(""), "@");
  EXPECT_EQ(displayName("@"), "@");
  EXPECT_EQ(displayName("www"), "www");
}

TEST(NameRulesTest, TypesCompareIgnoringCase) {
  EXPECT_TRUE(equalFold("a", "A"));
  EXPECT_TRUE(equalFold("txt", "TxT"));
  // Types fold letters beyond ASCII too, unlike zone names, where "ÉXAMPLE.com" and "éxample.com"
  // stay apart (see AbsoluteNamesOfTheZone).
  EXPECT_TRUE(equalFold("é", "É"));
  EXPECT_FALSE(equalFold("A", "AAAA"));
  EXPECT_FALSE(equalFold("MX", "NX"));
  // A registered type and its generic spelling are one type; unknown spellings stay apart.
  EXPECT_TRUE(equalFold("TYPE16", "txt"));
  EXPECT_TRUE(equalFold("a", "type1"));
  EXPECT_TRUE(equalFold("*", "ANY"));
  EXPECT_FALSE(equalFold("TYPE16", "A"));
  // A leading zero makes it no generic spelling, so it is just an unknown type with its own name.
  EXPECT_FALSE(equalFold("TYPE016", "TXT"));
  EXPECT_EQ(sendingType("type16"), "TXT");
  EXPECT_EQ(sendingType("mx"), "MX");
  // With no mnemonic to turn it into, the generic spelling itself is what the gateway is sent.
  EXPECT_EQ(sendingType("TYPE54"), "TYPE54");
  EXPECT_EQ(sendingType("foo"), "FOO");
}

// Each case runs PreviewSet and then SetRecords on the same zone: the update on the wire must be
// exactly `want`, and the preview must show the same additions and the same records removed.
TEST(SetRecordsTest, UpdateOnTheWire) {
  struct Case {
    std::string label;
    // Removals repeat these records exactly as read, with their own type spelling, ttl and
    // preference, even where the addition beside them is spelt differently.
    std::vector<Record> current;
    std::string name;
    std::string type;
    // Compared as data and not as text: "2001:db8::9" and "2001:DB8:0::9" make one addition, in
    // the first spelling. A set that differs in any value is replaced whole. With .1 and .2 there
    // and only .1 wanted, both records are removed and .1 is added again.
    std::vector<std::string> values;
    // 0 takes the first ttl other than 0 among the records replaced, so 0 and 600 give 600, and
    // 3600 and 7200 give 3600. If none has one, the addition goes without a ttl. A ttl given here
    // counts as a change by itself: the same value at 60 is replaced when 300 is asked for.
    int64_t ttl;
    // Both lists empty means that the set must succeed without sending an update.
    Update want;
  };
  // Shared by the two cases that spell the apex as "@" and as "."; both must remove this same
  // record and take over its 3600.
  const Record apexA = rr("", "A", "192.0.2.1", 3600);
  // clang-format off
  const Case cases[] = {
      {"ttl 0 takes the current ttl, removals keep their own",
       {rr("www", "A", "192.0.2.1", 3600), rr("www", "A", "192.0.2.2", 7200)},
       "www", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.9", 3600)},
        .RRRem = {rr("www", "A", "192.0.2.1", 3600), rr("www", "A", "192.0.2.2", 7200)}}},
      {"ttl 0 skips a current record without ttl",
       {rr("www", "A", "192.0.2.1"), rr("www", "A", "192.0.2.2", 600)},
       "www", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.9", 600)},
        .RRRem = {rr("www", "A", "192.0.2.1"), rr("www", "A", "192.0.2.2", 600)}}},
      {"ttl 0 and nothing there: additions only, without ttl",
       {rr("mail", "A", "192.0.2.5", 300)},
       "www", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.9")}, .RRRem = {}}},
      {"ttl 0 and no current ttl",
       {rr("www", "A", "192.0.2.1")},
       "www", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.9")}, .RRRem = {rr("www", "A", "192.0.2.1")}}},
      {"a given ttl wins",
       {rr("www", "A", "192.0.2.1", 3600)},
       "www", "A", {"192.0.2.9"}, 300,
       {.RRAdd = {rr("www", "A", "192.0.2.9", 300)}, .RRRem = {rr("www", "A", "192.0.2.1", 3600)}}},
      {"a value given twice is added once, also spelt another way",
       {},
       "www", "AAAA", {"2001:db8::9", "2001:DB8:0::9"}, 0,
       {.RRAdd = {rr("www", "AAAA", "2001:db8::9")}, .RRRem = {}}},
      {"the values already there, in another order and spelling: nothing is sent",
       {rr("www", "CNAME", "Host.example.com", 60), rr("www", "CNAME", "b.example.com.", 60)},
       "www", "cname", {"b.example.com.", "host.EXAMPLE.com."}, 0,
       {.RRAdd = {}, .RRRem = {}}},
      {"the same values with another ttl: replaced",
       {rr("www", "A", "192.0.2.1", 60)},
       "www", "A", {"192.0.2.1"}, 300,
       {.RRAdd = {rr("www", "A", "192.0.2.1", 300)}, .RRRem = {rr("www", "A", "192.0.2.1", 60)}}},
      {"a value of the set missing: replaced",
       {rr("www", "A", "192.0.2.1", 60), rr("www", "A", "192.0.2.2", 60)},
       "www", "A", {"192.0.2.1"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.1", 60)},
        .RRRem = {rr("www", "A", "192.0.2.1", 60), rr("www", "A", "192.0.2.2", 60)}}},
      {"the absolute name of the zone's record",
       {rr("www", "A", "192.0.2.1")},
       "www.example.com.", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.9")}, .RRRem = {rr("www", "A", "192.0.2.1")}}},
      {"two trailing dots keep one",
       {rr("www", "A", "192.0.2.1")},
       "www..", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www.", "A", "192.0.2.9")}, .RRRem = {}}},
      {"@ is the apex",
       {apexA},
       "@", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("", "A", "192.0.2.9", 3600)}, .RRRem = {apexA}}},
      {". is the apex",
       {apexA},
       ".", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("", "A", "192.0.2.9", 3600)}, .RRRem = {apexA}}},
      {"names compare as DNS does; what is sent keeps the zone's spelling",
       {rr("www", "A", "192.0.2.1", 60)},
       "WWW", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.9", 60)}, .RRRem = {rr("www", "A", "192.0.2.1", 60)}}},
      {"an escape and the byte it stands for are one name, of any type at it",
       {rr("sp\\032ace", "TXT", "t", 60), rr("Sp\\ Ace", "A", "192.0.2.1", 60)},
       "sp ace", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("sp\\032ace", "A", "192.0.2.9", 60)},
        .RRRem = {rr("Sp\\ Ace", "A", "192.0.2.1", 60)}}},
      {"a new name of another type takes the spelling the zone has",
       {rr("WwW", "AAAA", "2001:db8::1")},
       "www", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("WwW", "A", "192.0.2.9")}, .RRRem = {}}},
      {"a generic type matches the mnemonic and goes as it",
       {rr("www", "TXT", "old", 60)},
       "www", "TYPE16", {"new"}, 0,
       {.RRAdd = {rr("www", "TXT", "new", 60)}, .RRRem = {rr("www", "TXT", "old", 60)}}},
      {"an MX value in zone-file form gives its preference",
       {},
       "@", "MX", {"10 mx1.example.com.", "20\tmx2.example.com."}, 0,
       {.RRAdd = {rr("", "MX", "mx1.example.com.", 0, 10), rr("", "MX", "mx2.example.com.", 0, 20)},
        .RRRem = {}}},
      {"an SRV value in zone-file form: priority first",
       {rr("_sip._tcp", "SRV", "5 5060 old.example.com.", 60, 10)},
       "_sip._tcp", "SRV", {"20 5 5060 sip.example.com."}, 0,
       {.RRAdd = {rr("_sip._tcp", "SRV", "5 5060 sip.example.com.", 60, 20)},
        .RRRem = {rr("_sip._tcp", "SRV", "5 5060 old.example.com.", 60, 10)}}},
      {"the type matches ignoring case and goes in capitals",
       {rr("www", "A", "192.0.2.1", 60), rr("www", "txt", "v=1", 60)},
       "www", "a", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.9", 60)}, .RRRem = {rr("www", "A", "192.0.2.1", 60)}}},
      {"other types and names stay",
       {rr("www", "AAAA", "2001:db8::1"), rr("mail", "A", "192.0.2.3"), rr("www", "A", "192.0.2.1"),
        rr("www.www", "A", "192.0.2.4")},
       "www", "A", {"192.0.2.9"}, 0,
       {.RRAdd = {rr("www", "A", "192.0.2.9")}, .RRRem = {rr("www", "A", "192.0.2.1")}}},
      {"a current preference goes back whole and carries over to the additions",
       {rr("", "mx", "mx1.example.com.", 3600, 10)},
       "@", "Mx", {"mx2.example.com."}, 0,
       {.RRAdd = {rr("", "MX", "mx2.example.com.", 3600, 10)},
        .RRRem = {rr("", "mx", "mx1.example.com.", 3600, 10)}}},
      {"an empty value is a value",
       {},
       "www", "TXT", {""}, 0,
       {.RRAdd = {rr("www", "TXT", "")}, .RRRem = {}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    // One zone answer for each call: the set reads the zone again and does not reuse the preview's
    // plan.
    rig.gw.push(zoneAnswer(c.current));
    rig.gw.push(zoneAnswer(c.current));  // then the update gets the default success

    auto plan = rig.client.PreviewSet(rig.ctx, kZone, c.name, c.type, c.values, c.ttl);
    // ASSERT leaves the whole test and not just this case, which is needed because the plan is
    // dereferenced below.
    ASSERT_TRUE(plan.ok()) << plan.error().text();
    EXPECT_EQ(rig.requests().size(), 1u);  // the preview sends nothing but the read
    EXPECT_EQ(plan->Add, c.want.RRAdd);
    EXPECT_EQ(plan->Remove, c.want.RRRem);

    auto set = rig.client.SetRecords(rig.ctx, kZone, c.name, c.type, c.values, c.ttl);
    ASSERT_TRUE(set.ok()) << set.error().text();
    const auto sent = rig.requests();
    if (c.want.RRAdd.empty() && c.want.RRRem.empty()) {  // nothing to change: the read alone
      EXPECT_FALSE(set->changed());
      // One read by the preview and one by the set.
      EXPECT_EQ(sent.size(), 2u);
      continue;
    }
    // Two reads and then the update, which is why the body is taken from index 2.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].body, updateBody(c.want));
  }
}

// The same update spelled out: additions before removals, the zone's system name server
// repeated, removals with the type as the gateway returned it, preferences on both sides.
TEST(SetRecordsTest, UpdateBodyBytes) {
  Rig rig;
  // One answer is enough here, as there is no preview before the set.
  rig.gw.push(zoneAnswer({rr("", "mx", "mx1.example.com.", 3600, 10)}));

  // Ttl 0 and no preference given: the 3600 and the 10 of the addition both come from the record
  // it replaces.
  auto set = rig.client.SetRecords(rig.ctx, kZone, "@", "Mx", {"mx2.example.com."}, 0);
  ASSERT_TRUE(set.ok()) << set.error().text();
  const auto sent = rig.requests();
  ASSERT_EQ(sent.size(), 2u);
  // Written out by hand, since updateBody() goes through encodeRequest() and would follow a change
  // in the encoding unnoticed. The apex goes as an empty name element, not as "@".
  EXPECT_EQ(sent[1].body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<request><auth><user>u</user><password>p</password><context>c</context></auth>"
            "<language>en</language><task><code>0202001</code>"
            "<zone><name>example.com</name><system_ns>ns1.example.net.</system_ns></zone>"
            "<default><rr_add><name></name><type>MX</type><value>mx2.example.com.</value>"
            "<ttl>3600</ttl><pref>10</pref></rr_add><rr_rem><name></name><type>mx</type>"
            "<value>mx1.example.com.</value><ttl>3600</ttl><pref>10</pref></rr_rem></default>"
            "</task></request>");
}

TEST(DeleteRecordsTest, RemovalsOnTheWire) {
  struct Case {
    std::string label;
    std::vector<Record> current;
    std::string name;
    std::string type;
    // An empty list selects every record at the name and type, while a list holding one empty
    // string selects only records whose value is empty.
    std::vector<std::string> values;
    // Whole records in zone order, whatever the order of the values. A value without a preference
    // matches at any: "mx2.example.com." removes the record with 20. One that carries a preference
    // must match in both, so "40 mx3.example.com." leaves the mx3 record with 30 alone.
    std::vector<Record> want;
  };
  // The second address has its type in small letters, to show that it is matched and sent back as
  // the zone spells it. The mail record has the same value as the first www record, so a match by
  // value alone would remove too much.
  const std::vector<Record> www = {
      rr("www", "A", "192.0.2.1", 300),
      rr("www", "AAAA", "2001:db8::1"),
      rr("www", "a", "192.0.2.2"),
      rr("mail", "A", "192.0.2.1"),
  };
  // clang-format off
  const Case cases[] = {
      {"no values: every value at the name and type",
       www, "www.example.com.", "A", {},
       {rr("www", "A", "192.0.2.1", 300), rr("www", "a", "192.0.2.2")}},
      {"only the values given; one that is not there is not reported",
       www, "www", "A", {"192.0.2.2", "192.0.2.7"}, {rr("www", "a", "192.0.2.2")}},
      {"a value given twice counts once; every record with it goes",
       {rr("www", "TXT", "x", 60), rr("www", "TXT", "y"), rr("www", "TXT", "x", 120)},
       "www", "txt", {"x", "x"},
       {rr("www", "TXT", "x", 60), rr("www", "TXT", "x", 120)}},
      {"an empty value removes only records whose value is empty",
       {rr("www", "TXT", "v"), rr("www", "TXT", "")},
       "www", "TXT", {""}, {rr("www", "TXT", "")}},
      {"values compare as DNS compares them; a preference in the value must match too",
       {rr("", "MX", "mx1.example.com", 0, 10), rr("", "MX", "MX2.example.com.", 0, 20),
        rr("", "MX", "mx3.example.com.", 0, 30)},
       "@", "MX", {"10 MX1.example.com.", "mx2.example.com.", "40 mx3.example.com."},
       {rr("", "MX", "mx1.example.com", 0, 10), rr("", "MX", "MX2.example.com.", 0, 20)}},
      {"the name in another spelling",
       www, "WWW", "A", {"192.0.2.1"}, {rr("www", "A", "192.0.2.1", 300)}},
      {"the apex, each record removed with its preference",
       {rr("", "MX", "mx1.example.com.", 3600, 10), rr("", "MX", "mx2.example.com.", 0, 20)},
       "@", "mx", {},
       {rr("", "MX", "mx1.example.com.", 3600, 10), rr("", "MX", "mx2.example.com.", 0, 20)}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.gw.push(zoneAnswer(c.current));

    auto del = rig.client.DeleteRecords(rig.ctx, kZone, c.name, c.type, c.values);
    ASSERT_TRUE(del.ok()) << del.error().text();
    const auto sent = rig.requests();
    // The read and the update. A given value that is not in the zone does not stop the delete as
    // long as another one matches.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, updateBody({.RRAdd = {}, .RRRem = c.want}));
  }
}

// Every refusal: its exact text, and how many requests went out before it.
TEST(RecordChangesTest, Failures) {
  using Call = std::function<std::optional<std::string>(Rig&)>;
  // A call that succeeds gives nullopt, which equals no expected text, so an unexpected success
  // fails its case.
  auto error = [](const auto& result) -> std::optional<std::string> {
    if (result.ok()) return std::nullopt;
    return result.error().text();
  };
  auto set = [&](std::string name, std::vector<std::string> values) -> Call {
    // The call runs long after set() has returned, so it holds copies of the name and the values.
    return [=](Rig& r) { return error(r.client.SetRecords(r.ctx, kZone, name, "A", values, 0)); };
  };
  auto del = [&](std::string name, std::string type, std::vector<std::string> values) -> Call {
    return [=](Rig& r) { return error(r.client.DeleteRecords(r.ctx, kZone, name, type, values)); };
  };
  // PreviewSet() reads the zone even when no value is given. On a zone without a name server it
  // therefore fails after one request, where SetRecords() without values refuses before sending
  // any.
  auto preview = [&](std::vector<std::string> values) -> Call {
    return [=](Rig& r) { return error(r.client.PreviewSet(r.ctx, kZone, "www", "A", values, 0)); };
  };

  struct Case {
    std::string label;
    // Empty where the call must be refused from its arguments alone.
    std::vector<testgw::Reply> answers;
    Call call;
    std::string want;
    // 0 when the arguments are refused, 1 when the zone as read is the reason, 2 when the gateway
    // rejected the update itself.
    size_t requests;
  };
  // The apex has a TXT record but no A record, so the delete of A at "@" finds the name and fails
  // on the type.
  const std::vector<Record> current = {rr("www", "A", "192.0.2.1"), rr("", "TXT", "v")};
  // An update has to repeat the name server of the zone. The preview fails with the same words, so
  // a dry run does not promise a change that the write would refuse.
  const std::string noNS = "zone example.com came back without a system_ns, cannot update it";
  const std::string noZone = "EF02020: no such zone exists (object: zone example.com)";
  // clang-format off
  const Case cases[] = {
      {"set without values reads nothing", {}, set("www", {}), "no value given: nothing to set", 0},
      {"set on a zone without system_ns", {zoneAnswer(current, "")}, set("www", {"x"}), noNS, 1},
      {"delete on a zone without system_ns",
       {zoneAnswer(current, "")}, del("www", "A", {}), noNS, 1},
      {"preview on a zone without system_ns", {zoneAnswer(current, "")}, preview({"x"}), noNS, 1},
      {"preview without values on a zone without system_ns",
       {zoneAnswer(current, "")}, preview({}), noNS, 1},
      {"set on a missing zone", {noZoneAnswer()}, set("www", {"x"}), noZone, 1},
      {"delete on a missing zone", {noZoneAnswer()}, del("www", "A", {}), noZone, 1},
      {"preview on a missing zone", {noZoneAnswer()}, preview({"x"}), noZone, 1},
      {"set rejected",
       {zoneAnswer(current), rejection()}, set("www", {"x"}), "E3001: invalid record", 2},
      {"delete rejected",
       {zoneAnswer(current), rejection()}, del("www", "A", {}), "E3001: invalid record", 2},
      {"delete: none of the values there",
       {zoneAnswer(current)}, del("www", "a", {"192.0.2.7", "192.0.2.8"}),
       "none of the given values is a a record named \"www\" in zone example.com", 1},
      {"delete: an empty value when no value is empty",
       {zoneAnswer(current)}, del("www", "A", {""}),
       "none of the given values is a A record named \"www\" in zone example.com", 1},
      {"delete: nothing at the apex",
       {zoneAnswer(current)}, del("@", "A", {}), "no A record named \"@\" in zone example.com", 1},
      {"delete: another name", {zoneAnswer(current)}, del("wwww", "A", {}),
       "no A record named \"wwww\" in zone example.com", 1},
      {"set: an absolute name outside the zone reads nothing", {},
       set("_acme-challenge.other.org.", {"x"}),
       "name \"_acme-challenge.other.org.\" is outside zone example.com", 0},
      {"set: one label with a final dot is absolute too", {}, set("www.", {"x"}),
       "name \"www.\" is outside zone example.com", 0},
      {"delete: @. is no name of the zone", {}, del("@.", "A", {}),
       "name \"@.\" is outside zone example.com", 0},
      {"set: a preference that the gateway cannot carry", {},
       [](Rig& r) {
         // set() is fixed to type A, which carries no preference, so this case makes its own call.
         // For MX the "0" is read as a preference and refused before the zone is read.
         auto res = r.client.SetRecords(r.ctx, kZone, "@", "MX", {"0 ."}, 0);
         return res.ok() ? std::nullopt : std::optional<std::string>(res.error().text());
       },
       "invalid preference 0 in value \"0 .\": use a preference from 1 to 65535", 0},
      {"delete: the name is quoted",
       {zoneAnswer(current)}, del("a\"b\n", "A", {}),
       "no A record named \"a\\\"b\\n\" in zone example.com", 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    for (const testgw::Reply& a : c.answers) rig.gw.push(a);

    EXPECT_EQ(c.call(rig), c.want);
    // The text alone would not show whether a refusal came before or after the zone was read.
    EXPECT_EQ(rig.requests().size(), c.requests);
  }
}

// Callers get the code and the stid as fields of the error detail and need not take the text
// apart. The stid must be that of the rejected update, "s-7", and not "stid-1" from the zone read
// before it.
TEST(RecordChangesTest, RejectedUpdateKeepsTheGatewayError) {
  Rig rig;
  rig.gw.push(zoneAnswer({rr("www", "A", "192.0.2.1")}));
  rig.gw.push(rejection());

  auto del = rig.client.DeleteRecords(rig.ctx, kZone, "www", "A", {});
  ASSERT_FALSE(del.ok());
  const APIError* e = del.error().detail<APIError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Code, "E3001");
  EXPECT_EQ(e->Stid, "s-7");
}

TEST(PreviewSetTest, PlanKeepsTheCallersSpellingAndTheRecordsWhole) {
  Rig rig;
  // The TXT record shares the name and must appear in neither plan.
  const std::vector<Record> current = {rr("", "MX", "mx1.example.com.", 3600, 10),
                                       rr("", "TXT", "v")};
  rig.gw.push(zoneAnswer(current));
  rig.gw.push(zoneAnswer(current));

  auto plan = rig.client.PreviewSet(rig.ctx, kZone, "@", "mx", {"mx2.example.com."}, 0);
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  EXPECT_EQ(plan->Zone, kZone);
  EXPECT_EQ(plan->Name, "");
  // The plan's own type stays as the caller wrote it, while the additions carry the "MX" that is
  // sent.
  EXPECT_EQ(plan->Type, "mx");
  EXPECT_EQ(plan->Remove, std::vector<Record>{current[0]});  // preference and all
  EXPECT_EQ(plan->Add, std::vector<Record>{rr("", "MX", "mx2.example.com.", 3600, 10)});

  // Without values: the removals alone, where SetRecords would refuse before reading.
  auto empty = rig.client.PreviewSet(rig.ctx, kZone, "@", "mx", {}, 0);
  ASSERT_TRUE(empty.ok()) << empty.error().text();
  EXPECT_EQ(empty->Remove, std::vector<Record>{current[0]});
  EXPECT_TRUE(empty->Add.empty());
  // One read for each preview, and no update.
  EXPECT_EQ(rig.requests().size(), 2u);
}

// The number in the header counts additions only: one removal and no addition reads "set 0". The
// header has the plan's type and each line the type of its record, hence "mx" above "Mx" and "MX".
// A preference of 0 is left out, a ttl is printed whatever it is, even -1, and an empty value
// leaves two blanks before the bracket.
TEST(PlanSetTest, String) {
  struct Case {
    PlanSet plan;
    std::string want;
  };
  const Case cases[] = {
      {{.Zone = "example.com",
        .Name = "",
        .Type = "mx",
        .Remove = {rr("", "Mx", "mx1.example.com.", 3600, 10), rr("", "MX", "mx0.example.com.")},
        .Add = {rr("", "MX", "mx2.example.com.", 3600), rr("", "MX", "mx3.example.com.", 0)}},
       "zone example.com: set 2 mx record(s) at @\n"
       "  - Mx 10 mx1.example.com. (ttl 3600)\n"
       "  - MX mx0.example.com. (ttl 0)\n"
       "  + MX mx2.example.com. (ttl 3600)\n"
       "  + MX mx3.example.com. (ttl 0)\n"},
      {{.Zone = "example.com",
        .Name = "www",
        .Type = "A",
        .Remove = {rr("www", "A", "192.0.2.1")},
        .Add = {}},
       "zone example.com: set 0 A record(s) at www\n"
       "  - A 192.0.2.1 (ttl 0)\n"},
      {{.Zone = "z", .Name = "@", .Type = "TXT", .Remove = {}, .Add = {rr("@", "TXT", "", -1)}},
       "zone z: set 1 TXT record(s) at @\n"
       "  + TXT  (ttl -1)\n"},
      {{.Zone = "z",
        .Name = "_acme-challenge",
        .Type = "txt",
        .Remove = {},
        .Add = {rr("_acme-challenge", "TXT", "tokB", 60)},
        .Kind = Write::Add},
       "zone z: add 1 txt record(s) at _acme-challenge\n"
       "  + TXT tokB (ttl 60)\n"},
      {{.Zone = "z", .Name = "", .Type = "A", .Remove = {}, .Add = {}, .Kind = Write::Set},
       "zone z: nothing to change for A at @\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.plan.String(), c.want);
}

TEST(NameRulesTest, AbsoluteNamesOfTheZone) {
  struct Case {
    std::string name, zone, want;  // want: the relative name, or "error: " and the error
  };
  // The error quotes the name with its backslashes doubled, so the case with an escaped dot passes
  // the quoted form and not its input. That name is outside the zone because its second label is
  // "example.com" as a whole.
  auto outside = [](std::string_view name, std::string_view zone) {
    return "error: name \"" + std::string(name) + "\" is outside zone " + std::string(zone);
  };
  const Case cases[] = {
      {"www.example.com.", "example.com", "www"},
      {"a.b.EXAMPLE.com.", "Example.COM", "a.b"},
      {"example.com.", "example.com", ""},
      {"example.com.", "example.com.", ""},
      {"www.example.com.", "example.com.", "www"},
      {"www.ex\\097mple.com.", "example.com", "www"},
      {"a\\.b.example.com.", "example.com", "a\\.b"},  // an escaped dot stays in its label
      {"é.example.com.", "example.com", "é"},
      // Relative: the rule of normalizeName alone.
      {"www.example.com", "example.com", "www.example.com"},
      {"www.example.com..", "example.com", "www.example.com."},
      {"www\\.", "example.com", "www\\."},
      {"@", "example.com", ""},
      {".", "example.com", ""},
      {"", "example.com", ""},
      // Absolute and not the zone's.
      {"wwwexample.com.", "example.com", outside("wwwexample.com.", "example.com")},
      {"www.example.org.", "example.com", outside("www.example.org.", "example.com")},
      {"www.", "example.com", outside("www.", "example.com")},
      {"@.", "example.com", outside("@.", "example.com")},
      {"com.", "example.com", outside("com.", "example.com")},
      {"www.example\\.com.", "example.com", outside("www.example\\\\.com.", "example.com")},
      {"www.ÉXAMPLE.com.", "éxample.com", outside("www.ÉXAMPLE.com.", "éxample.com")},
      {".example.com.", "example.com", "error: name \".example.com.\" has an empty label"},
  };
  for (const Case& c : cases) {
    auto got = normalizeName(c.name, c.zone);
    // Success and failure are folded into one string, so a case needs a single expected text and a
    // wrong outcome of either kind is shown in full.
    EXPECT_EQ(got.ok() ? *got : "error: " + got.error().text(), c.want)
        << c.name << " in " << c.zone;
  }
}

// A write's values split into value and preference.
TEST(GivenValuesTest, PreferenceInTheValue) {
  struct Case {
    std::string type;
    // A preference is split off only when the field count fits the type: two fields for MX, four
    // for SRV. So "10 a b" stays whole as an MX value, and "5 5060 sip.example.com." has no
    // priority. Blanks around and between the fields are dropped: " 20\t mx2. " gives 20 and
    // "mx2.".
    std::vector<std::string> values;
    // May repeat the preference in a value but not contradict it: 10 beside "10 mx1.example.com."
    // is accepted, 20 is an error.
    int64_t pref;
    std::vector<GivenValue> want;  // empty: the error
    // The number is quoted as written, so one too large for 64 bits still appears digit for digit.
    std::string error;
  };
  const Case cases[] = {
      {"MX",
       {"10 mx1.example.com.", " 20\t mx2. "},
       0,
       {{"mx1.example.com.", 10}, {"mx2.", 20}},
       ""},
      {"mx", {"mx1.example.com."}, 0, {{"mx1.example.com.", 0}}, ""},
      {"MX", {"10 mx1.example.com."}, 10, {{"mx1.example.com.", 10}}, ""},
      {"SRV",
       {"10 5 5060 sip.example.com.", "5 5060 sip.example.com."},
       0,
       {{"5 5060 sip.example.com.", 10}, {"5 5060 sip.example.com.", 0}},
       ""},
      // Not the zone-file form of the type: the value as given.
      {"TXT", {"10 mx1.example.com."}, 0, {{"10 mx1.example.com.", 0}}, ""},
      {"MX", {"ten mx1."}, 0, {{"ten mx1.", 0}}, ""},
      {"MX", {"10 a b"}, 0, {{"10 a b", 0}}, ""},
      {"MX",
       {"10 mx1.example.com."},
       20,
       {},
       "value \"10 mx1.example.com.\" has preference 10, --pref 20: give one of them"},
      {"MX",
       {"0 ."},
       0,
       {},
       "invalid preference 0 in value \"0 .\": use a preference from 1 to 65535"},
      {"SRV",
       {"65536 1 1 x."},
       0,
       {},
       "invalid preference 65536 in value \"65536 1 1 x.\": use a preference from 1 to 65535"},
      {"MX",
       {"99999999999999999999 x."},
       0,
       {},
       "invalid preference 99999999999999999999 in value \"99999999999999999999 x.\": use a "
       "preference from 1 to 65535"},
  };
  for (const Case& c : cases) {
    // Takes the first value as the label, so a case must have at least one.
    SCOPED_TRACE(c.values.front());
    auto got = givenValues(c.type, c.values, c.pref);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

TEST(SameValueTest, AsDNSComparesThem) {
  // The type decides how values compare. "TYPE15" is MX, so its host name ignores letter case;
  // "TYPE16" is TXT, so "x" and "X" differ. The escape \049 is the digit 1, but an escaped dot
  // belongs to its label and does not equal a separating one. In SRV values just the host name is
  // folded, and a different port makes a different value.
  const struct {
    const char* type;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"MX", "mx.example.com.", "MX.Example.COM.", true},
      {"CNAME", "host.example.com", "host.example.com.", true},
      {"ns", "ns\\049.example.", "ns1.example.", true},
      {"PTR", "a.example.", "b.example.", false},
      {"CNAME", "a\\..example.", "a..example.", false},
      {"SRV", "5 5060 SIP.example.com", "5 5060 sip.example.com.", true},
      {"SRV", "5 5061 sip.example.com.", "5 5060 sip.example.com.", false},
      {"A", "192.0.2.1", "192.0.2.1", true},
      {"AAAA", "2001:DB8::1", "2001:db8:0:0::1", true},
      {"AAAA", "2001:db8::1", "2001:db8::2", false},
      {"TXT", "Hello", "hello", false},
      {"TXT", "same", "same", true},
      {"TYPE16", "x", "X", false},
      {"TYPE15", "a.example.", "A.example.", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameValue(c.type, c.a, c.b), c.same) << c.type << " " << c.a << " " << c.b;
  }
}

// An add keeps the values there and sends only what is missing; with nothing missing, the read
// alone.
TEST(AddRecordsTest, AddsWhatIsMissing) {
  struct Case {
    std::string label;
    std::vector<Record> current;
    std::vector<std::string> values;
    // Applies to the additions only. With 300 given, tokB gets 300 while tokA, already there with
    // 60, is not touched; with 0, tokB takes the 60 of the set.
    int64_t ttl;
    std::vector<Record> want;  // the additions sent; none: nothing sent
  };
  // Its name is in small letters while the calls ask for "_ACME-challenge". An addition beside it
  // must take this spelling; only the empty zone keeps the caller's.
  const Record tokA = rr("_acme-challenge", "TXT", "tokA", 60);
  const Case cases[] = {
      {"into an empty name, without ttl, as spelt",
       {},
       {"tokA"},
       0,
       {rr("_ACME-challenge", "TXT", "tokA")}},
      {"beside a value, with the set's ttl",
       {tokA},
       {"tokB"},
       0,
       {rr("_acme-challenge", "TXT", "tokB", 60)}},
      {"a value there, and one given twice",
       {tokA},
       {"tokA", "tokB", "tokB"},
       300,
       {rr("_acme-challenge", "TXT", "tokB", 300)}},
      {"only values there", {tokA}, {"tokA"}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.gw.push(zoneAnswer(c.current));
    rig.gw.push(zoneAnswer(c.current));
    auto preview = rig.client.PreviewAdd(rig.ctx, kZone, "_ACME-challenge", "txt", c.values, c.ttl);
    ASSERT_TRUE(preview.ok()) << preview.error().text();
    EXPECT_EQ(preview->Add, c.want);
    // An add never removes, not even a record whose ttl differs from the one given.
    EXPECT_TRUE(preview->Remove.empty());
    auto add = rig.client.AddRecords(rig.ctx, kZone, "_ACME-challenge", "txt", c.values, c.ttl);
    ASSERT_TRUE(add.ok()) << add.error().text();
    EXPECT_EQ(add->Add, c.want);
    const auto sent = rig.requests();
    if (c.want.empty()) {
      EXPECT_FALSE(add->changed());
      // The reads of the preview and of the add; having nothing to add is a success and not an
      // error.
      EXPECT_EQ(sent.size(), 2u);
    } else {
      ASSERT_EQ(sent.size(), 3u);
      EXPECT_EQ(sent[2].body, updateBody({.RRAdd = c.want, .RRRem = {}}));
    }
  }
}

// The detail lets a caller treat "nothing there" as success without comparing texts, which differ
// between the delete and its preview. Both must attach it.
TEST(DeleteRecordsTest, NothingMatchedIsTold) {
  Rig rig;
  rig.gw.push(zoneAnswer({rr("www", "A", "192.0.2.1")}));
  rig.gw.push(zoneAnswer({rr("www", "A", "192.0.2.1")}));
  auto del = rig.client.DeleteRecords(rig.ctx, kZone, "www", "A", {"192.0.2.2"});
  ASSERT_FALSE(del.ok());
  EXPECT_NE(del.error().detail<NothingMatched>(), nullptr);
  auto preview = rig.client.PreviewDelete(rig.ctx, kZone, "www", "A", {"192.0.2.2"});
  ASSERT_FALSE(preview.ok());
  EXPECT_NE(preview.error().detail<NothingMatched>(), nullptr);
  // One read for each call; neither goes on to send an update.
  EXPECT_EQ(rig.requests().size(), 2u);
}

TEST(RecordPreferenceTest, TypesWithOneAndTheirPresentation) {
  for (const char* type : {"MX", "mx", "Srv", "SRV"}) EXPECT_TRUE(hasPreference(type)) << type;
  // "MXX" guards against a match on the first letters only.
  for (const char* type : {"A", "TXT", "MXX", "", "NS"}) EXPECT_FALSE(hasPreference(type)) << type;
  EXPECT_EQ(presentValue(rr("", "MX", "mx.example.com.", 0, 10)), "10 mx.example.com.");
  // A preference of 0 means none, so neither a number nor a blank comes before the value.
  EXPECT_EQ(presentValue(rr("", "MX", "mx.example.com.")), "mx.example.com.");
}

// The preference of the additions follows the TTL's rule: the one given, else the first one set
// among the records replaced, else none.
TEST(SetRecordsTest, PreferenceOfTheAdditions) {
  struct Case {
    std::string label;
    std::vector<Record> current;
    // 0 leaves the choice to the records replaced, where a 0 is passed over as well: from 0 and
    // then 20 the additions get 20.
    int64_t pref;
    int64_t want;
  };
  const Case cases[] = {
      {"the first one set", {rr("", "MX", "a.", 0, 0), rr("", "MX", "b.", 0, 20)}, 0, 20},
      {"the one given wins", {rr("", "MX", "a.", 0, 10)}, 5, 5},
      {"none anywhere", {rr("", "MX", "a.")}, 0, 0},
      {"nothing there yet", {}, 30, 30},
      {"other names and types do not count",
       {rr("www", "MX", "a.", 0, 10), rr("", "SRV", "1 2 b.", 0, 40)},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.gw.push(zoneAnswer(c.current));
    rig.gw.push(zoneAnswer(c.current));
    // Two values, to show that the preference goes to each addition and not just to the first.
    auto preview = rig.client.PreviewSet(rig.ctx, kZone, "@", "mx", {"x.", "y."}, 0, c.pref);
    ASSERT_TRUE(preview.ok()) << preview.error().text();
    auto set = rig.client.SetRecords(rig.ctx, kZone, "@", "mx", {"x.", "y."}, 0, c.pref);
    ASSERT_TRUE(set.ok()) << set.error().text();
    for (const PlanSet* plan : {&*preview, &*set}) {
      ASSERT_EQ(plan->Add.size(), 2u);
      EXPECT_EQ(plan->Add[0].Pref, c.want);
      EXPECT_EQ(plan->Add[1].Pref, c.want);
    }
    // The set returns what it sent.
    const Update sent = decodeRequest(rig.requests().back().body)->Task.at(0).Default.value();
    // Compares with the last request decoded, which is the update because the set's read came
    // before it.
    EXPECT_EQ(sent.RRAdd, set->Add);
    EXPECT_EQ(sent.RRRem, set->Remove);
  }
}

// PreviewDelete plans exactly what DeleteRecords removes, and stops where it stops, in the dry
// run's words.
TEST(PreviewDeleteTest, PlansWhatTheDeleteRemoves) {
  // The cases refer to these records by index, so their order matters. The third is literally
  // named "@" and must survive a delete at "@", which means the apex and its empty name.
  const std::vector<Record> current = {
      rr("", "MX", "mx1.example.com.", 3600, 10), rr("", "MX", "mx2.example.com.", 0, 20),
      rr("@", "TXT", "literal"), rr("", "TXT", "apex"), rr("www", "A", "192.0.2.1")};
  struct Case {
    std::string name, type;
    std::vector<std::string> values;
    std::vector<Record> want;
  };
  const Case cases[] = {
      {"@", "mx", {}, {current[0], current[1]}},
      {"example.com.", "MX", {"mx2.example.com.", "mx2.example.com."}, {current[1]}},
      {"@", "TXT", {}, {current[3]}},
      {"www.EXAMPLE.com.", "a", {}, {current[4]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.type);
    Rig rig;
    rig.gw.push(zoneAnswer(current));
    rig.gw.push(zoneAnswer(current));
    auto plan = rig.client.PreviewDelete(rig.ctx, kZone, c.name, c.type, c.values);
    ASSERT_TRUE(plan.ok()) << plan.error().text();
    // A value given twice still plans its record once.
    EXPECT_EQ(plan->Remove, c.want);
    EXPECT_TRUE(plan->Add.empty());
    // Checked before the delete runs, so the one request is the preview's read.
    EXPECT_EQ(rig.requests().size(), 1u);

    auto del = rig.client.DeleteRecords(rig.ctx, kZone, c.name, c.type, c.values);
    ASSERT_TRUE(del.ok()) << del.error().text();
    EXPECT_EQ(del->Remove, c.want);
    // The body is built from the same records the preview was checked against, which ties the dry
    // run to what is really sent.
    EXPECT_EQ(rig.requests().back().body, updateBody({.RRAdd = {}, .RRRem = c.want}));
  }

  struct Failure {
    testgw::Reply answer;
    std::string name;
    std::vector<std::string> values;
    // Where nothing matches, the preview says "nothing to delete" and shows the apex as a bare @,
    // unlike the delete's own error. The errors about the zone itself are worded the same in both.
    std::string want;
  };
  const Failure failures[] = {
      {zoneAnswer(current), "www", {}, "nothing to delete: no MX record at www"},
      {zoneAnswer(current),
       "@",
       {"mx3.example.com."},
       "nothing to delete: none of the given values is a MX record at @"},
      {zoneAnswer(current, ""),
       "@",
       {},
       "zone example.com came back without a system_ns, cannot update it"},
      {noZoneAnswer(), "@", {}, "EF02020: no such zone exists (object: zone example.com)"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.want);
    Rig rig;
    rig.gw.push(f.answer);
    // The type is always MX, so www, which has just an A record, counts as having nothing to
    // delete.
    auto plan = rig.client.PreviewDelete(rig.ctx, kZone, f.name, "MX", f.values);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error().text(), f.want);
    // Each of these failures is found in the zone as read, so the read has always gone out.
    EXPECT_EQ(rig.requests().size(), 1u);
  }
}

// Calls the client's internal step directly. Here an empty update is an error, while a set or an
// add with nothing to change succeeds; those have to stop before they reach this step.
TEST(ApplyUpdateTest, EmptyUpdateSendsNothing) {
  Rig rig;
  auto r = internal::ClientPeer::applyUpdate(rig.client, rig.ctx, kZone, kSystemNS, Update{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "nothing to change in zone example.com");
  EXPECT_TRUE(rig.requests().empty());
}

}  // namespace
}  // namespace korvath::api
