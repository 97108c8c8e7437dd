// The tool's commands through the built binary, against a zone store behind the test gateway:
// what each command prints, what it sends, and what the stored zones look like afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
using testgw::Reply;
using Args = std::vector<std::string>;

// Both kinds of read carry this code: the listing of all zones and the read of a single zone.
// Tests tell them apart by the keys asked for: name and system_ns for the listing, with soa added
// for a single zone.
constexpr std::string_view kZoneInfo = "0205";
// The only task code in these tests that changes the store, so a task list without it shows that a
// run was read-only.
constexpr std::string_view kZoneUpdate = "0202001";
// Ends the text output of a write's dry run. It is not printed by the reading commands, where
// --dry-run changes nothing, nor after a JSON plan, which has to stay one valid document.
constexpr char kDryRunLine[] = "dry run: nothing was sent to the gateway\n";

// The account of every test; the password has blanks at both ends, which belong to it.
const sandbox::Login kLogin{.User = "ops", .Password = " p@ss word ", .Context = "10", .Token = ""};

using api::fixtures::rr;

// Builds a zone with an empty origin and no SOA. An empty systemNS is allowed and gives a zone
// that can be listed but not updated, which ZoneWithoutSystemNameServer relies on.
Zone zone(std::string name, std::string systemNS, std::vector<Record> records = {}) {
  return {.Name = std::move(name),
          .Origin = "",
          .SystemNS = std::move(systemNS),
          .SOA = std::nullopt,
          .RRs = std::move(records)};
}

// The order matters: tests cut records out by position to build the expected result. Index 0 is
// the apex A, 1 the MX, 2 and 3 the TXT pair, 4 and 5 the www addresses. The second TXT has no
// TTL, which reads as 0, and its value holds characters that XML and JSON output must escape.
const std::vector<Record> kExampleRecords = {
    rr("", "A", "192.0.2.1", 3600),     rr("", "MX", "mx.example.com.", 3600, 10),
    rr("", "TXT", "v=spf1 -all", 300),  rr("", "TXT", "a<b&c"),
    rr("www", "A", "192.0.2.10", 3600), rr("www", "A", "192.0.2.11", 7200),
};

// Returns a fresh zone on each call, so what one test changes in its store does not reach another.
Zone exampleCom() { return zone("example.com", "ns1.korvath.example.", kExampleRecords); }

// The zone store behind a test gateway on 127.0.0.1, answering as the sandbox does. A fault, when
// set, answers the requests it chooses instead.
class Store {
 public:
  using Fault = std::function<std::optional<Reply>(const api::Request&)>;

  // The handler set up here captures this, so a Store has to stay at the address where it was
  // built; tests keep it as a local and pass it by reference.
  explicit Store(std::vector<Zone> zones, sandbox::Login login = kLogin)
      : store_(std::make_shared<testgw::SandboxHandler>(std::move(login), std::move(zones))) {
    http_.setHandler(
        [this](const testgw::Received& received, const korvath::Expected<api::Request>& request) {
          // A body that could not be decoded never reaches the fault, which takes a decoded
          // request; it goes straight to the sandbox handler.
          if (fault_ && request) {
            // A fault that returns nullopt declines the request, and the sandbox then answers it
            // as usual. This lets a test fail one page of a listing and serve the others.
            if (std::optional<Reply> reply = fault_(*request)) return std::move(*reply);
          }
          return store_->serve(received, request);
        });
  }

  // Replaces any earlier fault. An empty function switches faults off, since the handler tests it
  // before calling.
  void setFault(Fault fault) { fault_ = std::move(fault); }
  std::string url() const { return http_.url(); }
  // Returns the zones by value: a snapshot that later runs of the tool do not alter, so tests call
  // it again after each write.
  std::vector<Zone> zones() const { return store_->zones(); }
  // The raw requests, for tests that look at the exact bytes of a body, the method or the target,
  // which decoding would hide.
  std::vector<testgw::Received> received() const { return http_.requests(); }

  // Every request as a decoded document.
  std::vector<api::Request> requests() const {
    // A body that does not decode is reported as a test failure and left out, so after such a
    // failure the result is shorter than received().
    std::vector<api::Request> out;
    for (const testgw::Received& r : http_.requests()) {
      auto request = api::decodeRequest(r.body);
      EXPECT_TRUE(request.ok()) << r.body;
      if (request) out.push_back(std::move(*request));
    }
    return out;
  }

  // The codes of the tasks sent, in order.
  std::vector<std::string> tasks() const {
    // Flattens the tasks of all requests into one list. A write that goes through shows as a read
    // followed by an update: "0205", "0202001".
    std::vector<std::string> codes;
    for (const api::Request& r : requests()) {
      for (const api::Task& t : r.Task) codes.push_back(t.Code);
    }
    return codes;
  }

 private:
  std::shared_ptr<testgw::SandboxHandler> store_;
  Fault fault_;
  testgw::TestGateway http_;  // last: it stops before what its handler uses goes away
};

// Compares names exactly, letter case included. The pointer refers into the vector passed in, so
// the caller must keep that vector alive; nullptr means no such zone.
const Zone* find(const std::vector<Zone>& zones, std::string_view name) {
  for (const Zone& z : zones) {
    if (z.Name == name) return &z;
  }
  return nullptr;
}

std::vector<Record> recordsOf(const Store& store, std::string_view name) {
  // The snapshot needs a name of its own: find() returns a pointer into it, and a temporary would
  // be gone before the records are read.
  const std::vector<Zone> zones = store.zones();
  const Zone* z = find(zones, name);
  // A missing zone and a zone without records both give an empty list, so a test that expects no
  // records cannot tell the two apart here.
  return z != nullptr ? z->RRs : std::vector<Record>{};
}

// The update of the one zone-update task that was sent.
api::Update sentUpdate(const Store& store) {
  // Returns the first update in the order sent and looks only at each request's first task. A test
  // that sends several updates has to pick the later ones from requests() itself.
  for (const api::Request& r : store.requests()) {
    if (!r.Task.empty() && r.Task.front().Code == kZoneUpdate) {
      return r.Task.front().Default.value_or(api::Update{});
    }
  }
  // Records a failure without stopping the test; the empty update returned then fails the caller's
  // comparison as well.
  ADD_FAILURE() << "no update task was sent";
  return {};
}

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it. The result is bound to a reference once, so the command inside the argument runs a single
// time although three fields are compared. The checks are EXPECTs: output, errors and status are
// all reported even when the first one differs.
#define EXPECT_RUN(result, wantStatus, wantOut, wantErr) \
  do {                                                   \
    const ProcessResult& r_ = (result);                  \
    EXPECT_EQ(r_.out, wantOut);                          \
    EXPECT_EQ(r_.err, wantErr);                          \
    EXPECT_EQ(r_.status, wantStatus);                    \
  } while (0)

// The binary in a working directory of its own, with nothing in its environment but what a test
// puts there.
class CommandsTest : public ::testing::Test {
 protected:
  // The account's settings in the environment, and the gateway of `store`.
  void useAccount(const Store& store) { tool_.account(kLogin, store.url()); }
  // Runs the binary with the environment and directory that the test has set up so far, so
  // settings must be in place before the call.
  ProcessResult run(const Args& args) { return tool_.run(args); }
  // The default mode 0600 keeps the permission warning out of standard error, which most tests
  // compare as a whole. Tests about that warning pass a wider mode.
  void writeEnvFile(std::string_view content, mode_t mode = 0600) {
    tool_.dir().write(".env", content, mode);
  }

  // GoogleTest builds a new fixture for each test, so variables and files set here do not carry
  // over to the next one. They do last across the runs within one test.
  testgw::BinaryRunner tool_{KORVATH_BINARY};
};

// --- zones ---

