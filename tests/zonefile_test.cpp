// `records export` and `records apply` through the built binary against the sandbox's gateway
// engine: the round trip, what an apply sends and leaves stored, and the files checked by zone
// tools that were not written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "api/record_testing.h"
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

constexpr std::string_view kZoneUpdate = "0202001";
constexpr char kDryRunLine[] = "dry run: nothing was sent to the gateway\n";
const sandbox::Login kLogin{.User = "ops", .Password = "secret", .Context = "10", .Token = ""};

using api::fixtures::rr;

std::vector<Record> sorted(std::vector<Record> v) {
  std::sort(v.begin(), v.end(), [](const Record& a, const Record& b) {
    return std::tie(a.Name, a.Type, a.Value, a.TTL, a.Pref) <
           std::tie(b.Name, b.Type, b.Value, b.TTL, b.Pref);
  });
  return v;
}

// Every type the round trip must carry, with values that are hard to write: quotes, backslashes,
// non-ASCII, a text longer than one string holds, and spellings the file form changes (an
// address in capitals, a target without its final dot).
std::vector<Record> kRecords() {
  return {
      rr("", "A", "192.0.2.1", 3600),
      rr("www", "A", "192.0.2.10", 3600),
      rr("www", "A", "192.0.2.11", 3600),
      rr("v6", "AAAA", "2001:DB8::1", 300),
      rr("alias", "CNAME", "www.example.com", 300),
      rr("", "MX", "mx1.example.com.", 3600, 10),
      rr("", "MX", "mx2.example.com.", 3600, 20),
      rr("sub", "NS", "ns.other.example.", 3600),
      rr("", "TXT", "say \"hi\" \\ caf\xc3\xa9 \xe2\x9c\x93", 600),
      rr("long", "TXT", std::string(150, 'a') + std::string(150, 'b'), 600),
      rr("_sip._tcp", "SRV", "60 5060 sip.example.com.", 600, 10),
      rr("", "CAA", "0 issue \"ca.example.net\"", 600),
  };
}

Zone exampleZone() {
  return {.Name = "example.com",
          .Origin = "",
          .SystemNS = "ns1.korvath.example.",
          .SOA = api::SOA{86400, 43200, 7200, 1209600, "hostmaster@example.com"},
          .RRs = kRecords()};
}

class ZoneFileTest : public ::testing::Test {
 protected:
  ZoneFileTest() {
    http_.setHandler(handler_);
    tool_.account(kLogin, http_.url());
  }

  ProcessResult run(const Args& args) { return tool_.run(args); }
  std::string file(std::string_view name) { return tool_.dir().file(name); }
  void write(std::string_view name, std::string_view text) { tool_.dir().write(name, text); }
  std::vector<Record> stored() { return handler_->zones().front().RRs; }
  // The gateway starts over with example.com holding `records`.
  void useZone(std::vector<Record> records) {
    Zone z = exampleZone();
    z.RRs = std::move(records);
    handler_ = std::make_shared<testgw::SandboxHandler>(kLogin, std::vector<Zone>{z});
    http_.setHandler(handler_);
  }

  std::vector<api::Request> requests() const {
    std::vector<api::Request> out;
    for (const testgw::Received& r : http_.requests()) {
      auto request = api::decodeRequest(r.body);
      if (request) out.push_back(std::move(*request));
    }
    return out;
  }
  std::vector<api::Update> updates() const {
    std::vector<api::Update> out;
    for (const api::Request& r : requests()) {
      if (!r.Task.empty() && r.Task.front().Code == kZoneUpdate) {
        out.push_back(r.Task.front().Default.value_or(api::Update{}));
      }
    }
    return out;
  }

  // Runs a zone tool that was not written here (the caller skips its test when it is missing).
  // Also runs scripts: the environment is the account's, with the system's PATH.
  ProcessResult tool(const std::string& program, const Args& args) {
    std::map<std::string, std::string> env = tool_.env();
    env["PATH"] = "/usr/bin:/usr/sbin:/bin";
    return testgw::runProcess(program, args, env, tool_.dir().path());
  }

