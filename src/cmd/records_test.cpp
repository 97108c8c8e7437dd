/*
 * Runs the records commands as whole command lines against a rig, then checks the returned result,
 * the text written and the records the zone holds afterwards. A rig keeps its zone and its list of
 * requests between runs, so later runs in a test build on what earlier ones changed, and a new rig
 * begins again from the seed records. Expected zones are made by editing a copy of the seed list,
 * and the vectors compare in order. Request counts show whether a command went on to write or
 * stopped after its read.
 */
#include "cmd/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/wire.h"
#include "cmd/action_rig.h"
#include "support/process.h"

namespace korvath::cmd {
namespace {

using api::Record;

// The zone as a new rig holds it. The fields are name, type, value, ttl and preference, and the
// empty name is the zone itself, printed as @. Order matters: tests erase by position, with the MX
// record at index 2 and www at index 3, so a record inserted before them breaks those
// expectations.
const std::vector<Record> kSeed = {
    {"", "A", "192.0.2.1", 3600, 0},           {"", "TXT", "v=spf1 mx -all", 3600, 0},
    {"", "MX", "mail.example.com.", 3600, 10}, {"www", "A", "192.0.2.10", 3600, 0},
    {"mail", "A", "192.0.2.25", 3600, 0},
};

// Previews in text form end with this line, so the tests append it to the expected plan.
constexpr const char* kDryRunLine = "dry run: nothing was sent to the gateway\n";

// Reads one record in both output formats. The table puts the preference in front of the value,
// while JSON keeps it apart in pref, so a script need not split the text.
TEST(RecordsAction, List) {
  ActionRig rig;
  auto mx = rig.run({"records", "list", "example.com", "--type", "MX"});
  ASSERT_TRUE(mx.result.ok()) << mx.result.error().text();
  // Columns are as wide as their longest cell plus two spaces: the value here has 20 characters,
  // so TTL starts 22 after the start of VALUE.
  EXPECT_EQ(mx.out,
            "NAME  TYPE  VALUE                 TTL\n"
            "@     MX    10 mail.example.com.  3600\n");

  auto json = rig.run({"records", "list", "example.com", "--output", "json", "--type", "MX"});
  ASSERT_TRUE(json.result.ok()) << json.result.error().text();
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n"
            "    \"name\": \"@\",\n"
            "    \"type\": \"MX\",\n"
            "    \"value\": \"mail.example.com.\",\n"
            "    \"ttl\": 3600,\n"
            "    \"pref\": 10\n"
            "  }\n"
            "]\n");
}

// The same arguments run twice, first with --dry-run added, so a difference in the outcome comes
// from that flag alone.
TEST(RecordsAction, SetPreviewsThenReplaces) {
  ActionRig rig;
  const std::vector<std::string> set = {"records", "set", "example.com", "--name",    "www",
                                        "--type",  "A",   "--value",     "192.0.2.20"};
  std::vector<std::string> dry = set;
  dry.push_back("--dry-run");
  auto preview = rig.run(dry);
  ASSERT_TRUE(preview.result.ok()) << preview.result.error().text();
  // The new record shows ttl 3600 although no --ttl is given, the same as the record it replaces.
  // A set at a name that had no record, as _sip._tcp further down, ends with ttl 0.
  EXPECT_EQ(preview.out, std::string("zone example.com: set 1 A record(s) at www\n"
                                     "  - A 192.0.2.10 (ttl 3600)\n"
                                     "  + A 192.0.2.20 (ttl 3600)\n") +
                             kDryRunLine);
  // Has to be checked before the real run, which changes the same rig.
  EXPECT_EQ(rig.records(), kSeed);

  auto done = rig.run(set);
  ASSERT_TRUE(done.result.ok()) << done.result.error().text();
  EXPECT_EQ(done.out, "set A 192.0.2.20 at www in zone example.com\n");
  // The replaced record is not edited in place: the www entry at index 3 goes, and the new one is
  // expected at the end of the list.
  std::vector<Record> want = kSeed;
  want.erase(want.begin() + 3);
  want.push_back({"www", "A", "192.0.2.20", 3600, 0});
  EXPECT_EQ(rig.records(), want);
}

// With no --name the delete acts on the zone's own name, and with no --value it takes the type's
// records whatever they hold. The preview spells out the record it found, preference first, while
// the real run reports "(all)" because no value was given.
TEST(RecordsAction, DeletePreviewsThenRemoves) {
  ActionRig rig;
  const std::vector<std::string> del = {"records", "delete", "example.com", "--type", "MX"};
  std::vector<std::string> dry = del;
  dry.push_back("--dry-run");
  auto preview = rig.run(dry);
  ASSERT_TRUE(preview.result.ok()) << preview.result.error().text();
  EXPECT_EQ(
      preview.out,
      std::string("would remove MX 10 mail.example.com. at @ in zone example.com\n") + kDryRunLine);
  EXPECT_EQ(rig.records(), kSeed);

  auto done = rig.run(del);
  ASSERT_TRUE(done.result.ok()) << done.result.error().text();
  EXPECT_EQ(done.out, "removed MX (all) from @ in zone example.com\n");
  // Index 2, the MX record, is the one to go; the A and TXT records at the same empty name have to
  // stay.
  std::vector<Record> want = kSeed;
  want.erase(want.begin() + 2);
  EXPECT_EQ(rig.records(), want);
}

// A command line the action refuses fails before the client is made: no settings are read, no
// warning is written, nothing is sent.
TEST(RecordsAction, FlagsAreCheckedBeforeTheClientIsMade) {
  // Each case is a full command line and the exact text of its error. A blank type reads
  // differently by command: delete needs a type and reports a missing flag, while list can go
  // without one and reports an unknown type. TYPE65536 is one above 65535, the largest number a
  // 16-bit type field holds. In the first control character case a good value stands before the
  // bad one, so the check has to go past the first. The length 3 given with "a\0b" keeps the bytes
  // from the null on, which a plain literal would lose.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"records", "list", "example.com", "--output", "xml"},
       "unknown output format \"xml\": use table or json"},
      {{"records", "set", "example.com", "--value", "x"},
       "--type is required, for example TXT, A or AAAA"},
      {{"records", "set", "example.com", "--type", "A"}, "--value is required"},
      {{"records", "set", "example.com", "--type", "A", "--value", "x", "--pref", "5"},
       "--pref is only for MX and SRV records, not A"},
      {{"records", "set", "example.com", "--type", "MX", "--value", "x", "--pref", "0"},
       "invalid --pref 0: use a preference from 1 to 65535"},
      {{"records", "delete", "example.com", "--type", " "},
       "--type is required, for example TXT, A or AAAA"},
      // Types: the registered ones and TYPEnnn; a misspelt one is named, with the closest.
      {{"records", "list", "example.com", "--type", "TXTX"},
       "unknown record type \"TXTX\": did you mean TXT?"},
      {{"records", "list", "example.com", "--type", " "},
       "unknown record type \" \": use a type such as A, AAAA, CNAME, MX or TXT, or TYPEnnn"},
      {{"records", "export", "example.com", "--type", "cnme"},
       "unknown record type \"cnme\": did you mean CNAME?"},
      {{"records", "set", "example.com", "--type", "MXX", "--value", "x"},
       "unknown record type \"MXX\": did you mean MX?"},
      {{"records", "add", "example.com", "--type", "TYPE65536", "--value", "x"},
       "unknown record type \"TYPE65536\": use a type such as A, AAAA, CNAME, MX or TXT, or "
       "TYPEnnn"},
      {{"records", "delete", "example.com", "--type", "record"},
       "unknown record type \"record\": use a type such as A, AAAA, CNAME, MX or TXT, or "
       "TYPEnnn"},
      // A name outside the zone.
      {{"records", "set", "example.com", "--name", "_acme-challenge.other.org.", "--type", "TXT",
        "--value", "x"},
       "name \"_acme-challenge.other.org.\" is outside zone example.com"},
      {{"records", "add", "example.com", "--name", "www.other.org.", "--type", "A", "--value",
        "192.0.2.1"},
       "name \"www.other.org.\" is outside zone example.com"},
      {{"records", "delete", "example.com", "--name", "www.", "--type", "A", "--dry-run"},
       "name \"www.\" is outside zone example.com"},
      // Texts the gateway's XML cannot carry.
      {{"records", "set", "example.com", "--type", "TXT", "--value", "ok", "--value", "a\x1b[8m"},
       "--value \"a\\x1b[8m\" holds U+001B, which XML 1.0 cannot carry"},
      {{"records", "add", "example.com", "--type", "TXT", "--value", "\xff"},
       "--value \"\\xff\" holds the byte 0xFF, which is not UTF-8"},
      {{"records", "delete", "example.com", "--type", "TXT", "--value", std::string("a\0b", 3)},
       "--value \"a\\x00b\" holds U+0000, which XML 1.0 cannot carry"},
      {{"records", "set", "example.com", "--name", "a\x1b", "--type", "TXT", "--value", "x"},
       "--name \"a\\x1b\" holds U+001B, which XML 1.0 cannot carry"},
      // A preference in the value.
      {{"records", "add", "example.com", "--type", "MX", "--value", "10 mx1.example.com.", "--pref",
        "20"},
       "value \"10 mx1.example.com.\" has preference 10, --pref 20: give one of them"},
      {{"records", "set", "example.com", "--type", "MX", "--value", "0 ."},
       "invalid preference 0 in value \"0 .\": use a preference from 1 to 65535"},
  };
  // A new rig for each case starts with empty lists of clients and requests, so a case that
  // wrongly gets through cannot disturb the checks of the next one.
  for (const auto& c : cases) {
    ActionRig rig;
    auto r = rig.run(c.args);
    // The next line reads error(), which needs a failed result, so this has to be an ASSERT. It
    // ends the whole test, and the printed arguments tell which case it was.
    ASSERT_FALSE(r.result.ok()) << testing::PrintToString(c.args);
    EXPECT_EQ(r.result.error().text(), c.error);
    // The refusal comes back as the result and is not printed by the command as well, so a caller
    // that prints errors shows it once.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(rig.clientsMade.empty());
    EXPECT_TRUE(rig.gw.requests().empty());
  }
}