TEST_F(CommandsTest, ZonesAsTableAndJson) {
  // The names differ in length to show the column width: the longest has 26 characters, so the
  // second column starts after 28. The zone without a name server comes last and keeps its padding
  // at the end of the line.
  Store store({zone("example.com", "ns1.korvath.example."),
               zone("a-much-longer-name.example", "ns2.korvath.example."),
               zone("nons.example", "")});
  useAccount(store);
  const std::string table =
      "ZONE                        NAMESERVER\n"
      "example.com                 ns1.korvath.example.\n"
      "a-much-longer-name.example  ns2.korvath.example.\n"
      "nons.example                \n";
  EXPECT_RUN(run({"zones"}), 0, table, "");
  // A dry run of a reading command still asks the gateway and prints the same table, without the
  // dry-run line.
  EXPECT_RUN(run({"zones", "--dry-run"}), 0, table, "");
  // The format is accepted with blanks around it and in any letter case, and the flag may stand
  // before the command.
  EXPECT_RUN(run({"--output", " Json ", "zones"}), 0,
             "[\n"
             "  {\n"
             "    \"Name\": \"example.com\",\n"
             "    \"SystemNS\": \"ns1.korvath.example.\"\n"
             "  },\n"
             "  {\n"
             "    \"Name\": \"a-much-longer-name.example\",\n"
             "    \"SystemNS\": \"ns2.korvath.example.\"\n"
             "  },\n"
             "  {\n"
             "    \"Name\": \"nons.example\",\n"
             "    \"SystemNS\": \"\"\n"
             "  }\n"
             "]\n",
             "");
  for (const api::Request& r : store.requests()) {
    ASSERT_EQ(r.Task.size(), 1u);
    EXPECT_EQ(r.Task[0].Code, kZoneInfo);
    // One page holds at most 500 zones. The three zones here fit the first page, so each run asks
    // at offset 0 only.
    EXPECT_EQ(r.Task[0].View, (api::View{.Offset = 0, .Limit = 500, .Children = 1}));
    EXPECT_EQ(r.Task[0].Key, (std::vector<std::string>{"name", "system_ns"}));
  }
  // Three runs, one request each. Without this count the loop above would also pass if nothing had
  // been sent.
  EXPECT_EQ(store.requests().size(), 3u);
}

TEST_F(CommandsTest, ZonesOfAnEmptyAccount) {
  Store store({});
  useAccount(store);
  EXPECT_RUN(run({"zones"}), 0, "ZONE  NAMESERVER\n", "");
  // An account without zones prints null in JSON, whereas a zone without records prints an empty
  // array; scripts can depend on either form, so both are fixed by tests.
  EXPECT_RUN(run({"zones", "--output", "json"}), 0, "null\n", "");
}

// Names count up from z0.example to z(n-1).example. That is creation order, not alphabetical
// order: z2 comes before z10, so a listing that sorted its zones would not end with the expected
// name.
std::vector<Zone> manyZones(int n) {
  std::vector<Zone> zones;
  for (int i = 0; i < n; ++i) {
    zones.push_back(zone("z" + std::to_string(i) + ".example", "ns.korvath.example."));
  }
  return zones;
}

// Splits at each newline and keeps empty lines. Text after the last newline is dropped: "a\nb"
// gives just "a", so an unfinished last line shows up as a missing one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