  std::shared_ptr<testgw::SandboxHandler> handler_ =
      std::make_shared<testgw::SandboxHandler>(kLogin, std::vector<Zone>{exampleZone()});
  testgw::BinaryRunner tool_{KORVATH_BINARY};
  testgw::TestGateway http_;  // last: it stops before its handler goes away
};

TEST_F(ZoneFileTest, ExportThenApplyChangesNothing) {
  ProcessResult exported = run({"records", "export", "example.com"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  write("zone.txt", exported.out);

  EXPECT_EQ(run({"records", "export", "example.com"}).out, exported.out);  // no dates
  const ProcessResult dry =
      run({"records", "apply", "example.com", "zone.txt", "--dry-run", "--exit-code", "--prune"});
  EXPECT_EQ(dry.out, std::string("zone example.com: nothing to change\n") + kDryRunLine);
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.status, 0);
  const ProcessResult real = run({"records", "apply", "example.com", "zone.txt", "--prune"});
  EXPECT_EQ(real.out, "zone example.com: nothing to change\n");
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_TRUE(updates().empty());
  EXPECT_EQ(stored(), kRecords());
}

TEST_F(ZoneFileTest, ExportPassesNamedCheckzone) {
  ProcessResult exported = run({"records", "export", "example.com"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  write("zone.txt", exported.out);
  ProcessResult checked = tool("named-checkzone", {"example.com", "zone.txt"});
  if (checked.status == 127) GTEST_SKIP() << "named-checkzone is not installed (bind9-utils)";
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err << exported.out;
}

// A file edited from an export: one set changed, one preference changed, one set added, one
// only in the zone. The dry run shows the plan, the apply sends exactly that in one update, and
// what is stored then exports as the file says (checked with ldns-compare-zones).
TEST_F(ZoneFileTest, ApplyAnEditedFile) {
  const std::string head =
      "$ORIGIN example.com.\n"
      "$TTL 3600\n"
      "@ IN SOA ns1.korvath.example. hostmaster.example.com. 1 43200 7200 1209600 86400\n"
      "@ IN NS ns1.korvath.example.\n";
  std::string file = head +
                     "@ A 192.0.2.1\n"
                     "www A 192.0.2.10\n"
                     "www A 192.0.2.12 ; was .11\n"
                     "v6 300 AAAA 2001:db8::1\n"
                     "alias 300 CNAME www\n"
                     "@ MX 10 mx1\n"
                     "@ MX 30 mx2   ; was 20\n"
                     "sub NS ns.other.example.\n"
                     "@ 600 TXT \"say \\\"hi\\\" \\\\ caf\\195\\169 \\226\\156\\147\"\n"
                     "long 600 TXT \"" +
                     std::string(150, 'a') + std::string(105, 'b') + "\" \"" +
                     std::string(45, 'b') +
                     "\"\n"
                     "_sip._tcp 600 SRV 10 60 5060 sip\n"
                     "new 60 TXT \"fresh\"\n";
  write("zone.txt", file);

  const std::string plan =
      "zone example.com: set 2 MX record(s) at @\n"
      "  - MX 10 mx1.example.com. (ttl 3600)\n"
      "  - MX 20 mx2.example.com. (ttl 3600)\n"
      "  + MX 10 mx1.example.com. (ttl 3600)\n"
      "  + MX 30 mx2.example.com. (ttl 3600)\n"
      "zone example.com: set 1 TXT record(s) at new\n"
      "  + TXT fresh (ttl 60)\n"
      "zone example.com: set 2 A record(s) at www\n"
      "  - A 192.0.2.10 (ttl 3600)\n"
      "  - A 192.0.2.11 (ttl 3600)\n"
      "  + A 192.0.2.10 (ttl 3600)\n"
      "  + A 192.0.2.12 (ttl 3600)\n"
      "zone example.com: keep 1 CAA record(s) at @, which the file lacks\n"
      "3 record set(s) to change: 4 record(s) to remove, 5 to add\n";
  ProcessResult dry =
      run({"records", "apply", "example.com", "zone.txt", "--dry-run", "--exit-code"});
  EXPECT_EQ(dry.out, plan + kDryRunLine);
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.status, 2);
  EXPECT_TRUE(updates().empty());

  ProcessResult applied = run({"records", "apply", "example.com", "zone.txt"});
  EXPECT_EQ(applied.out, plan + "applied to zone example.com: 4 record(s) removed, 5 added\n");
  EXPECT_EQ(applied.status, 0) << applied.err;
  const std::vector<api::Update> sent = updates();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      (api::Update{
          .RRAdd = {rr("", "MX", "mx1.example.com.", 3600, 10),
                    rr("", "MX", "mx2.example.com.", 3600, 30), rr("new", "TXT", "fresh", 60),
                    rr("www", "A", "192.0.2.10", 3600), rr("www", "A", "192.0.2.12", 3600)},
          .RRRem = {rr("", "MX", "mx1.example.com.", 3600, 10),
                    rr("", "MX", "mx2.example.com.", 3600, 20), rr("www", "A", "192.0.2.10", 3600),
                    rr("www", "A", "192.0.2.11", 3600)}}));
  std::vector<Record> want = kRecords();
  std::erase_if(
      want, [](const Record& r) { return r.Type == "MX" || (r.Name == "www" && r.Type == "A"); });
  want.insert(want.end(), sent[0].RRAdd.begin(), sent[0].RRAdd.end());
  EXPECT_EQ(sorted(stored()), sorted(want));

  // With --prune, the sets that the file lacks go too: here the CAA record.
  ProcessResult pruned = run({"records", "apply", "example.com", "zone.txt", "--prune"});
  EXPECT_EQ(pruned.out,
            "zone example.com: remove 1 CAA record(s) at @\n"
            "  - CAA 0 issue \"ca.example.net\" (ttl 600)\n"
            "1 record set(s) to change: 1 record(s) to remove, 0 to add\n"
            "applied to zone example.com: 1 record(s) removed, 0 added\n");
  ASSERT_EQ(updates().size(), 2u);
  EXPECT_EQ(
      updates()[1],
      (api::Update{.RRAdd = {}, .RRRem = {rr("", "CAA", "0 issue \"ca.example.net\"", 600)}}));

  // Nothing is left to do, and the export taken now holds what the file holds.
  EXPECT_EQ(run({"records", "apply", "example.com", "zone.txt", "--dry-run", "--exit-code"}).status,
            0);
  ProcessResult exported = run({"records", "export", "example.com"});
  write("after.txt", exported.out);
  ProcessResult compared = tool("ldns-compare-zones", {"-a", "-e", "zone.txt", "after.txt"});
  if (compared.status == 127) GTEST_SKIP() << "ldns-compare-zones is not installed (ldnsutils)";
  EXPECT_EQ(compared.status, 0) << compared.out << compared.err << exported.out;
}

TEST_F(ZoneFileTest, AFileWithOneBadLineChangesNothing) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"www 60 A 192.0.2.1\nwww A 192.0.2.300\n", "error: zone.txt:2: "},
      {"www 60 A 192.0.2.1\n\nmail.example.org. A 192.0.2.2\n",
       "error: zone.txt:3: name mail.example.org. is outside zone example.com\n"},
  };
  for (const auto& c : cases) {
    write("zone.txt", c.text);
    ProcessResult r = run({"records", "apply", "example.com", "zone.txt", "--prune"});
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    EXPECT_EQ(r.status, 1);
  }
  ProcessResult missing = run({"records", "apply", "example.com", "absent.txt"});
  EXPECT_EQ(missing.err, "error: read absent.txt: no such file or directory\n");
  // A device without end is refused once the text would pass 256 MiB, not read on for ever.
  EXPECT_EQ(run({"records", "apply", "example.com", "/dev/zero"}).err,
            "error: read /dev/zero: larger than 256 MiB\n");
  EXPECT_EQ(run({"records", "apply", "example.com", "zone.txt", "--exit-code"}).err,
            "error: --exit-code needs --dry-run\n");
  EXPECT_TRUE(requests().empty());  // the file is read before the gateway is asked
  EXPECT_EQ(stored(), kRecords());
}