// Each write said twice: the second finds the zone as wanted, sends nothing but the read, and
// says so in one line ("changed": false in JSON); a delete of what is gone does the same with
// --ignore-not-found and fails without it.
TEST(RecordsAction, WritesThatFindNothingToChange) {
  // One rig serves all the steps, so their order counts: the first adds tokA with ttl 60, and
  // later steps on that name expect to find it.
  ActionRig rig;
  // An empty error means that the step has to succeed. A failing step still has its output
  // compared, and there it has to be empty.
  struct Step {
    std::vector<std::string> args;
    std::string out;
    size_t requests;  // sent by this step
    std::string error;
  };
  const std::string acme = "_acme-challenge";
  const Step steps[] = {
      {{"records", "add", "example.com", "--name", acme, "--type", "TXT", "--value", "tokA",
        "--ttl", "60"},
       "added TXT tokA at _acme-challenge in zone example.com\n",
       2,
       ""},
      {{"records", "add", "example.com", "--name", "_ACME-Challenge", "--type", "txt", "--value",
        "tokA", "--dry-run"},
       "zone example.com: nothing to change for txt at _ACME-Challenge\n" +
           std::string(kDryRunLine),
       1,
       ""},
      {{"records", "add", "example.com", "--name", acme, "--type", "TXT", "--value", "tokA"},
       "nothing to change: TXT tokA at _acme-challenge in zone example.com is already there\n",
       1,
       ""},
      {{"records", "set", "example.com", "--name", "www", "--type", "A", "--value", "192.0.2.10",
        "--value", "192.0.2.10"},
       "nothing to change: A 192.0.2.10, 192.0.2.10 at www in zone example.com is already there\n",
       1,
       ""},
      {{"records", "set", "example.com", "--name", "www", "--type", "A", "--value", "192.0.2.10",
        "--dry-run"},
       "zone example.com: nothing to change for A at www\n" + std::string(kDryRunLine),
       1,
       ""},
      {{"records", "delete", "example.com", "--name", acme, "--type", "TXT", "--value", "gone"},
       "",
       1,
       "none of the given values is a TXT record named \"_acme-challenge\" in zone example.com"},
      {{"records", "delete", "example.com", "--name", acme, "--type", "TXT", "--value", "gone",
        "--ignore-not-found"},
       "nothing to change: none of the given values is a TXT record named \"_acme-challenge\" in "
       "zone example.com\n",
       1,
       ""},
      {{"records", "delete", "example.com", "--name", "nope", "--type", "TXT", "--ignore-not-found",
        "--dry-run"},
       "nothing to change: no TXT record at nope\n" + std::string(kDryRunLine),
       1,
       ""},
      {{"records", "delete", "example.com", "--name", "nope", "--type", "TXT", "--ignore-not-found",
        "--output", "json"},
       "{\n  \"zone\": \"example.com\",\n  \"changed\": false,\n  \"removed\": [],\n"
       "  \"added\": []\n}\n",
       1,
       ""},
  };
  for (const Step& step : steps) {
    // The checks below do not all name the step, so the trace adds its arguments to a failure in
    // this pass.
    SCOPED_TRACE(testing::PrintToString(step.args));
    // The list of requests grows over the whole test, so a step's own count is the growth from
    // here: 2 requests before the second step and 3 after it give 1.
    const size_t before = rig.gw.requests().size();
    auto r = rig.run(step.args);
    if (step.error.empty()) {
      ASSERT_TRUE(r.result.ok()) << r.result.error().text();
    } else {
      ASSERT_FALSE(r.result.ok());
      EXPECT_EQ(r.result.error().text(), step.error);
    }
    EXPECT_EQ(r.out, step.out);
    EXPECT_EQ(rig.gw.requests().size() - before, step.requests);
  }
  // The first step alone leaves a trace, and the ttl of 60 shows that the later adds did not
  // rewrite the record.
  std::vector<Record> want = kSeed;
  want.push_back({"_acme-challenge", "TXT", "tokA", 60, 0});
  EXPECT_EQ(rig.records(), want);
}

