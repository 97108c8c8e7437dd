/*
 * Checks how two lists of records turn into a plan and how that plan reads as text and as an
 * update. The tests build a zone list and a file list by hand, pass them to planApply, and compare
 * the result with literals written out in full. They start with a table of small cases at one or
 * two names, then cover kept and ignored sets, records that read back in another form, and a few
 * thousand sets at once. The last test follows a plan on into String() and update(). The tests
 * share no state, so each can run alone or in any order.
 */
#include "api/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/record_testing.h"

namespace korvath::api {
namespace {

using api::fixtures::rr;

using Records = std::vector<Record>;

// Each row is one call of planApply with neither read-back forms nor ignore rules. Kept is not
// checked here, so the row with a kept set proves only that "old" stays out of Changes;
// KeptAndIgnoredSets checks the list itself.
TEST(PlanApply, PerNameAndType) {
  const struct {
    const char* what;
    Records current;
    Records wanted;
    // With prune, a zone set that fails to find its partner in the file shows up as a removal
    // instead of going to Kept. That is why rows that expect no change at all set it.
    bool prune;
    // Compared as a vector, so a row with several changes must list them in the plan's order, by
    // name and then type. Removals are written as the zone holds them, additions under the zone's
    // spelling of the name.
    std::vector<RecordSetChange> changes;
  } cases[] = {
      {"same sets in another order and type case",
       {rr("", "A", "192.0.2.1", 60), rr("", "a", "192.0.2.2", 60)},
       {rr("", "A", "192.0.2.2", 60), rr("", "A", "192.0.2.1", 60)},
       true,
       {}},
      {"a value differs: the set is replaced whole",
       {rr("www", "a", "192.0.2.1", 60), rr("www", "A", "192.0.2.2", 60)},
       {rr("www", "A", "192.0.2.1", 60), rr("www", "A", "192.0.2.3", 60)},
       false,
       {{"www",
         "A",
         {rr("www", "a", "192.0.2.1", 60), rr("www", "A", "192.0.2.2", 60)},
         {rr("www", "A", "192.0.2.1", 60), rr("www", "A", "192.0.2.3", 60)}}}},
      {"a TTL differs",
       {rr("", "TXT", "x", 60)},
       {rr("", "TXT", "x", 61)},
       false,
       {{"", "TXT", {rr("", "TXT", "x", 60)}, {rr("", "TXT", "x", 61)}}}},
      {"a preference differs, and removals carry theirs",
       {rr("", "MX", "mx.example.com.", 60, 10)},
       {rr("", "MX", "mx.example.com.", 60, 20)},
       false,
       {{"",
         "MX",
         {rr("", "MX", "mx.example.com.", 60, 10)},
         {rr("", "MX", "mx.example.com.", 60, 20)}}}},
      {"only in the file: added; only in the zone: kept",
       {rr("old", "A", "192.0.2.1", 60)},
       {rr("new", "A", "192.0.2.2", 60)},
       false,
       {{"new", "A", {}, {rr("new", "A", "192.0.2.2", 60)}}}},
      {"only in the zone, with prune: removed",
       {rr("old", "A", "192.0.2.1", 60), rr("kept", "A", "192.0.2.1", 60)},
       {rr("kept", "A", "192.0.2.1", 60)},
       true,
       {{"old", "A", {rr("old", "A", "192.0.2.1", 60)}, {}}}},
      {"names compare as DNS does: letter case and escapes",
       {rr("www", "A", "192.0.2.1", 60), rr("sp\\032ace", "TXT", "t", 60)},
       {rr("WWW", "A", "192.0.2.1", 60), rr("SP\\ ace", "TXT", "t", 60)},
       true,
       {}},
      {"a set under another spelling is replaced in the zone's",
       {rr("www", "A", "192.0.2.1", 60)},
       {rr("WWW", "A", "192.0.2.2", 60)},
       false,
       {{"www", "A", {rr("www", "A", "192.0.2.1", 60)}, {rr("www", "A", "192.0.2.2", 60)}}}},
      {"SOA and apex NS never change, on either side, even with prune",
       {rr("", "SOA", "a. b. 1 2 3 4 5", 60), rr("", "NS", "ns1.example.net.", 60),
        rr("sub", "NS", "ns.other.net.", 60)},
       {rr("", "SOA", "c. d. 1 2 3 4 5", 60), rr("", "NS", "ns9.example.net.", 60)},
       true,
       {{"sub", "NS", {rr("sub", "NS", "ns.other.net.", 60)}, {}}}},
      {"a record given twice in the file is one record",
       {rr("", "TXT", "x", 60)},
       {rr("", "TXT", "x", 60), rr("", "TXT", "x", 60)},
       false,
       {}},
      {"a record held twice by the zone is replaced by one",
       {rr("", "TXT", "x", 60), rr("", "TXT", "x", 60)},
       {rr("", "TXT", "x", 60)},
       false,
       {{"", "TXT", {rr("", "TXT", "x", 60), rr("", "TXT", "x", 60)}, {rr("", "TXT", "x", 60)}}}},
  };
  for (const auto& c : cases) {
    PlanApply plan = planApply("example.com", c.current, c.wanted, c.prune);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the text of the
    // row tells which one failed.
    EXPECT_EQ(plan.Changes, c.changes) << c.what;
    EXPECT_EQ(plan.empty(), c.changes.empty()) << c.what;
  }
}

// Without prune, the sets only the zone holds are listed as kept; sets that a rule ignores are
// neither changed nor kept, on either side, and count for nothing.
TEST(PlanApply, KeptAndIgnoredSets) {
  const Records current = {rr("old", "A", "192.0.2.1", 60), rr("_acme-challenge", "TXT", "t", 60),
                           rr("www", "A", "192.0.2.2", 60)};
  const Records wanted = {rr("www", "A", "192.0.2.3", 60), rr("_acme-challenge", "TXT", "u", 60)};
  const std::vector<IgnoreRule> ignore = {parseIgnoreRule("_acme-*", "example.com").value()};
  // The empty AsRead means that every record reads back as it is held, so formOf hands back the
  // held record itself.
  PlanApply plan = planApply("example.com", current, wanted, false, {}, ignore);
  EXPECT_EQ(plan.Kept, (std::vector<KeptSet>{{"old", "A", {rr("old", "A", "192.0.2.1", 60)}}}));
  // Must stop the test on failure, since the next check indexes the first change.
  ASSERT_EQ(plan.Changes.size(), 1u);
  EXPECT_EQ(plan.Changes[0].Name, "www");
  // "old" and "www" count, although the file lacks "old"; the ignored set does not.
  EXPECT_EQ(plan.Compared, 2u);
  EXPECT_EQ(plan.Wanted, 1u);
  // Kept sets come after the changes and stay out of the count line: two sets are listed here, but
  // only one is to change.
  EXPECT_EQ(plan.String(),
            "zone example.com: set 1 A record(s) at www\n"
            "  - A 192.0.2.2 (ttl 60)\n"
            "  + A 192.0.2.3 (ttl 60)\n"
            "zone example.com: keep 1 A record(s) at old, which the file lacks\n"
            "1 record set(s) to change: 1 record(s) to remove, 1 to add\n");
  plan = planApply("example.com", current, wanted, true, {}, ignore);
  EXPECT_TRUE(plan.Kept.empty());
  EXPECT_EQ(plan.Changes.size(), 2u);  // old goes, www changes, _acme-challenge stays
}

TEST(PlanApply, ComparesInTheReadBackFormAndLeavesRecordsWithoutOneAlone) {
  const Records current = {rr("alias", "CNAME", "www.example.com", 60),
                           rr("v6", "AAAA", "2001:DB8::1", 60),
                           rr("go", "URL", "https://example.com/", 60)};
  // The numbers are positions in `current` and must ascend, because formOf finds them by binary
  // search. Reordering `current` means renumbering these.
  const AsRead asRead{{{0, rr("alias", "CNAME", "www.example.com.", 60)},
                       {1, rr("v6", "AAAA", "2001:db8::1", 60)},
                       {2, std::nullopt}}};
  // "alias" equals its read-back form, final dot included, so it must give no change even though
  // the held value lacks the dot. "v6" differs in either form.
  const Records wanted = {rr("alias", "CNAME", "www.example.com.", 60),
                          rr("v6", "AAAA", "2001:db8::2", 60)};
  // Even with prune, the record without a file form stays; removals are the stored records.
  PlanApply plan = planApply("example.com", current, wanted, true, asRead);
  // The removal has the held "2001:DB8::1", not the lower-case form used for comparing.
  EXPECT_EQ(plan.Changes, (std::vector<RecordSetChange>{{"v6",
                                                         "AAAA",
                                                         {rr("v6", "AAAA", "2001:DB8::1", 60)},
                                                         {rr("v6", "AAAA", "2001:db8::2", 60)}}}));
}

TEST(PlanApply, ManySetsEachFoundOnce) {
  // Sets only in the zone, only in the file, and in both (one differing in every ten): the table
  // of sets fills as far as it can, and every set must be found where it is.
  Records current, wanted;
  // The remainder of i by 3 decides where a set lives: 0 only in the zone, 1 in both, 2 only in
  // the file.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "h" + std::to_string(i);
    // The type depends on i alone, so a name in both lists has the same type in each and the two
    // records meet in one set.
    if (i % 3 != 2) current.push_back(rr(name, i % 2 ? "A" : "TXT", "v" + std::to_string(i), 60));
    if (i % 3 != 0) {
      // The comparison adds 1 to the number when i ends in 1: for i = 31 the zone holds "v31" and
      // the file "v32", while for i = 4 both hold "v4".
      wanted.push_back(rr(name, i % 2 ? "A" : "TXT", "v" + std::to_string(i + (i % 10 == 1)), 60));
    }
  }
  const PlanApply plan = planApply("example.com", current, wanted, true);
  size_t removedOnly = 0, addedOnly = 0, replaced = 0;
  // Each bool adds 0 or 1, so a change with records on one side counts as removed or added, and
  // one with both as replaced. The 900 shared sets with equal values should not appear.
  for (const RecordSetChange& c : plan.Changes) {
    removedOnly += c.Add.empty();
    addedOnly += c.Remove.empty();
    replaced += !c.Add.empty() && !c.Remove.empty();
  }
  EXPECT_EQ(removedOnly, 1000u);  // i % 3 == 0
  EXPECT_EQ(addedOnly, 1000u);    // i % 3 == 2
  EXPECT_EQ(replaced, 100u);      // i % 3 == 1 and i % 10 == 1: i % 30 == 1
}

TEST(PlanApply, TextAndUpdate) {
  // Three outcomes in one plan: the MX set is replaced, "gone" is removed because prune is on, and
  // "www" matches and must leave no trace in the text or the update.
  PlanApply plan = planApply(
      "example.com",
      {rr("", "MX", "mx1.example.com.", 3600, 10), rr("gone", "TXT", "bye", 0),
       rr("www", "A", "192.0.2.1", 3600)},
      {rr("", "MX", "mx2.example.com.", 3600, 20), rr("www", "A", "192.0.2.1", 3600)}, true);
  EXPECT_EQ(plan.String(),
            "zone example.com: set 1 MX record(s) at @\n"
            "  - MX 10 mx1.example.com. (ttl 3600)\n"
            "  + MX 20 mx2.example.com. (ttl 3600)\n"
            "zone example.com: remove 1 TXT record(s) at gone\n"
            "  - TXT bye (ttl 0)\n"
            "2 record set(s) to change: 2 record(s) to remove, 1 to add\n");
  // Both changes are gathered into one update, removals in plan order with the apex first. The
  // preference 10 and the TTL 0 must come through as the zone has them.
  EXPECT_EQ(
      plan.update(),
      (Update{.RRAdd = {rr("", "MX", "mx2.example.com.", 3600, 20)},
              .RRRem = {rr("", "MX", "mx1.example.com.", 3600, 10), rr("gone", "TXT", "bye", 0)}}));
  // Without changes or kept sets, a single line stands in place of the count line.
  EXPECT_EQ(planApply("example.com", {}, {}, true).String(),
            "zone example.com: nothing to change\n");
  // What the zone and the file hold cannot move the cursor or start a line.
  EXPECT_EQ(planApply("example.com", {}, {rr("a\nb", "TXT", "x\x1b[2Jy", 60)}, false).String(),
            "zone example.com: set 1 TXT record(s) at a\\nb\n"
            "  + TXT x\\x1b[2Jy (ttl 60)\n"
            "1 record set(s) to change: 0 record(s) to remove, 1 to add\n");
}

}  // namespace
}  // namespace korvath::api