// Checks where paging stops. A page shorter than 500 ends the listing, while a full page says
// nothing about what follows and needs another request. So 499 zones take one request, exactly 500
// take two, the second one empty, and 1200 take three pages of 500, 500 and 200.
TEST_F(CommandsTest, ZonesPageByPage) {
  struct Case {
    int zones;
    std::vector<int64_t> offsets;
  };
  const Case cases[] = {
      {0, {0}}, {499, {0}}, {500, {0, 500}}, {501, {0, 500}}, {1200, {0, 500, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zones);
    Store store(manyZones(c.zones));
    useAccount(store);
    const ProcessResult r = run({"zones"});
    // Stops the test on failure, because the checks below read the output line by line and would
    // only add noise.
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int64_t> offsets;
    // Collected before the JSON run further down, which uses the same store and would add its own
    // offsets to the list.
    for (const api::Request& req : store.requests()) offsets.push_back(req.Task.at(0).View->Offset);
    EXPECT_EQ(offsets, c.offsets);

    const std::vector<std::string> got = lines(r.out);
    ASSERT_EQ(got.size(), static_cast<size_t>(c.zones) + 1) << "the header and one line a zone";
    if (c.zones > 0) {  // the gateway's order, page after page
      // The name ends at the first blank, where the column padding starts, so the comparison does
      // not depend on the width that the longest name gives.
      EXPECT_EQ(got[1].substr(0, got[1].find(' ')), "z0.example");
      EXPECT_EQ(got.back().substr(0, got.back().find(' ')),
                "z" + std::to_string(c.zones - 1) + ".example");
    }
    // With 501 zones the second page holds z500.example alone. Its presence at the end of the
    // array shows that the pages are joined into one JSON document instead of printed one by one.
    if (c.zones == 501) {
      const ProcessResult json = run({"zones", "--output", "json"});
      ASSERT_EQ(json.status, 0) << json.err;
      size_t objects = 0;
      // In this two-space layout each zone object opens with a line holding exactly two blanks and
      // a brace, so counting those lines counts the zones.
      for (const std::string& line : lines(json.out)) objects += line == "  {";
      EXPECT_EQ(objects, 501u);
      EXPECT_TRUE(
          json.out.ends_with("    \"Name\": \"z500.example\",\n"
                             "    \"SystemNS\": \"ns.korvath.example.\"\n"
                             "  }\n"
                             "]\n"));
    }
  }
}

// The first two pages arrive intact and the third fails, yet standard output stays empty: zones
// are printed only once the last page is in, so a script never takes a partial list for the whole.
TEST_F(CommandsTest, ZonesFailingOnTheThirdPagePrintsNoZones) {
  Store store(manyZones(1200));
  store.setFault([](const api::Request& r) -> std::optional<Reply> {
    const api::Task& t = r.Task.at(0);
    // Only offset 1000 is refused; the requests at 0 and 500 fall through to the sandbox.
    if (t.View && t.View->Offset == 1000) return Reply::xml("unavailable", 503);
    return std::nullopt;
  });
  useAccount(store);
  EXPECT_RUN(
      run({"--retries", "0", "zones"}), 1, "",
      "error: gateway returned HTTP 503 (a server error at the gateway or a proxy before it, "
      "not a task error)\n");
  // Two pages served and one refused. With --retries 0 the refused page is asked for once, which
  // keeps this count exact.
  EXPECT_EQ(store.requests().size(), 3u);
}

// Output that cannot be written is an error, not a silent success.
TEST_F(CommandsTest, ListingToAFullDisk) {
  Store store({exampleCom()});
  useAccount(store);
  // Each command is one string, because it is pasted into a shell script and split into words
  // there.
  for (const std::string& command : {std::string("zones"), std::string("records list example.com"),
                                     std::string("--output json zones")}) {
    SCOPED_TRACE(command);
    // Goes through the shell for its redirection; on Linux each write to /dev/full fails with "no
    // space left on device". The argument after the script becomes $0, the path of the binary, and
    // exec puts the tool in the shell's place, so status and error text are the tool's own. The
    // environment and directory are passed by hand because this bypasses run().
    const ProcessResult r = testgw::runProcess(
        "/bin/sh", {"-c", "exec \"$0\" " + command + " >/dev/full", KORVATH_BINARY}, tool_.env(),
        tool_.dir().path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: write standard output: no space left on device\n");
  }
}

// --- records list ---

TEST_F(CommandsTest, RecordsList) {
  // The table shows the empty name as @ and puts an MX preference in front of the host, while a
  // record without a TTL shows 0.
  Store store({exampleCom(), zone("empty.example", "ns1.korvath.example.")});
  useAccount(store);
  EXPECT_RUN(run({"records", "list", "example.com"}), 0,
             "NAME  TYPE  VALUE               TTL\n"
             "@     A     192.0.2.1           3600\n"
             "@     MX    10 mx.example.com.  3600\n"
             "@     TXT   v=spf1 -all         300\n"
             "@     TXT   a<b&c               0\n"
             "www   A     192.0.2.10          3600\n"
             "www   A     192.0.2.11          7200\n",
             "");
  EXPECT_RUN(run({"records", "list", "example.com", "--type", "txt", "--output", "json"}), 0,
             "[\n"
             "  {\n"
             "    \"name\": \"@\",\n"
             "    \"type\": \"TXT\",\n"
             "    \"value\": \"v=spf1 -all\",\n"
             "    \"ttl\": 300\n"
             "  },\n"
             "  {\n"
             "    \"name\": \"@\",\n"
             "    \"type\": \"TXT\",\n"
             "    \"value\": \"a\\u003cb\\u0026c\",\n"
             "    \"ttl\": 0\n"
             "  }\n"
             "]\n",
             "");
  // A type the zone lacks matches nothing; a zone without records has none: never null. A blank
  // type is no type.
  EXPECT_RUN(run({"records", "list", "example.com", "--type", "AAAA"}), 0,
             "NAME  TYPE  VALUE  TTL\n", "");
  EXPECT_RUN(run({"records", "list", "example.com", "--type", "type28", "--output", "json"}), 0,
             "[]\n", "");
  EXPECT_RUN(run({"records", "list", "example.com", "--type", " "}), 1, "",
             "error: unknown record type \" \": use a type such as A, AAAA, CNAME, MX or TXT, or "
             "TYPEnnn\n");
  EXPECT_RUN(run({"records", "list", "empty.example", "--output", "json", "--dry-run"}), 0, "[]\n",
             "");
  EXPECT_RUN(run({"records", "list", "empty.example"}), 0, "NAME  TYPE  VALUE  TTL\n", "");
  // Covers all the runs above that reached the gateway, the dry run included. The run with the
  // blank type fails on its flag.
  for (const api::Request& r : store.requests()) {
    EXPECT_EQ(r.Task.at(0).Code, kZoneInfo);
    EXPECT_EQ(r.Task.at(0).Key, (std::vector<std::string>{"name", "system_ns", "soa"}));
  }
}

// --- records set ---

TEST_F(CommandsTest, SetReplacesEveryValueInOneUpdate) {
  Store store({exampleCom()});
  useAccount(store);
  // --output is not looked at by the writing commands.
  EXPECT_RUN(run({"records", "set", "example.com", "--name", "www", "--type", "a", "--value",
                  "192.0.2.20", "--value", "192.0.2.21", "--output", "yaml"}),
             0, "set a 192.0.2.20, 192.0.2.21 at www in zone example.com\n", "");

  const std::vector<testgw::Received> received = store.received();
  // The first request reads the zone, the second changes it. The write needs that read for the
  // records to remove, the TTL to carry over and the zone's system name server.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205", "0202001"}));
  // The additions in capitals with the first current TTL, the removals whole (each its own
  // TTL), and the zone's system name server.
  EXPECT_EQ(
      received[1].body,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<request><auth><user>ops</user><password> p@ss word </password><context>10</context>"
      "</auth><language>en</language><task><code>0202001</code><zone><name>example.com</name>"
      "<system_ns>ns1.korvath.example.</system_ns></zone><default>"
      "<rr_add><name>www</name><type>A</type><value>192.0.2.20</value><ttl>3600</ttl></rr_add>"
      "<rr_add><name>www</name><type>A</type><value>192.0.2.21</value><ttl>3600</ttl></rr_add>"
      "<rr_rem><name>www</name><type>A</type><value>192.0.2.10</value><ttl>3600</ttl></rr_rem>"
      "<rr_rem><name>www</name><type>A</type><value>192.0.2.11</value><ttl>7200</ttl></rr_rem>"
      "</default></task></request>");

  // The two www addresses are the last records of the example, and the sandbox appends what it
  // adds, so the new ones follow in the order of the --value flags.
  std::vector<Record> want(kExampleRecords.begin(), kExampleRecords.end() - 2);
  want.push_back(rr("www", "A", "192.0.2.20", 3600));
  want.push_back(rr("www", "A", "192.0.2.21", 3600));
  EXPECT_EQ(recordsOf(store, "example.com"), want);
}

// Looks at the update as sent, not only at the stored result. The TTL case has two current TXT
// records with TTL 300 and 0; the new record takes 300, the first that is set. A name without
// records has no TTL to take over, so its addition carries none.
TEST_F(CommandsTest, SetUpdates) {
  struct Case {
    std::string label;
    Args flags;
    std::string out;
    api::Update update;
  };
  const Case cases[] = {
      {"a given ttl",
       {"--type", "A", "--value", "192.0.2.2", "--ttl", "300"},
       "set A 192.0.2.2 at @ in zone example.com\n",
       {.RRAdd = {rr("", "A", "192.0.2.2", 300)}, .RRRem = {rr("", "A", "192.0.2.1", 3600)}}},
      {"the empty name is the apex; ttl 0 takes the first current ttl that is set",
       {"--name", "", "--type", "txt", "--value", "v=spf1 ~all"},
       "set txt v=spf1 ~all at @ in zone example.com\n",
       {.RRAdd = {rr("", "TXT", "v=spf1 ~all", 300)},
        .RRRem = {rr("", "TXT", "v=spf1 -all", 300), rr("", "TXT", "a<b&c")}}},
      {"a new name; a value given twice is added once, without ttl",
       {"--name", "new", "--type", "TXT", "--value", "x,y", "--value", "x,y"},
       "set TXT x,y at new in zone example.com\n",
       {.RRAdd = {rr("new", "TXT", "x,y")}, .RRRem = {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new store for each case, since an earlier set would change which records the next one has
    // to remove.
    Store store({exampleCom()});
    useAccount(store);
    Args args = {"records", "set", "example.com"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_RUN(run(args), 0, c.out, "");
    EXPECT_EQ(sentUpdate(store), c.update);
    // The last request is the update. None of these records has a preference, so the element must
    // be absent, not sent as zero.
    EXPECT_EQ(store.received().back().body.find("<pref>"), std::string::npos);
  }
}

// The dry run does read the zone, as its plan shows the stored records with their TTLs and the one
// that the new value would inherit: 3600, from the first www address.
TEST_F(CommandsTest, SetDryRunSendsNoUpdate) {
  Store store({exampleCom()});
  useAccount(store);
  EXPECT_RUN(run({"records", "set", "example.com", "--name", "www", "--type", "a", "--value",
                  "192.0.2.20", "--dry-run"}),
             0,
             std::string("zone example.com: set 1 a record(s) at www\n"
                         "  - A 192.0.2.10 (ttl 3600)\n"
                         "  - A 192.0.2.11 (ttl 7200)\n"
                         "  + A 192.0.2.20 (ttl 3600)\n") +
                 kDryRunLine,
             "");
  // One read and no update, and the stored records confirm it.
  EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205"}));
  EXPECT_EQ(recordsOf(store, "example.com"), kExampleRecords);
}

// The empty text given to --value is one value, the empty text, and goes to the gateway as such;
// this gateway refuses to add a record without a value, and nothing changes.
TEST_F(CommandsTest, SetAnEmptyValue) {
  Store store({exampleCom()});
  useAccount(store);
  EXPECT_RUN(
      run({"records", "set", "example.com", "--name", "www", "--type", "TXT", "--value", ""}), 1,
      "",
      "error: EF02023: record to add needs a type and a value in UTF-8 "
      "(object: rr www TXT )\n");
  // The update did leave the tool, so the refusal above is the gateway's answer and not a check of
  // the tool's own. There is no TXT at www yet, hence nothing to remove.
  EXPECT_EQ(sentUpdate(store), (api::Update{.RRAdd = {rr("www", "TXT", "")}, .RRRem = {}}));
  EXPECT_EQ(recordsOf(store, "example.com"), kExampleRecords);
}

// An MX keeps its preference through a write: the removal names the record whole, the addition
// takes the preference given or the current one, and every line the user reads shows it.
TEST_F(CommandsTest, MXPreferenceSurvivesASet) {
  struct Case {
    std::string label;
    Args flags;
    std::string dryOut;
    std::string out;
    Record added;
  };
  // The record the removal has to repeat in full in both cases, including the one where the
  // addition has another preference and TTL.
  const Record current = rr("", "MX", "mx.example.com.", 3600, 10);
  const Case cases[] = {
      {"the current preference carries over",
       {"--type", "mx", "--value", "mail.example.com."},
       "zone example.com: set 1 mx record(s) at @\n"
       "  - MX 10 mx.example.com. (ttl 3600)\n"
       "  + MX 10 mail.example.com. (ttl 3600)\n",
       "set mx 10 mail.example.com. at @ in zone example.com\n",
       rr("", "MX", "mail.example.com.", 3600, 10)},
      {"--pref changes it",
       {"--type", "MX", "--value", "mail.example.com.", "--pref", "20", "--ttl", "60"},
       "zone example.com: set 1 MX record(s) at @\n"
       "  - MX 10 mx.example.com. (ttl 3600)\n"
       "  + MX 20 mail.example.com. (ttl 60)\n",
       "set MX 20 mail.example.com. at @ in zone example.com\n",
       rr("", "MX", "mail.example.com.", 60, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Store store({exampleCom()});
    useAccount(store);
    Args args = {"records", "set", "example.com"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The dry run comes first, while the store still holds the original record; after the real set
    // its plan would be a different one.
    Args dry = args;
    dry.push_back("--dry-run");
    EXPECT_RUN(run(dry), 0, c.dryOut + kDryRunLine, "");
    EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205"}));

    EXPECT_RUN(run(args), 0, c.out, "");
    EXPECT_EQ(sentUpdate(store), (api::Update{.RRAdd = {c.added}, .RRRem = {current}}));
    const std::string body = store.received().back().body;
    // The closing rr_rem tag ties the match to the removal: it must carry the old TTL and
    // preference even when the addition carries 60 and 20.
    EXPECT_NE(body.find("<ttl>3600</ttl><pref>10</pref></rr_rem>"), std::string::npos) << body;
    std::vector<Record> want = kExampleRecords;
    // Index 1 is the example's only MX; its replacement goes to the end of the stored list.
    want.erase(want.begin() + 1);
    want.push_back(c.added);
    EXPECT_EQ(recordsOf(store, "example.com"), want);
  }
}

// Of two MX records, a delete by value removes the one named, with its preference, and the
// other keeps its own.
TEST_F(CommandsTest, MXDeleteOfOneValue) {
  const Record mx1 = rr("", "MX", "mx1.mx.example.", 3600, 10);
  // Has no TTL, so that the removal can be checked for leaving the ttl element out while still
  // sending the preference.
  const Record mx2 = rr("", "MX", "mx2.mx.example.", 0, 20);
  Store store({zone("mx.example", "ns1.korvath.example.", {mx1, mx2})});
  useAccount(store);
  // The second value exists nowhere in the zone. One match is enough for the delete to succeed.
  const Args args = {"records", "delete",          "mx.example", "--type",          "MX",
                     "--value", "mx2.mx.example.", "--value",    "gone.mx.example."};
  Args dry = args;
  dry.push_back("--dry-run");
  // The dry run names just the record that would go, whereas the real run's message below repeats
  // both values given and adds the preference to the one it found.
  EXPECT_RUN(
      run(dry), 0,
      std::string("would remove MX 20 mx2.mx.example. at @ in zone mx.example\n") + kDryRunLine,
      "");
  EXPECT_RUN(run(args), 0,
             "removed MX 20 mx2.mx.example., gone.mx.example. from @ in zone mx.example\n", "");
  EXPECT_EQ(sentUpdate(store), (api::Update{.RRAdd = {}, .RRRem = {mx2}}));
  // Follows from the TTL of 0: the preference comes directly after the value, with no ttl element
  // between them.
  EXPECT_NE(store.received().back().body.find(
                "<rr_rem><name></name><type>MX</type><value>mx2.mx.example.</value>"
                "<pref>20</pref></rr_rem>"),
            std::string::npos)
      << store.received().back().body;
  EXPECT_EQ(recordsOf(store, "mx.example"), std::vector<Record>{mx1});

  // The JSON value is the bare host, with the preference in a field of its own; only the table
  // joins the two.
  EXPECT_RUN(run({"records", "list", "mx.example", "--output", "json"}), 0,
             "[\n"
             "  {\n"
             "    \"name\": \"@\",\n"
             "    \"type\": \"MX\",\n"
             "    \"value\": \"mx1.mx.example.\",\n"
             "    \"ttl\": 3600,\n"
             "    \"pref\": 10\n"
             "  }\n"
             "]\n",
             "");
}

// A name with one final dot that ends in the zone's name is absolute, in any letter case of the
// zone; the messages show the name as typed, the gateway gets it relative.
TEST_F(CommandsTest, AbsoluteNames) {
  struct Case {
    std::string label;
    Args args;
    std::string dryOut;
    std::string out;
    api::Update update;
  };
  const Case cases[] = {
      {"set below the zone",
       {"records", "set", "example.com", "--name", "www.Example.COM.", "--type", "A", "--value",
        "192.0.2.30"},
       "zone example.com: set 1 A record(s) at www\n"
       "  - A 192.0.2.10 (ttl 3600)\n"
       "  - A 192.0.2.11 (ttl 7200)\n"
       "  + A 192.0.2.30 (ttl 3600)\n",
       "set A 192.0.2.30 at www.Example.COM. in zone example.com\n",
       {.RRAdd = {rr("www", "A", "192.0.2.30", 3600)},
        .RRRem = {rr("www", "A", "192.0.2.10", 3600), rr("www", "A", "192.0.2.11", 7200)}}},
      {"delete at the apex of a zone given with its final dot",
       {"records", "delete", "example.com.", "--name", "example.com.", "--type", "TXT", "--value",
        "v=spf1 -all"},
       "would remove TXT v=spf1 -all at @ in zone example.com.\n",
       "removed TXT v=spf1 -all from example.com. in zone example.com.\n",
       {.RRAdd = {}, .RRRem = {rr("", "TXT", "v=spf1 -all", 300)}}},
      {"delete below the zone",
       {"records", "delete", "example.com", "--name", "www.example.com.", "--type", "A"},
       "would remove A 192.0.2.10 at www in zone example.com\n"
       "would remove A 192.0.2.11 at www in zone example.com\n",
       "removed A (all) from www.example.com. in zone example.com\n",
       {.RRAdd = {},
        .RRRem = {rr("www", "A", "192.0.2.10", 3600), rr("www", "A", "192.0.2.11", 7200)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Store store({exampleCom()});
    useAccount(store);
    Args dry = c.args;
    dry.push_back("--dry-run");
    // Done before the real run, whose records would otherwise be gone already. It sends no update,
    // so sentUpdate() below finds the one from the real run.
    EXPECT_RUN(run(dry), 0, c.dryOut + kDryRunLine, "");
    EXPECT_RUN(run(c.args), 0, c.out, "");
    EXPECT_EQ(sentUpdate(store), c.update);
  }
}

// --- records delete ---

TEST_F(CommandsTest, DeleteDryRunThenDelete) {
  Store store({exampleCom()});
  useAccount(store);
  // Without --name the apex is meant, and without --value all records of the type. The plan shows
  // the stored type in capitals, one line a record, while the real run repeats the type as typed
  // and says "(all)".
  EXPECT_RUN(run({"records", "delete", "example.com", "--type", "txt", "--dry-run"}), 0,
             std::string("would remove TXT v=spf1 -all at @ in zone example.com\n"
                         "would remove TXT a<b&c at @ in zone example.com\n") +
                 kDryRunLine,
             "");
  EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205"}));
  EXPECT_EQ(recordsOf(store, "example.com"), kExampleRecords);

  EXPECT_RUN(run({"records", "delete", "example.com", "--type", "txt"}), 0,
             "removed txt (all) from @ in zone example.com\n", "");
  EXPECT_EQ(sentUpdate(store),
            (api::Update{.RRAdd = {},
                         .RRRem = {rr("", "TXT", "v=spf1 -all", 300), rr("", "TXT", "a<b&c")}}));
  std::vector<Record> want = kExampleRecords;
  // Removes indexes 2 and 3, the two TXT records; the end of an erase range is not included.
  want.erase(want.begin() + 2, want.begin() + 4);
  EXPECT_EQ(recordsOf(store, "example.com"), want);
}

// Names match without regard to letter case: WWW finds the record www, and the removal carries the
// stored spelling and TTL. The value that matches nothing is left out of the update but still
// appears in the final message.
TEST_F(CommandsTest, DeleteSomeOfTheGivenValues) {
  Store store({exampleCom()});
  useAccount(store);
  const Args args = {"records", "delete",  "example.com", "--name",  "WWW",       "--type",
                     "A",       "--value", "192.0.2.11",  "--value", "192.0.2.99"};
  Args dry = args;
  dry.push_back("--dry-run");
  EXPECT_RUN(run(dry), 0,
             std::string("would remove A 192.0.2.11 at www in zone example.com\n") + kDryRunLine,
             "");
  EXPECT_RUN(run(args), 0, "removed A 192.0.2.11, 192.0.2.99 from WWW in zone example.com\n", "");
  EXPECT_EQ(sentUpdate(store),
            (api::Update{.RRAdd = {}, .RRRem = {rr("www", "A", "192.0.2.11", 7200)}}));
  std::vector<Record> want = kExampleRecords;
  want.pop_back();
  EXPECT_EQ(recordsOf(store, "example.com"), want);
}

// The dry run reads a name exactly as the removal does: "\@" is a record literally named "@",
// "@." is no name of the zone, and an empty --value is one value that only an empty record
// value matches.
TEST_F(CommandsTest, DeleteDryRunAgreesWithTheRemoval) {
  struct Case {
    std::string label;
    Args flags;
    std::string dryOut;  // empty: the dry run fails with dryErr
    std::string dryErr;
    std::string out;
    std::string err;
    std::vector<Record> left;
  };
  // These three TXT records differ just enough to show a wrong match: one at the apex, one whose
  // name really is "@", and one at the apex with an empty value.
  const Record apex = rr("", "TXT", "apex", 60);
  const Record literalAt = rr("@", "TXT", "literal", 60);
  const Record emptyValue = rr("", "TXT", "", 60);
  // The first case deletes only the literal "@" record, although its plan line reads "at @" as it
  // would for the apex. In the last case the empty value matches nothing at that name, and the
  // delete must fail instead of treating it as if --value were not given and removing "literal".
  const Case cases[] = {
      {"\\@ names the record called @",
       {"--name", "\\@", "--type", "TXT"},
       "would remove TXT literal at @ in zone at.example\n",
       "",
       "removed TXT (all) from \\@ in zone at.example\n",
       "",
       {apex, emptyValue}},
      {"@. is outside the zone",
       {"--name", "@.", "--type", "TXT"},
       "",
       "error: name \"@.\" is outside zone at.example\n",
       "",
       "error: name \"@.\" is outside zone at.example\n",
       {apex, literalAt, emptyValue}},
      {"an empty value is one value",
       {"--type", "TXT", "--value", ""},
       "would remove TXT  at @ in zone at.example\n",
       "",
       "removed TXT  from @ in zone at.example\n",
       "",
       {apex, literalAt}},
      {"an empty value is never every value",
       {"--name", "\\@", "--type", "TXT", "--value", ""},
       "",
       "error: nothing to delete: none of the given values is a TXT record at \\@\n",
       "",
       "error: none of the given values is a TXT record named \"\\\\@\" in zone at.example\n",
       {apex, literalAt, emptyValue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Store store({zone("at.example", "ns1.korvath.example.", {apex, literalAt, emptyValue})});
    useAccount(store);
    Args args = {"records", "delete", "at.example"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Args dry = args;
    dry.push_back("--dry-run");
    // An empty dryOut marks the cases where the dry run has to fail too. The expected status of
    // the real run is likewise derived from whether an error text is given.
    if (c.dryOut.empty()) {
      EXPECT_RUN(run(dry), 1, "", c.dryErr);
    } else {
      EXPECT_RUN(run(dry), 0, c.dryOut + kDryRunLine, "");
    }
    EXPECT_RUN(run(args), c.err.empty() ? 0 : 1, c.out, c.err);
    // Compares all that is left, so a delete that hits the wrong record fails even if its message
    // is right.
    EXPECT_EQ(recordsOf(store, "at.example"), c.left);
  }
}

// --- writes a script repeats ---

// An ACME DNS-01 hook pair for a certificate of example.com and *.example.com: two adds at one
// name leave both values; the same add again, and a clean-up run twice, send no update and exit 0.
TEST_F(CommandsTest, AcmeChallengeHooks) {
  Store store({exampleCom()});
  useAccount(store);
  const std::string name = "_acme-challenge";
  // Repeating the same token repeats the same command, which is how a retried hook looks to the
  // tool.
  auto add = [&](const std::string& token) {
    return run({"records", "add", "example.com", "--name", name, "--type", "TXT", "--value", token,
                "--ttl", "60"});
  };
  // With ignore set, a missing record counts as success; without it the same situation is an
  // error.
  auto del = [&](const std::string& token, bool ignore) {
    Args args = {"records", "delete", "example.com", "--name", name,
                 "--type",  "TXT",    "--value",     token};
    if (ignore) args.push_back("--ignore-not-found");
    return run(args);
  };
  // Counts updates only. Each hook also reads the zone first, so the number of requests would not
  // show whether anything was changed.
  auto updates = [&] {
    size_t n = 0;
    for (const std::string& code : store.tasks()) n += code == kZoneUpdate ? 1 : 0;
    return n;
  };

  EXPECT_RUN(add("tokA"), 0, "added TXT tokA at _acme-challenge in zone example.com\n", "");
  // An add leaves the values already at the name in place, unlike a set, which would have removed
  // tokA here.
  EXPECT_RUN(add("tokB"), 0, "added TXT tokB at _acme-challenge in zone example.com\n", "");
  EXPECT_EQ(updates(), 2u);
  EXPECT_RUN(run({"records", "list", "example.com", "--type", "txt"}), 0,
             "NAME             TYPE  VALUE        TTL\n"
             "@                TXT   v=spf1 -all  300\n"
             "@                TXT   a<b&c        0\n"
             "_acme-challenge  TXT   tokA         60\n"
             "_acme-challenge  TXT   tokB         60\n",
             "");
  // The first hook retried: the read alone.
  const size_t sent = store.received().size();
  EXPECT_RUN(
      add("tokA"), 0,
      "nothing to change: TXT tokA at _acme-challenge in zone example.com is already there\n", "");
  // Exactly one request more than before: the read that found the value already there.
  EXPECT_EQ(store.received().size(), sent + 1);
  EXPECT_EQ(updates(), 2u);

  EXPECT_RUN(del("tokA", false), 0, "removed TXT tokA from _acme-challenge in zone example.com\n",
             "");
  EXPECT_RUN(del("tokB", true), 0, "removed TXT tokB from _acme-challenge in zone example.com\n",
             "");
  // Two adds and two deletes. The runs after this point must leave the count at four.
  EXPECT_EQ(updates(), 4u);
  // The same finding is told in two ways: with --ignore-not-found as a notice on standard output
  // with status 0, and without it, in the next run, as an error on standard error with status 1.
  EXPECT_RUN(del("tokA", true), 0,
             "nothing to change: none of the given values is a TXT record named "
             "\"_acme-challenge\" in zone example.com\n",
             "");
  EXPECT_RUN(del("tokA", false), 1, "",
             "error: none of the given values is a TXT record named \"_acme-challenge\" in zone "
             "example.com\n");
  EXPECT_EQ(updates(), 4u);
  // After adds and clean-up the zone is back where it began, with the TXT records at the apex
  // untouched.
  EXPECT_EQ(recordsOf(store, "example.com"), kExampleRecords);
}

// A set repeated sends the read alone, and its plan says "changed": false where the first run's
// said true.
TEST_F(CommandsTest, SetRepeatedChangesNothing) {
  Store store({exampleCom()});
  useAccount(store);
  const Args set = {"records", "set",          "example.com", "--name", "home",     "--type", "A",
                    "--value", "198.51.100.7", "--ttl",       "300",    "--output", "json"};
  // Builds the expected JSON plan. The removed list is fixed as empty because no record exists at
  // this name before the first run; the added text is inserted as it is, so it must bring its own
  // indentation.
  auto plan = [](bool changed, const std::string& added) {
    return std::string("{\n  \"zone\": \"example.com\",\n  \"changed\": ") +
           (changed ? "true" : "false") + ",\n  \"removed\": [],\n  \"added\": " + added + "\n}\n";
  };
  EXPECT_RUN(run(set), 0,
             plan(true,
                  "[\n    {\n      \"name\": \"home\",\n      \"type\": \"A\",\n"
                  "      \"value\": \"198.51.100.7\",\n      \"ttl\": 300\n    }\n  ]"),
             "");
  EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205", "0202001"}));
  // The record that is already there is not listed under "added": the plan holds changes, not the
  // wanted state.
  EXPECT_RUN(run(set), 0, plan(false, "[]"), "");
  EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205", "0202001", "0205"}));
  // Drops the last two arguments, --output and json, to get the same command with text output.
  // They must therefore stay at the end of the list above.
  Args text(set.begin(), set.end() - 2);
  EXPECT_RUN(run(text), 0,
             "nothing to change: A 198.51.100.7 at home in zone example.com is already there\n",
             "");
  // Three runs made three reads and a single update, the one from the first run.
  EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205", "0202001", "0205", "0205"}));
}

// What a write refuses before anything is sent: not even the read.
TEST_F(CommandsTest, RefusalsSendNothing) {
  Store store({exampleCom()});
  useAccount(store);
  // Each case can be decided from the arguments alone: a name outside the zone, a misspelled type,
  // a control character that XML 1.0 has no way to express, and a preference given twice with
  // different values.
  const struct {
    Args args;
    std::string err;
  } cases[] = {
      {{"records", "set", "example.com", "--name", "www.other.org.", "--type", "A", "--value",
        "192.0.2.1"},
       "error: name \"www.other.org.\" is outside zone example.com\n"},
      {{"records", "list", "example.com", "--type", "TXTX"},
       "error: unknown record type \"TXTX\": did you mean TXT?\n"},
      {{"records", "add", "example.com", "--type", "TXT", "--value", "a\x1b"},
       "error: --value \"a\\x1b\" holds U+001B, which XML 1.0 cannot carry\n"},
      {{"records", "set", "example.com", "--type", "MX", "--value", "10 mx1.example.com.", "--pref",
        "20"},
       "error: value \"10 mx1.example.com.\" has preference 10, --pref 20: give one of them\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_RUN(run(c.args), 1, "", c.err);
  }
  // Has to stand before the listing below, which does reach the gateway.
  EXPECT_TRUE(store.received().empty());
  // A real type that the zone lacks is an empty listing.
  EXPECT_RUN(run({"records", "list", "example.com", "--type", "caa"}), 0,
             "NAME  TYPE  VALUE  TTL\n", "");
}

// An MX given in the form the listing shows it stores its preference and its host.
TEST_F(CommandsTest, MXValueInZoneFileForm) {
  // The zone starts without records, so there is no current TTL to take over and the new record is
  // stored with 0.
  Store store({zone("mx.example", "ns1.korvath.example.")});
  useAccount(store);
  EXPECT_RUN(
      run({"records", "set", "mx.example", "--type", "MX", "--value", "10 mx1.example.com."}), 0,
      "set MX 10 mx1.example.com. at @ in zone mx.example\n", "");
  // The value "10 mx1.example.com." was split: the host alone is stored as the value and 10 as the
  // preference. The listing below joins them again.
  EXPECT_EQ(recordsOf(store, "mx.example"),
            std::vector<Record>{rr("", "MX", "mx1.example.com.", 0, 10)});
  EXPECT_RUN(run({"records", "list", "mx.example"}), 0,
             "NAME  TYPE  VALUE                TTL\n"
             "@     MX    10 mx1.example.com.  0\n",
             "");
}

// --- failures ---

// Every command checks its own flags first: neither ".env" (here readable by others and
// incomplete) nor the environment is read, and nothing is sent.
// With --output json a write prints its plan, records whole, in its dry run and its real run
// alike; any other --output leaves its text as it was.
TEST_F(CommandsTest, WritesPrintTheirPlanAsJSON) {
  Store store({exampleCom()});
  useAccount(store);
  // The same text is expected from the dry run and from the real run. The added record shows TTL
  // 3600 and preference 10, both taken over from the record it replaces, as the command gives
  // neither.
  const std::string setPlan =
      "{\n"
      "  \"zone\": \"example.com\",\n"
      "  \"changed\": true,\n"
      "  \"removed\": [\n"
      "    {\n"
      "      \"name\": \"@\",\n"
      "      \"type\": \"MX\",\n"
      "      \"value\": \"mx.example.com.\",\n"
      "      \"ttl\": 3600,\n"
      "      \"pref\": 10\n"
      "    }\n"
      "  ],\n"
      "  \"added\": [\n"
      "    {\n"
      "      \"name\": \"@\",\n"
      "      \"type\": \"MX\",\n"
      "      \"value\": \"mx2.example.com.\",\n"
      "      \"ttl\": 3600,\n"
      "      \"pref\": 10\n"
      "    }\n"
      "  ]\n"
      "}\n";
  const Args set = {"records", "set", "example.com", "--type", "MX", "--value", "mx2.example.com."};
  Args dry = set;
  dry.insert(dry.end(), {"--dry-run", "--output", "json"});
  // No dry-run line follows the plan, so the output can be parsed as JSON as it stands.
  EXPECT_RUN(run(dry), 0, setPlan, "");
  EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205"}));
  Args real = set;
  real.insert(real.end(), {"--output", " JSON "});
  EXPECT_RUN(run(real), 0, setPlan, "");
  // The dry run accounts for the first read, the real run for the second read and the update. That
  // the zone was still unchanged after the dry run is why both plans agree.
  EXPECT_EQ(store.tasks(), (std::vector<std::string>{"0205", "0205", "0202001"}));

  EXPECT_RUN(run({"records", "delete", "example.com", "--type", "TXT", "--value", "a<b&c",
                  "--output", "json"}),
             0,
             "{\n"
             "  \"zone\": \"example.com\",\n"
             "  \"changed\": true,\n"
             "  \"removed\": [\n"
             "    {\n"
             "      \"name\": \"@\",\n"
             "      \"type\": \"TXT\",\n"
             "      \"value\": \"a\\u003cb\\u0026c\",\n"
             "      \"ttl\": 0\n"
             "    }\n"
             "  ],\n"
             "  \"added\": []\n"
             "}\n",
             "");
  // Takes the last request instead of sentUpdate(), which would return the earlier update of the
  // MX record.
  EXPECT_EQ(store.requests().back().Task.at(0).Default,
            (api::Update{.RRAdd = {}, .RRRem = {rr("", "TXT", "a<b&c")}}));
  // An unknown format is ignored here and gives the text message, while the reading commands
  // refuse it.
  EXPECT_RUN(run({"records", "delete", "example.com", "--name", "www", "--type", "A", "--value",
                  "192.0.2.11", "--output", "yaml"}),
             0, "removed A 192.0.2.11 from www in zone example.com\n", "");
}

TEST_F(CommandsTest, FlagsAreCheckedBeforeTheSettings) {
  Store store({exampleCom()});
  // Would give itself away if it were read: mode 0644 causes the permission warning and the
  // missing password and context an error. The expected texts below contain neither.
  writeEnvFile("KORVATH_USER=ops\n", 0644);
  // Points the tool at the store, so that a request sent too early would be seen by the last
  // check.
  tool_.setenv("KORVATH_ENDPOINT", store.url());
  const std::string typeRequired = "error: --type is required, for example TXT, A or AAAA\n";
  struct Case {
    Args args;
    std::string err;
  };
  // Where several flags are wrong, the order of checks shows: a set with neither type nor value
  // complains about the type. A type made of blanks counts as missing, a no-break space included.
  // A preference must suit the record type and lie from 1 to 65535, so 0 is refused rather than
  // read as "not given".
  const Case cases[] = {
      {{"zones", "--output", "xml"}, "error: unknown output format \"xml\": use table or json\n"},
      {{"records", "list", "example.com", "--output", " yaml\t"},
       "error: unknown output format \" yaml\\t\": use table or json\n"},
      {{"records", "set", "example.com"}, typeRequired},
      {{"records", "set", "example.com", "--type", " \t", "--value", "x"}, typeRequired},
      {{"records", "set", "example.com", "--type", "A"}, "error: --value is required\n"},
      {{"records", "delete", "example.com", "--value", "x"}, typeRequired},
      {{"records", "delete", "example.com", "--type", "\u00a0", "--dry-run"}, typeRequired},
      {{"records", "set", "example.com", "--type", "TXT", "--value", "x", "--pref", "10"},
       "error: --pref is only for MX and SRV records, not TXT\n"},
      {{"records", "set", "example.com", "--type", "mx", "--value", "x", "--pref", "0"},
       "error: invalid --pref 0: use a preference from 1 to 65535\n"},
      {{"records", "set", "example.com", "--type", "SRV", "--value", "x", "--pref=65536"},
       "error: invalid --pref 65536: use a preference from 1 to 65535\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_RUN(run(c.args), 1, "", c.err);
  }
  EXPECT_TRUE(store.received().empty());
}

// Errors that appear only after the zone has been read. A zone the gateway does not know gives the
// same message in dry and real runs, since both begin with that read; a delete that matches
// nothing is worded differently in the two.
TEST_F(CommandsTest, GatewayRefusals) {
  Store store({exampleCom()});
  useAccount(store);
  const std::string noZone = "error: EF02020: no such zone exists (object: zone nosuch.example)\n";
  struct Case {
    Args args;
    std::string err;
  };
  const Case cases[] = {
      {{"records", "list", "nosuch.example"}, noZone},
      {{"records", "set", "nosuch.example", "--type", "A", "--value", "192.0.2.1"}, noZone},
      {{"records", "set", "nosuch.example", "--type", "A", "--value", "192.0.2.1", "--dry-run"},
       noZone},
      {{"records", "delete", "nosuch.example", "--type", "A"}, noZone},
      {{"records", "delete", "nosuch.example", "--type", "A", "--dry-run"}, noZone},
      {{"records", "delete", "example.com", "--type", "CNAME", "--dry-run"},
       "error: nothing to delete: no CNAME record at @\n"},
      {{"records", "delete", "example.com", "--name", "www", "--type", "A", "--value", "192.0.2.99",
        "--dry-run"},
       "error: nothing to delete: none of the given values is a A record at www\n"},
      {{"records", "delete", "example.com", "--type", "CNAME"},
       "error: no CNAME record named \"@\" in zone example.com\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.at(1) + " " + c.args.back());
    EXPECT_RUN(run(c.args), 1, "", c.err);
  }
  // No run got as far as an update: each failed at its read or on what the read returned.
  for (const std::string& code : store.tasks()) EXPECT_EQ(code, kZoneInfo);
  EXPECT_EQ(recordsOf(store, "example.com"), kExampleRecords);
}

// A zone read back without its system name server cannot be changed: the dry runs say so just
// as the real runs do, and print nothing else.
TEST_F(CommandsTest, ZoneWithoutSystemNameServer) {
  // Such a zone can still be read; it is the update that has to name the system name server, so
  // writes stop between the read and the update.
  Store store({zone("nons.example", "", {rr("", "TXT", "x", 60)})});
  useAccount(store);
  const std::string err =
      "error: zone nons.example came back without a system_ns, cannot update it\n";
  for (const Args& args : {
           Args{"records", "set", "nons.example", "--type", "TXT", "--value", "y"},
           Args{"records", "set", "nons.example", "--type", "TXT", "--value", "y", "--dry-run"},
           Args{"records", "delete", "nons.example", "--type", "TXT"},
           Args{"records", "delete", "nons.example", "--type", "TXT", "--dry-run"},
       }) {
    SCOPED_TRACE(args.back());
    EXPECT_RUN(run(args), 1, "", err);
  }
  // One read for each of the four commands and no update.
  EXPECT_EQ(store.tasks(), (std::vector<std::string>(4, "0205")));
}

// --- credentials ---

TEST_F(CommandsTest, PermissionWarning) {
  Store store({});
  // The same .env is rewritten for each mode. A failure trace shows the mode in decimal, so 0644
  // appears as 420.
  for (mode_t mode : {0644, 0640, 0604, 0600, 0700}) {
    SCOPED_TRACE(mode);
    char octal[8];
    std::snprintf(octal, sizeof octal, "0%o", static_cast<unsigned>(mode));
    writeEnvFile(
        "KORVATH_USER=ops\nKORVATH_PASSWORD=\" p@ss word \"\nKORVATH_CONTEXT=10\n"
        "KORVATH_ENDPOINT=" +
            store.url() + "\n",
        mode);
    // Any permission bit for group or others brings the warning: 0640 and 0604 do, 0600 and 0700
    // do not, as the owner's bits are not looked at. The warning goes to standard error and does
    // not stop the run, which still exits with 0.
    const std::string warning = (mode & 077) == 0 ? ""
                                                  : std::string(
                                                        "warning: .env holds your password and is "
                                                        "readable by others (mode ") +
                                                        octal + "); run: chmod 600 .env\n";
    EXPECT_RUN(run({"zones"}), 0, "ZONE  NAMESERVER\n", warning);
  }
}

// Each case must end before a request is made. The file is written with mode 0644, so the
// permission warning precedes the error where the file parses but settings are missing; the parse
// errors are expected without it. Messages about a broken file name the line or the variable but
// never the value, which might be a password.
TEST_F(CommandsTest, SettingsThatFail) {
  struct Case {
    std::string label;
    std::optional<std::string> envFile;  // the contents of .env; nullopt: none; "/": a directory
    std::map<std::string, std::string> env;
    std::string err;
  };
  const Case cases[] = {
      {"nothing anywhere",
       std::nullopt,
       {},
       "error: missing KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT: set them in .env or in "
       "the environment\n"},
      {"the warning comes first",
       "KORVATH_USER=ops\nKORVATH_PASSWORD=pw\n",
       {},
       "warning: .env holds your password and is readable by others (mode 0644); run: chmod 600 "
       ".env\nerror: missing KORVATH_CONTEXT: set them in .env or in the environment\n"},
      {"an empty variable wins over .env",
       "KORVATH_USER=ops\n",
       {{"KORVATH_USER", ""}, {"KORVATH_PASSWORD", "pw"}, {"KORVATH_CONTEXT", "10"}},
       "warning: .env holds your password and is readable by others (mode 0644); run: chmod 600 "
       ".env\nerror: missing KORVATH_USER: set them in .env or in the environment\n"},
      {"a directory", "/", {}, "error: .env is a directory, expected a dotenv file\n"},
      {"a parse error shows no value",
       "KORVATH_USER=ops\nKORVATH_PASSWORD-s3cret=x\n",
       {},
       "error: parse .env: line 2: unexpected character \"-\" in variable name\n"},
      {"an open quote shows no value",
       "KORVATH_PASSWORD=\"s3cret\nKORVATH_USER=ops\n",
       {},
       "error: parse .env: line 1: unterminated quoted value KORVATH_PASSWORD\n"},
      {"a pair without a name",
       "KORVATH_USER=ops\n=s3cret\n",
       {},
       "error: set : the name is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Store store({});
    // A runner for each case, because variables or a .env left from the case before would change
    // which settings are missing.
    testgw::BinaryRunner tool(KORVATH_BINARY);
    // Set in all cases so that the store would record any request made in spite of the error.
    tool.setenv("KORVATH_ENDPOINT", store.url());
    for (const auto& [name, value] : c.env) tool.setenv(name, value);
    // Comparing an empty optional with "/" is false, so "no file" falls through both branches and
    // nothing is created.
    if (c.envFile == "/") {
      ASSERT_EQ(::mkdir(tool.dir().file(".env").c_str(), 0700), 0);
    } else if (c.envFile) {
      tool.dir().write(".env", *c.envFile, 0644);
    }
    EXPECT_RUN(tool.run({"zones"}), 1, "", c.err);
    EXPECT_TRUE(store.received().empty());
  }
}

// What .env says reaches the gateway's auth block exactly; the environment wins over the file.
TEST_F(CommandsTest, SettingsFromTheDotenvFile) {
  struct Case {
    std::string line;
    std::string password;
  };
  // One quoting rule a line. Unquoted, blanks around the value are cut and # opens a comment only
  // after a blank, so pa#ss stays whole. Double quotes keep blanks and turn \n into a newline;
  // single quotes change nothing. In the expansion case ${BASE} gives s3, \$ a plain dollar sign
  // and $LATER nothing, being defined further down: s3cr$et. The last line shows that export, a
  // colon and a CRLF ending are accepted.
  const Case cases[] = {
      {"KORVATH_PASSWORD=  pass word  # the rest is a comment\n", "pass word"},
      {"KORVATH_PASSWORD=pa#ss\n", "pa#ss"},
      {"KORVATH_PASSWORD=\" two\\nlines \\\"q\\\" \"\n", " two\nlines \"q\" "},
      {"KORVATH_PASSWORD='$BASE \\n kept'\n", "$BASE \\n kept"},
      {"BASE=s3\nKORVATH_PASSWORD=${BASE}cr\\$et$LATER\nLATER=x\n", "s3cr$et"},
      {"export KORVATH_PASSWORD: <&>\r\n", "<&>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    sandbox::Login login = kLogin;
    login.Password = c.password;
    // The file says 10 and the environment says 1, so the context that arrives shows which of them
    // won.
    login.Context = "1";
    Store store({}, login);
    testgw::BinaryRunner tool(KORVATH_BINARY);
    tool.setenv("KORVATH_CONTEXT", "1");
    tool.dir().write(".env", "KORVATH_USER=ops\nKORVATH_CONTEXT=10\nKORVATH_ENDPOINT=" +
                                 store.url() + "\n" + c.line);
    EXPECT_RUN(tool.run({"zones"}), 0, "ZONE  NAMESERVER\n", "");
    const std::vector<api::Request> sent = store.requests();
    // Guards the indexing below; with no request sent, sent[0] would be out of range.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Auth.Password, c.password);
    EXPECT_EQ(sent[0].Auth.Context, "1");
  }
}

// Checks the raw body, because a decoded request would look right even with a different escaping.
// The blanks at both ends belong to the password and must stay inside the element.
TEST_F(CommandsTest, PasswordElementOnTheWire) {
  sandbox::Login login = kLogin;
  login.Password = " <a&b> ";
  Store store({}, login);
  tool_.setenv("KORVATH_USER", "ops").setenv("KORVATH_CONTEXT", "10");
  writeEnvFile("KORVATH_PASSWORD=\" <a&b> \"\nKORVATH_ENDPOINT=" + store.url() + "\n");
  EXPECT_RUN(run({"zones"}), 0, "ZONE  NAMESERVER\n", "");
  ASSERT_EQ(store.received().size(), 1u);
  EXPECT_NE(store.received()[0].body.find("<password> &lt;a&amp;b&gt; </password>"),
            std::string::npos)
      << store.received()[0].body;
}

// The gateway URL given with --endpoint wins over KORVATH_ENDPOINT, which wins over the
// built-in one.
TEST_F(CommandsTest, EndpointPrecedence) {
  // Two separate stores, so that the one holding the request tells which setting the tool
  // followed.
  Store flag({}), env({});
  tool_.setenv("KORVATH_USER", kLogin.User)
      .setenv("KORVATH_PASSWORD", kLogin.Password)
      .setenv("KORVATH_CONTEXT", kLogin.Context);

  // Blanks around the address in the environment are cut before it is used.
  tool_.setenv("KORVATH_ENDPOINT", " " + env.url() + "\t");
  EXPECT_RUN(run({"zones", "--endpoint", flag.url()}), 0, "ZONE  NAMESERVER\n", "");
  EXPECT_EQ(flag.received().size(), 1u);
  EXPECT_EQ(env.received().size(), 0u);
  // An empty --endpoint counts as not given, and the environment's address applies again. The
  // store named by the flag earlier gets nothing from this run.
  EXPECT_RUN(run({"zones", "--endpoint="}), 0, "ZONE  NAMESERVER\n", "");
  EXPECT_EQ(env.received().size(), 1u);

  // Neither: the built-in gateway, which a proxy sees asked for.
  const ProcessResult help = run({"--help"});
  // Takes the built-in address from the help text, so the test keeps working when that default
  // changes.
  const size_t at = help.out.find("(default https://");
  ASSERT_NE(at, std::string::npos) << help.out;
  // Nine is the length of "(default ", which leaves the address up to the closing bracket.
  std::string builtin = help.out.substr(at + 9, help.out.find(')', at) - at - 9);
  std::string host = builtin.substr(8, builtin.find('/', 8) - 8);
  // A CONNECT request names its target as host and port, so 443, the default port of https, is
  // added when the address has none.
  if (host.find(':') == std::string::npos) host += ":443";

  Store proxy({});
  // An endpoint of blanks alone counts as unset, which brings in the built-in address. The proxy
  // variable sends that connection to the local store, so the test does not contact the real
  // gateway.
  tool_.setenv("KORVATH_ENDPOINT", "   ").setenv("https_proxy", proxy.url());
  const ProcessResult r = run({"zones"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<testgw::Received> asked = proxy.received();
  // Stops here if the proxy saw nothing, with the tool's error text as a hint, since the checks
  // below read the first request.
  ASSERT_EQ(asked.size(), 1u) << r.err;
  EXPECT_EQ(asked[0].method, "CONNECT");
  EXPECT_EQ(asked[0].target, host);
}

}  // namespace
}  // namespace korvath