// MX and SRV values in the form a zone file and the listing write them.
TEST(RecordsAction, PreferenceInTheValue) {
  // The runs build on one another: the add puts a second MX record beside the seed's, the repeated
  // set relies on both being there, and the delete takes the added one away again.
  ActionRig rig;
  auto mx =
      rig.run({"records", "add", "example.com", "--type", "MX", "--value", "20 mx2.example.com."});
  ASSERT_TRUE(mx.result.ok()) << mx.result.error().text();
  EXPECT_EQ(mx.out, "added MX 20 mx2.example.com. at @ in zone example.com\n");
  // The preference stands both in the value and in --pref. 10 and 10 agree, so this passes, where
  // 10 against 20 is refused in the table of refused command lines above.
  auto srv = rig.run({"records", "set", "example.com", "--name", "_sip._tcp", "--type", "SRV",
                      "--value", "10 5 5060 sip.example.com.", "--pref", "10"});
  ASSERT_TRUE(srv.result.ok()) << srv.result.error().text();
  // The same record in the form the listing shows it: nothing to change.
  auto again = rig.run({"records", "set", "example.com", "--type", "MX", "--value",
                        "10 mail.example.com.", "--value", "20 mx2.example.com."});
  ASSERT_TRUE(again.result.ok()) << again.result.error().text();
  // The zone stores 10 and mail.example.com. in two fields, so the set has to split each value
  // before comparing. Compared as plain text, both records would look changed and be written
  // again.
  EXPECT_EQ(again.out,
            "nothing to change: MX 10 mail.example.com., 20 mx2.example.com. at @ in zone "
            "example.com is already there\n");
  // A delete by the listed form removes that record alone.
  auto del = rig.run(
      {"records", "delete", "example.com", "--type", "MX", "--value", "20 mx2.example.com."});
  ASSERT_TRUE(del.result.ok()) << del.result.error().text();
  EXPECT_EQ(del.out, "removed MX 20 mx2.example.com. from @ in zone example.com\n");
  // The MX record added and deleted cancels out, which leaves the seed list and the SRV record. Of
  // "10 5 5060 sip.example.com." the first number went to the preference field and the rest stayed
  // as the value.
  std::vector<Record> want = kSeed;
  want.push_back({"_sip._tcp", "SRV", "5 5060 sip.example.com.", 0, 10});
  EXPECT_EQ(rig.records(), want);
}