TEST_F(ZoneFileTest, PlanAsJSON) {
  useZone({rr("", "MX", "mx1.example.com.", 3600, 10), rr("", "MX", "mx2.example.com.", 3600, 20),
           rr("www", "A", "192.0.2.10", 3600), rr("www", "A", "192.0.2.11", 3600),
           rr("", "CAA", "0 issue \"ca.example.net\"", 600)});
  write("zone.txt", "www 60 A 192.0.2.10\n@ 3600 MX 5 mx1\n@ 3600 MX 20 mx2\n");
  const std::string want =
      "{\n"
      "  \"zone\": \"example.com\",\n"
      "  \"changed\": true,\n"
      "  \"removed\": [\n"
      "    {\n"
      "      \"name\": \"@\",\n"
      "      \"type\": \"MX\",\n"
      "      \"value\": \"mx1.example.com.\",\n"
      "      \"ttl\": 3600,\n"
      "      \"pref\": 10\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"@\",\n"
      "      \"type\": \"MX\",\n"
      "      \"value\": \"mx2.example.com.\",\n"
      "      \"ttl\": 3600,\n"
      "      \"pref\": 20\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"www\",\n"
      "      \"type\": \"A\",\n"
      "      \"value\": \"192.0.2.10\",\n"
      "      \"ttl\": 3600\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"www\",\n"
      "      \"type\": \"A\",\n"
      "      \"value\": \"192.0.2.11\",\n"
      "      \"ttl\": 3600\n"
      "    }\n"
      "  ],\n"
      "  \"added\": [\n"
      "    {\n"
      "      \"name\": \"@\",\n"
      "      \"type\": \"MX\",\n"
      "      \"value\": \"mx1.example.com.\",\n"
      "      \"ttl\": 3600,\n"
      "      \"pref\": 5\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"@\",\n"
      "      \"type\": \"MX\",\n"
      "      \"value\": \"mx2.example.com.\",\n"
      "      \"ttl\": 3600,\n"
      "      \"pref\": 20\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"www\",\n"
      "      \"type\": \"A\",\n"
      "      \"value\": \"192.0.2.10\",\n"
      "      \"ttl\": 60\n"
      "    }\n"
      "  ],\n"
      "  \"kept\": [\n"
      "    {\n"
      "      \"name\": \"@\",\n"
      "      \"type\": \"CAA\",\n"
      "      \"value\": \"0 issue \\\"ca.example.net\\\"\",\n"
      "      \"ttl\": 600\n"
      "    }\n"
      "  ]\n"
      "}\n";
  // A dry run writes what it would change and sends nothing; the real run writes the same object
  // for what it changed. Nothing else goes to standard output in either.
  ProcessResult dry = run({"records", "apply", "example.com", "zone.txt", "--dry-run", "--output",
                           "json", "--exit-code"});
  EXPECT_EQ(dry.out, want);
  EXPECT_EQ(dry.status, 2) << dry.err;
  EXPECT_TRUE(updates().empty());
  ProcessResult real = run({"records", "apply", "example.com", "zone.txt", "--output", "json"});
  EXPECT_EQ(real.out, want);
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(updates().size(), 1u);
  EXPECT_EQ(
      run({"records", "apply", "example.com", "zone.txt", "--output", "json"}).out,
      "{\n  \"zone\": \"example.com\",\n  \"changed\": false,\n  \"removed\": [],\n"
      "  \"added\": [],\n  \"kept\": [\n"
      "    {\n      \"name\": \"@\",\n      \"type\": \"CAA\",\n"
      "      \"value\": \"0 issue \\\"ca.example.net\\\"\",\n      \"ttl\": 600\n    }\n  ]\n}\n");
  EXPECT_EQ(updates().size(), 1u);
}