// A master file's names compare with the zone's as DNS compares them, and a value the
// gateway's XML cannot carry is refused with its line before anything is asked.
TEST(RecordsAction, ApplyComparesNamesAndRefusesWhatCannotBeSent) {
  ActionRig rig;
  testgw::TempDir dir;
  // The file holds the seed's www record with the same ttl and address, but in capitals and
  // relative to $ORIGIN. A comparison that minds letter case would take WWW for a new name and
  // plan an add.
  dir.write("same.zone", "$ORIGIN example.com.\nWWW 3600 IN A 192.0.2.10\n");
  auto dry = rig.run({"records", "apply", "example.com", dir.file("same.zone"), "--dry-run"});
  ASSERT_TRUE(dry.result.ok()) << dry.result.error().text();
  // The zone's other sets are kept, and the www set is the file's WWW.
  EXPECT_TRUE(
      dry.out.ends_with("zone example.com: keep 1 A record(s) at mail, which the file "
                        "lacks\nzone example.com: nothing to change\n" +
                        std::string(kDryRunLine)))
      << dry.out;
  // A set that already matches is named neither as kept nor as changed.
  EXPECT_EQ(dry.out.find("www"), std::string::npos) << dry.out;
  auto json =
      rig.run({"records", "apply", "example.com", dir.file("same.zone"), "--output", "json"});
  ASSERT_TRUE(json.result.ok()) << json.result.error().text();
  // Only the start is compared; the kept list that follows names sets the file lacks and is left
  // open here.
  EXPECT_TRUE(
      json.out.starts_with("{\n  \"zone\": \"example.com\",\n  \"changed\": false,\n"
                           "  \"removed\": [],\n  \"added\": [],\n  \"kept\": ["))
      << json.out;
  // An apply has to read the zone, so the request list is not expected to be empty; the bodies
  // sent by both runs are searched for an update instead.
  for (const auto& req : rig.gw.requests()) {
    EXPECT_EQ(req.body.find("0202001"), std::string::npos) << "an update was sent";
  }

  const size_t before = rig.gw.requests().size();
  dir.write("esc.zone", "$ORIGIN example.com.\nok 60 IN TXT \"fine\"\nbad 60 IN TXT \"a\\027b\"\n");
  auto esc = rig.run({"records", "apply", "example.com", dir.file("esc.zone")});
  ASSERT_FALSE(esc.result.ok());
  // Unlike the flag errors above, this one is expected on the error stream, where file and line
  // lead to the record.
  EXPECT_EQ(esc.err, "error: " + dir.file("esc.zone") +
                         ":3: TXT value holds U+001B, which XML 1.0 cannot carry\n");
  EXPECT_EQ(rig.gw.requests().size(), before);
  EXPECT_EQ(rig.records(), kSeed);
}

}  // namespace
}  // namespace korvath::cmd