// The sandbox program itself, started with a master file (--zone): what it serves exports as
// that file says, and applying the file again plans nothing.
TEST_F(ZoneFileTest, SandboxServesAZoneFileItLoaded) {
  write("zone.txt",
        "$ORIGIN example.org.\n"
        "@ 3600 IN SOA ns1.korvath.example. hostmaster.example.org. 1 7200 900 1209600 300\n"
        "@ 3600 IN MX 10 mx1\n"
        "www 60 IN A 192.0.2.7\n");
  // The script starts the sandbox on a free port, runs the tool against it and stops it again.
  const std::string script = R"(
set -u
"$1" --port 0 --state state.json --quiet --zone example.org=zone.txt >url.txt 2>sandbox.err &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s url.txt ] && break; sleep 0.05; done
export KORVATH_ENDPOINT=$(head -n 1 url.txt)
"$2" records export example.org || exit 10
"$2" records apply example.org zone.txt --dry-run --exit-code >/dev/null || exit 11
)";
  testgw::ProcessResult r =
      tool("bash", {"-c", script, "bash", KORVATH_SANDBOX_BINARY, KORVATH_BINARY});
  EXPECT_EQ(r.out,
            "$ORIGIN example.org.\n"
            "@\t300\tIN\tSOA\tns1.korvath.example. hostmaster.example.org. 1 7200 900 1209600 300 "
            "; kept by the provider: apply never changes it\n"
            "@\t300\tIN\tNS\tns1.korvath.example. ; kept by the provider: apply never changes it\n"
            "@\t3600\tIN\tMX\t10 mx1.example.org.\n"
            "www\t60\tIN\tA\t192.0.2.7\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

// The safety limit: a prune with an empty file, or one that takes away more than the share of a
// zone, is refused with nothing sent; a dry run warns and still reports drift; --force overrides.
TEST_F(ZoneFileTest, ApplyRefusesToWipeAZoneWithoutForce) {
  const ProcessResult wipe = run({"records", "apply", "example.com", "/dev/null", "--prune"});
  EXPECT_EQ(wipe.err,
            "error: the file holds no records: --prune would remove all 12 of the zone's records; "
            "nothing was sent, --force applies it anyway\n");
  EXPECT_EQ(wipe.out, "");
  EXPECT_EQ(wipe.status, 1);
  const ProcessResult dry =
      run({"records", "apply", "example.com", "/dev/null", "--prune", "--dry-run", "--exit-code"});
  EXPECT_TRUE(dry.err.starts_with("warning: the file holds no records")) << dry.err;
  EXPECT_TRUE(dry.out.ends_with(kDryRunLine));
  EXPECT_EQ(dry.status, 2);
  EXPECT_TRUE(updates().empty());

  // A zone of 20 records (12, and 8 added: adding takes nothing away) pruned down to 10.
  std::string file = "$TTL 60\n";
  for (int i = 0; i < 8; ++i)
    file += "h" + std::to_string(i) + " A 192.0.2." + std::to_string(i) + "\n";
  write("more.txt", file);
  ASSERT_EQ(run({"records", "apply", "example.com", "more.txt"}).status, 0);
  ASSERT_EQ(stored().size(), 20u);
  file += "@ 3600 A 192.0.2.1\nwww 3600 A 192.0.2.10\n";  // 10 of the 20 stay
  write("half.txt", file);
  const ProcessResult half = run({"records", "apply", "example.com", "half.txt", "--prune"});
  EXPECT_EQ(half.err,
            "error: 10 of the zone's 20 records would be removed or changed (50%), more than "
            "--max-change 30%; nothing was sent, --force applies it anyway\n");
  EXPECT_EQ(half.status, 1);
  EXPECT_EQ(updates().size(), 1u);
  EXPECT_EQ(run({"records", "apply", "example.com", "half.txt", "--prune", "--max-change", "50",
                 "--dry-run"})
                .err,
            "");
  EXPECT_EQ(run({"records", "apply", "example.com", "half.txt", "--max-change", "101"}).err,
            "error: --max-change 101 is no percentage: use 0 to 100\n");
  const ProcessResult forced =
      run({"records", "apply", "example.com", "half.txt", "--prune", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(stored().size(), 10u);
  EXPECT_EQ(run({"records", "apply", "example.com", "/dev/null", "--prune", "--force"}).status, 0);
  EXPECT_TRUE(stored().empty());
}

// Sets that another program manages: left alone through a prune, whether the rule comes from the
// flag or from the file, never reported as drift, and refused in the file itself.
TEST_F(ZoneFileTest, IgnoreRulesKeepOtherProgramsSets) {
  const ProcessResult exported = run({"records", "export", "example.com"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  write("zone.txt", exported.out);
  ASSERT_EQ(run({"records", "set", "example.com", "--name", "_acme-challenge", "--type", "TXT",
                 "--value", "token-1"})
                .status,
            0);
  const Record acme = rr("_acme-challenge", "TXT", "token-1", 0);
  auto dry = [&](const Args& more) {
    Args args = {"records", "apply",     "example.com", "zone.txt",
                 "--prune", "--dry-run", "--exit-code"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  };
  EXPECT_EQ(dry({}).status, 2);  // without a rule, the prune would take it
  for (const Args& rule : {Args{"--ignore", "_acme-challenge"}, Args{"--ignore", "_ACME-*:txt"},
                           Args{"--ignore", "other:A", "--ignore", "_acme-challenge:CNAME,TXT"}}) {
    const ProcessResult r = dry(rule);
    EXPECT_EQ(r.out, std::string("zone example.com: nothing to change\n") + kDryRunLine) << rule[1];
    EXPECT_EQ(r.status, 0) << r.err;
  }
  write("ruled.txt", ";; korvath-dns: ignore _acme-challenge\n" + exported.out);
  EXPECT_EQ(run({"records", "apply", "example.com", "ruled.txt", "--prune"}).status, 0);
  EXPECT_NE(std::find(stored().begin(), stored().end(), acme), stored().end());

  // An export with the rule leaves the set out and carries the rule: ready for a pruning apply.
  const ProcessResult ruled =
      run({"records", "export", "example.com", "--ignore", "_acme-challenge"});
  EXPECT_EQ(ruled.out, ";; korvath-dns: ignore _acme-challenge\n" + exported.out);
  write("ruled.txt", ruled.out);
  EXPECT_EQ(
      run({"records", "apply", "example.com", "ruled.txt", "--prune", "--dry-run", "--exit-code"})
          .status,
      0);

  // A file cannot both ignore a set and hold it; a rule that is no rule is an error too.
  write("both.txt",
        ";; korvath-dns: ignore _acme-challenge\n;; korvath-dns: ignore :TXT\n"
        "$TTL 60\n_acme-challenge TXT token-2\n");
  const ProcessResult both = run({"records", "apply", "example.com", "both.txt"});
  EXPECT_EQ(both.err,
            "error: both.txt:2: ignore rule \":TXT\": the name is missing "
            "(NAME or NAME:TYPE[,TYPE...])\n"
            "error: both.txt:4: the TXT record at _acme-challenge matches the ignore rule "
            "\"_acme-challenge\": a set that another program manages cannot also be in the file\n");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(updates().size(), 1u);  // the one apply above, and the set
}

// The zone the apply would leave is checked before anything is sent, with every error of the file
// named by its line in one run; what has one reading is taken with a warning.
TEST_F(ZoneFileTest, ZoneChecksRefuseWhatDNSForbids) {
  const struct {
    std::string file;
    std::string err;
  } cases[] = {
      {"www CNAME x\nwww A 192.0.2.1\n",
       "error: zone.txt:2: CNAME at www (line 2) beside other data: A (line 3); a CNAME must be "
       "the only record at its name\n"},
      {"@ CNAME www\n",
       "error: zone.txt:2: a CNAME cannot stand at the apex @ (line 2): the apex holds the zone's "
       "SOA and NS records\n"},
      // The zone's own CNAME "alias", which the file leaves as it is.
      {"@ MX 10 alias\nh SRV 0 0 25 alias.example.com.\nd NS alias\n",
       "error: zone.txt:2: MX record at @ (line 2) points to alias, which is a CNAME (in the "
       "zone); its target must be a name with addresses, not an alias\n"
       "error: zone.txt:3: SRV record at h (line 3) points to alias, which is a CNAME (in the "
       "zone); its target must be a name with addresses, not an alias\n"
       "error: zone.txt:4: NS record at d (line 4) points to alias, which is a CNAME (in the "
       "zone); its target must be a name with addresses, not an alias\n"},
      // Glue below a delegation is not zone data.
      {"x.sub CNAME y\nx.sub A 192.0.2.1\n", ""},
      {"t TXT a\nt 120 TXT b\nt TXT a\n",
       "warning: zone.txt:3: TTL 120 differs from TTL 60 of the set t TXT (line 2); the set "
       "takes 60, a record set has one TTL\n"
       "warning: zone.txt:4: the record t TXT a repeats line 2; it is taken once\n"},
  };
  for (const auto& c : cases) {
    write("zone.txt", "$TTL 60\n" + c.file);
    const ProcessResult r = run({"records", "apply", "example.com", "zone.txt", "--dry-run"});
    EXPECT_EQ(r.err, c.err) << c.file;
    EXPECT_EQ(r.status, c.err.starts_with("error") ? 1 : 0) << c.file;
  }
  // Every error of a file at once, up to 50.
  std::string many = "$TTL 60\n";
  for (int i = 0; i < 60; ++i) many += "h" + std::to_string(i) + " A 192.0.2.999\n";
  write("zone.txt", many);
  const ProcessResult r = run({"records", "apply", "example.com", "zone.txt"});
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 51) << r.err;
  EXPECT_TRUE(r.err.ends_with("error: zone.txt: stopped after 50 errors\n")) << r.err;
  EXPECT_TRUE(updates().empty());
}

// A zone as another provider exports it, with the types real zones hold: it applies whole to an
// empty zone, and the export taken then is the same zone (ldns-compare-zones) and passes
// named-checkzone.
TEST_F(ZoneFileTest, MigrationOfARealisticZone) {
  useZone({});
  // A DKIM key longer than one string holds, split after 255 bytes as exports split it.
  const std::string dkim = "v=DKIM1; k=rsa; p=" + std::string(200, 'A') + std::string(200, 'B');
  const std::string file =
      "$ORIGIN example.com.\n"
      "$TTL 3600\n"
      "@ IN SOA ns1.korvath.example. hostmaster.example.com. 1 43200 7200 1209600 86400\n"
      "@ IN NS ns1.korvath.example.\n"
      "@ A 192.0.2.1\n"
      "@ MX 10 mail\n"
      "@ CAA 0 issue \"ca.example.net\"\n"
      "@ 300 HTTPS 1 . alpn=h2,h3 ipv4hint=192.0.2.1\n"
      "@ TXT \"v=spf1 mx -all\"\n"
      "mail A 192.0.2.25\n"
      "mail SSHFP 4 2 ( 0123456789abcdef0123456789abcdef 0123456789abcdef0123456789abcdef )\n"
      "_25._tcp.mail TLSA 3 1 1 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
      "sel._domainkey TXT ( \"" +
      dkim.substr(0, 255) + "\"\n" + "    \"" + dkim.substr(255) + "\" )\n" +
      "_sip._udp NAPTR 100 10 \"S\" \"SIP+D2U\" \"\" _sip._udp.example.com.\n"
      "_sip._udp SRV 0 5 5060 sip\n"
      "sip A 192.0.2.30\n"
      "*.dyn 60 A 192.0.2.40\n"
      "www CNAME @\n"
      "sub NS ns1.sub\n"
      "sub DS 60485 5 1 2bb183af5f22588179a53b0a98631fad1a292118\n"
      "ns1.sub A 192.0.2.53\n";
  write("zone.txt", file);
  const ProcessResult applied = run({"records", "apply", "example.com", "zone.txt"});
  ASSERT_EQ(applied.status, 0) << applied.err << applied.out;
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(updates().size(), 1u);
  EXPECT_EQ(stored().size(), 17u);
  EXPECT_EQ(
      run({"records", "apply", "example.com", "zone.txt", "--prune", "--dry-run", "--exit-code"})
          .out,
      std::string("zone example.com: nothing to change\n") + kDryRunLine);

  const ProcessResult exported = run({"records", "export", "example.com"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out.find("; Records that have no master-file form"), std::string::npos)
      << exported.out;
  write("export.txt", exported.out);
  const ProcessResult checked = tool("named-checkzone", {"example.com", "export.txt"});
  if (checked.status == 127) GTEST_SKIP() << "named-checkzone is not installed (bind9-utils)";
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err << exported.out;
  const ProcessResult compared = tool("ldns-compare-zones", {"-a", "-e", "zone.txt", "export.txt"});
  if (compared.status == 127) GTEST_SKIP() << "ldns-compare-zones is not installed (ldnsutils)";
  EXPECT_EQ(compared.status, 0) << compared.out << compared.err << exported.out;
}

}  // namespace
}  // namespace korvath
