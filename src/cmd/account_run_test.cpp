/*
 * Drives whole `records export` and `records apply` command lines through an ActionRig whose
 * gateway is served by a sandbox account, then checks the output, the files in a temporary folder
 * and the requests that the gateway received. useAccount() must come before the first run that
 * reads zones, since it swaps in the account that the gateway answers from. The apply tests start
 * from an account that was just exported, so an untouched file means no change and each edit is
 * the only difference. The request log grows over the life of one rig, so checks on updates sent
 * cover all its runs so far. The last test calls zoneFileName() directly, without a rig.
 */
#include "cmd/account_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/wire.h"
#include "cmd/action_rig.h"
#include "cmd/root.h"
#include "sandbox/state.h"

namespace korvath::cmd {
namespace {

namespace fs = std::filesystem;

// A temporary folder, removed with what it holds.
class Folder {
 public:
  // mkdtemp() overwrites the X's in the buffer it is given, so the template is a writable string,
  // and path_ takes it only once the folder exists.
  Folder() {
    std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       std::string("/korvath-account-XXXXXX");
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~Folder() { fs::remove_all(path_); }
  // The destructor deletes the folder, so a copy would remove it while the other object still uses
  // it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Reads the bytes unchanged, so comparisons are exact. A missing file reads as "", the same as
  // an empty one; names() tells the two apart.
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces any earlier content. The stream is a temporary, so the file is flushed and closed
  // before the next command reads it.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  // Sorted by bytes, because directory iteration has no fixed order and the tests compare the
  // whole list.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

// Copies the first seed zone for the fields that don't matter here and replaces only its name and
// records.
api::Zone zone(std::string name, std::vector<api::Record> rrs) {
  api::Zone z = sandbox::seedZones().front();
  z.Name = std::move(name);
  z.RRs = std::move(rrs);
  return z;
}

// The seed zone example.com and three more, one of them with a name that needs care.
void useAccount(ActionRig& rig, std::vector<api::Zone> zones) {
  // The rig and the gateway share this one handler, so rig.sandbox->zones() shows the state that
  // the commands left behind.
  rig.sandbox = std::make_shared<testgw::SandboxHandler>(
      sandbox::Login{.User = "u", .Password = "p", .Context = "c", .Token = ""}, std::move(zones));
  rig.gw.setHandler(rig.sandbox);
}

std::vector<api::Zone> fourZones() {
  std::vector<api::Zone> zones = sandbox::seedZones();
  zones.push_back(zone("example.org", {{"", "MX", "mx.example.org.", 600, 5},
                                       {"www", "CNAME", "example.org.", 600, 0}}));
  zones.push_back(zone("0/25.2.0.192.in-addr.arpa", {{"1", "PTR", "host.example.com.", 300, 0}}));
  zones.push_back(zone("Empty.Example", {}));
  return zones;
}

// Starts with two files that belong to no zone. The leftover .zone file must be reported and kept,
// while notes.txt is kept without a word, since it lacks the extension.
TEST(ExportAccount, EveryZoneIsItsOwnExport) {
  ActionRig rig;
  useAccount(rig, fourZones());
  Folder dir;
  dir.write("gone.example.zone", "; a zone the account no longer has\n");
  dir.write("notes.txt", "not a zone file\n");

  auto run = rig.run({"records", "export", "--all", "--dir", dir.path()});
  ASSERT_TRUE(run.result.ok()) << run.result.error().text();
  const std::string d = dir.path() + "/";
  EXPECT_EQ(run.out, "wrote " + d + "example.com.zone\n" +      //
                         "wrote " + d + "example.org.zone\n" +  //
                         "wrote " + d + "0_25.2.0.192.in-addr.arpa.zone\n" + "wrote " + d +
                         "empty.example.zone\n" +  //
                         "left " + d + "gone.example.zone alone: the account has no zone for it\n" +
                         "exported 4 zone(s) to " + dir.path() + ": 4 written, 0 unchanged\n");
  EXPECT_EQ(run.err, "");  // no terminal: no progress line
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"0_25.2.0.192.in-addr.arpa.zone", "empty.example.zone",
                                      "example.com.zone", "example.org.zone", "gone.example.zone",
                                      "notes.txt"}));
  EXPECT_EQ(dir.read("gone.example.zone"), "; a zone the account no longer has\n");
  // Made as the shell makes a file, not private like a temporary.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The umask can only be read by setting it, hence the pair of calls above that puts the old
  // value straight back.
  struct stat made {};
  ASSERT_EQ(::stat(dir.file("example.org.zone").c_str(), &made), 0);
  // With a umask of 022 this expects 0666 & ~022 = 0644; a file still carrying a temporary's 0600
  // would fail.
  EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask);

  const std::pair<const char*, const char*> files[] = {
      {"example.com", "example.com.zone"},
      {"example.org", "example.org.zone"},
      {"0/25.2.0.192.in-addr.arpa", "0_25.2.0.192.in-addr.arpa.zone"},
      {"Empty.Example", "empty.example.zone"},
  };
  // The single-zone command prints its export to standard output, which must match the file byte
  // for byte.
  for (const auto& [name, file] : files) {
    auto single = rig.run({"records", "export", name});
    ASSERT_TRUE(single.result.ok()) << name;
    EXPECT_EQ(dir.read(file), single.out) << name;
  }

  // A second run finds every file up to date and leaves them as they are.
  struct stat before {};
  // The inode number is noted before the second run. As changed files are replaced whole, a
  // rewrite would put a new inode behind the same name.
  ASSERT_EQ(::stat(dir.file("example.com.zone").c_str(), &before), 0);
  auto again = rig.run({"records", "export", "--all", "--dir", dir.path()});
  ASSERT_TRUE(again.result.ok()) << again.result.error().text();
  EXPECT_EQ(again.out, "left " + d + "gone.example.zone alone: the account has no zone for it\n" +
                           "exported 4 zone(s) to " + dir.path() +
                           ": nothing to change, every file was up to date\n");
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("example.com.zone").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// The --output flag shapes only the report: the files still hold zone text, which is why they are
// compared with single exports run without it. The stale file proves that differing content is
// replaced.
TEST(ExportAccount, TypeAndJsonApplyToTheWholeRun) {
  ActionRig rig;
  useAccount(rig, fourZones());
  Folder dir;
  dir.write("example.org.zone", "stale\n");
  auto run = rig.run(
      {"records", "export", "--all", "--dir", dir.path(), "--type", "MX", "--output", "json"});
  ASSERT_TRUE(run.result.ok()) << run.result.error().text();
  for (const char* name : {"example.com", "example.org"}) {
    auto single = rig.run({"records", "export", name, "--type", "MX"});
    EXPECT_EQ(dir.read(std::string(name) + ".zone"), single.out) << name;
  }
  const std::string d = dir.path() + "/";
  // Zones without an MX record are still written and listed, so --type filters the records inside
  // the files and not the set of zones.
  EXPECT_EQ(run.out,
            "{\n  \"dir\": \"" + dir.path() +
                "\",\n"
                "  \"zones\": [\n"
                "    {\n      \"zone\": \"example.com\",\n      \"file\": \"" +
                d + "example.com.zone\",\n      \"status\": \"written\"\n    },\n" +
                "    {\n      \"zone\": \"example.org\",\n      \"file\": \"" + d +
                "example.org.zone\",\n      \"status\": \"written\"\n    },\n" +
                "    {\n      \"zone\": \"0/25.2.0.192.in-addr.arpa\",\n      \"file\": \"" + d +
                "0_25.2.0.192.in-addr.arpa.zone\",\n      \"status\": \"written\"\n    },\n" +
                "    {\n      \"zone\": \"Empty.Example\",\n      \"file\": \"" + d +
                "empty.example.zone\",\n      \"status\": \"written\"\n    }\n" +
                "  ],\n  \"left_alone\": []\n}\n");
}

// The folder is created even with nothing to put in it, so "new" must not exist beforehand; only
// its parent is made here.
TEST(ExportAccount, AnAccountWithoutZonesMakesTheFolderAndTouchesNoFile) {
  ActionRig rig;
  useAccount(rig, {});
  Folder parent;
  const std::string dir = parent.file("new");
  auto run = rig.run({"records", "export", "--all", "--dir", dir});
  ASSERT_TRUE(run.result.ok()) << run.result.error().text();
  EXPECT_EQ(run.out, "exported 0 zone(s) to " + dir + ": the account has no zones\n");
  EXPECT_TRUE(fs::is_directory(dir));

  parent.write("file.zone", "not a folder\n");
  // The account is still empty, so the complaint about the path does not depend on having a zone
  // to write.
  auto notFolder = rig.run({"records", "export", "--all", "--dir", parent.file("file.zone")});
  ASSERT_FALSE(notFolder.result.ok());
  EXPECT_EQ(notFolder.result.error().text(), parent.file("file.zone") + " is not a folder");
}

// The cases share one rig and one folder, so the two checks after the loop cover them all: no bad
// flag got as far as making a client or a file.
TEST(ExportAccount, FlagsAreCheckedBeforeTheAccount) {
  ActionRig rig;
  Folder dir;
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--all"}, "--all needs --dir, the folder to write the zone files to"},
      {{"--dir", dir.path()}, "--dir needs --all"},
      {{"example.com", "--dir", dir.path()}, "--dir needs --all"},
      {{"--all", "--dir", dir.path(), "example.com"},
       "--all exports every zone: give no zone, received 1"},
      {{"--all", "--dir", dir.path(), "--output", "yaml"},
       "unknown output format \"yaml\": use table or json"},
      {{}, "accepts 1 arg(s), received 0"},
      {{"a", "b"}, "accepts 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"records", "export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = rig.run(args);
    ASSERT_FALSE(run.result.ok()) << c.error;
    EXPECT_EQ(run.result.error().text(), c.error);
  }
  EXPECT_TRUE(rig.clientsMade.empty());
  EXPECT_TRUE(dir.names().empty());
}

// In three cases a good name precedes the bad one, so a run that checked names while writing would
// leave example.com.zone behind. The last two are collisions after mapping: "Example.COM." loses
// its dot and capitals, and "a/b.example" becomes a_b.example.
TEST(ExportAccount, ZoneNamesThatCannotBeFilesStopTheRunBeforeAnythingIsWritten) {
  const struct {
    std::vector<std::string> zones;
    std::string error;
  } cases[] = {
      {{"example.com", "../../etc/passwd"},
       "zone \"../../etc/passwd\" cannot be a file name: it begins with a dot; nothing was "
       "written"},
      {{"example.com", "evil\n.example"},
       "zone \"evil\\n.example\" cannot be a file name: it holds a control character; nothing was "
       "written"},
      {{"example.com", "Example.COM."},
       "zones \"example.com\" and \"Example.COM.\" would both be written to example.com.zone; "
       "nothing was written"},
      {{"a/b.example", "a_b.example"},
       "zones \"a/b.example\" and \"a_b.example\" would both be written to a_b.example.zone; "
       "nothing was written"},
  };
  // Each case needs its own account, so the rig and the folder are made afresh.
  for (const auto& c : cases) {
    ActionRig rig;
    std::vector<api::Zone> zones;
    for (const std::string& name : c.zones) zones.push_back(zone(name, {}));
    useAccount(rig, zones);
    Folder dir;
    auto run = rig.run({"records", "export", "--all", "--dir", dir.path()});
    ASSERT_FALSE(run.result.ok()) << c.error;
    EXPECT_EQ(run.result.error().text(), c.error);
    EXPECT_TRUE(dir.names().empty()) << c.error;
  }
}

// The zones that the runs so far sent an update task for, in order.
std::vector<std::string> updatedZones(const ActionRig& rig) {
  std::vector<std::string> out;
  // This is the log of requests received, not of updates that succeeded: an update that the
  // gateway refuses is listed too, which the failed-update test relies on.
  for (const testgw::Received& r : rig.gw.requests()) {
    auto request = api::decodeRequest(r.body);
    // Bodies that do not decode are passed over, so they cannot count as updates.
    if (!request) continue;
    for (const api::Task& t : request->Task) {
      if (t.Code == "0202001" && t.Zone) out.push_back(t.Zone->Name);
    }
  }
  return out;
}

// The zones that the lines of a plan name ("zone Z: ..."), each once.
std::set<std::string> plannedZones(const std::string& out) {
  std::set<std::string> zones;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The name runs from offset 5 to the first colon: in "zone example.org: ..." the colon is at
    // 16, so 16 - 5 = 11 characters are taken. The set folds the several lines of one zone
    // together.
    if (line.starts_with("zone ")) zones.insert(line.substr(5, line.find(':') - 5));
  }
  return zones;
}

// Maps a run to a process-style status: 0 for success, the number carried by an ExitStatus detail,
// and 1 for any other error. A result that is not ok can therefore still mean a good dry run that
// found changes, with status 2.
int statusOf(const ActionRig::Run& run) {
  if (run.result.ok()) return 0;
  const auto* status = run.result.error().detail<ExitStatus>();
  return status != nullptr ? status->status : 1;
}

// An account of four zones exported to a folder, as the runs over it start.
struct ExportedAccount {
  ActionRig rig;
  Folder dir;
  // Uses EXPECT because the ASSERT macros return from the function they stand in, which a
  // constructor does not allow.
  ExportedAccount() {
    useAccount(rig, fourZones());
    auto run = rig.run({"records", "export", "--all", "--dir", dir.path()});
    EXPECT_TRUE(run.result.ok()) << run.result.error().text();
  }
  // Adds the given flags after the fixed command and folder, so {} is a real apply that sends
  // updates.
  ActionRig::Run apply(std::vector<std::string> more) {
    std::vector<std::string> args = {"records", "apply", "--dir", dir.path()};
    args.insert(args.end(), more.begin(), more.end());
    return rig.run(args);
  }
};

TEST(ApplyAccount, TheEditedFilesAreTheRunsChanges) {
  ExportedAccount a;
  // Appending to the exported text keeps the existing records, so the plan should hold exactly one
  // addition.
  a.dir.write("example.org.zone", a.dir.read("example.org.zone") + "new 300 IN A 192.0.2.7\n");
  // Renamed by hand in other letters: still the file of its zone.
  a.dir.write("0_25.2.0.192.IN-ADDR.ARPA.zone",
              a.dir.read("0_25.2.0.192.in-addr.arpa.zone") + "2 300 IN PTR other.example.com.\n");
  // The old spelling has to go, since two files for one zone are an error.
  ASSERT_EQ(std::remove(a.dir.file("0_25.2.0.192.in-addr.arpa.zone").c_str()), 0);

  // With --exit-code a dry run that finds changes ends with status 2, carried in an error result;
  // the JSON dry run below leaves the flag out and is ok with the same changes.
  auto dry = a.apply({"--dry-run", "--exit-code"});
  EXPECT_EQ(statusOf(dry), 2) << dry.err;
  EXPECT_EQ(plannedZones(dry.out),
            (std::set<std::string>{"example.org", "0/25.2.0.192.in-addr.arpa"}));
  EXPECT_TRUE(dry.out.ends_with("4 zone file(s) in " + a.dir.path() +
                                ": 2 zone(s) to change, 2 unchanged\n"
                                "dry run: nothing was sent to the gateway\n"))
      << dry.out;
  auto json = a.apply({"--dry-run", "--output", "json"});
  ASSERT_TRUE(json.result.ok()) << json.result.error().text();
  EXPECT_TRUE(json.out.starts_with(
      "[\n  {\n    \"zone\": \"0/25.2.0.192.in-addr.arpa\",\n    \"changed\": true"))
      << json.out;
  // Unchanged zones are listed in the JSON too, unlike in the text plan, where only the two edited
  // zones have lines.
  EXPECT_NE(json.out.find("\"zone\": \"Empty.Example\""), std::string::npos);
  EXPECT_TRUE(updatedZones(a.rig).empty());

  auto run = a.apply({});
  ASSERT_TRUE(run.result.ok()) << run.result.error().text() << run.err;
  EXPECT_EQ(updatedZones(a.rig),
            (std::vector<std::string>{"0/25.2.0.192.in-addr.arpa", "example.org"}));
  EXPECT_TRUE(
      run.out.ends_with("applied to zone 0/25.2.0.192.in-addr.arpa: 0 record(s) removed, "
                        "1 added\n"
                        "applied to zone example.org: 0 record(s) removed, 1 added\n"))
      << run.out;

  // Planning the same files again must find nothing, which shows that the updates really brought
  // the zones to what the files say.
  auto again = a.apply({"--dry-run", "--exit-code"});
  EXPECT_EQ(statusOf(again), 0) << again.out << again.err;
  EXPECT_EQ(again.out, "4 zone file(s) in " + a.dir.path() +
                           ": nothing to change\ndry run: nothing was sent to the gateway\n");
  // Still the two updates of the real run: the log was not reset, so a third entry would mean that
  // the dry run sent something.
  EXPECT_EQ(updatedZones(a.rig).size(), 2u);
}

TEST(ApplyAccount, AnyFaultInAnyFileSendsNothingAnywhere) {
  // Each case must be refused for its own reason. In the CNAME case the file is well formed, but
  // the zone already has a CNAME at www, which cannot stand beside an A record; the comment pushes
  // the A record to the file's third line, hence ":3:". The last case would empty the zone, as
  // --prune meets a file with no records.
  const struct {
    std::string file;
    std::string text;
    std::vector<std::string> flags;
    std::string err;  // a line of standard error
  } cases[] = {
      {"example.org.zone",
       "$TTL 300\nwww A 192.0.2.1\nbad line here\n",
       {},
       "example.org.zone:3: "},
      // Two files for one zone: which would win?
      {"Example.ORG.zone",
       "$TTL 300\nwww A 192.0.2.1\n",
       {},
       "example.org.zone: zone example.org has another file here, Example.ORG.zone\n"},
      {"gone.example.zone",
       "$TTL 300\nwww A 192.0.2.1\n",
       {},
       "gone.example.zone: the account has no zone for this file\n"},
      // A fault that only the zone shows: found while planning, still before anything is sent.
      {"example.org.zone",
       "$TTL 300\n; the zone keeps its CNAME at www\nwww A 192.0.2.1\n",
       {},
       "example.org.zone:3: "},
      {"example.com.zone",
       "$TTL 300\n",
       {"--prune"},
       "error: zone example.com: the file holds no records"},
  };
  for (const auto& c : cases) {
    ExportedAccount a;
    // Another zone's change that would be sent, were it not for the fault.
    a.dir.write("0_25.2.0.192.in-addr.arpa.zone", "$TTL 300\n2 PTR other.example.com.\n");
    // Most cases overwrite an exported file; Example.ORG.zone and gone.example.zone are added
    // beside the four.
    a.dir.write(c.file, c.text);
    const auto before = a.rig.sandbox->zones();
    auto run = a.apply(c.flags);
    EXPECT_EQ(statusOf(run), 1) << c.file;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_TRUE(updatedZones(a.rig).empty()) << c.file;
    // Comparing the account's whole state as well as the log also catches a change made by some
    // other kind of request.
    EXPECT_EQ(a.rig.sandbox->zones(), before) << c.file;
  }
}

TEST(ApplyAccount, AZoneFileThatIsNoRegularFileIsRefusedUnread) {
  ExportedAccount a;
  // A FIFO would block the run, a device feed it without end.
  ASSERT_EQ(std::remove(a.dir.file("example.org.zone").c_str()), 0);
  // Opening a FIFO for reading waits for a writer, and none ever comes here, so a run that opened
  // it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(a.dir.file("example.org.zone").c_str(), 0600), 0);
  ASSERT_EQ(std::remove(a.dir.file("example.com.zone").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", a.dir.file("example.com.zone").c_str()), 0);
  auto run = a.apply({"--dry-run"});
  EXPECT_EQ(statusOf(run), 1);
  // Both files are reported by the same run, so the check goes on after the first bad file.
  EXPECT_NE(run.err.find("example.org.zone: not a regular file\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("example.com.zone: not a regular file\n"), std::string::npos) << run.err;
}

TEST(ApplyAccount, AFailedUpdateStopsTheRunAndSaysWhatWasChanged) {
  ExportedAccount a;
  // Three zones are due for an update, in the order Empty.Example, example.com, example.org.
  // Failing the middle one gives the error a zone on each side to report.
  for (const char* file : {"example.com.zone", "example.org.zone", "empty.example.zone"}) {
    a.dir.write(file, a.dir.read(file) + "added 300 IN TXT \"x\"\n");
  }
  // The lambda keeps its own reference, so the sandbox goes on serving after the gateway's handler
  // is replaced.
  auto sandbox = a.rig.sandbox;
  a.rig.gw.setHandler(
      [sandbox](const testgw::Received& r, const korvath::Expected<api::Request>& request) {
        // Only the update of example.com is refused. Reads of that zone still reach the sandbox,
        // so planning succeeds and the failure comes in the sending phase. The request is tested
        // first because it may not have decoded.
        if (request && request->Task.front().Code == "0202001" &&
            request->Task.front().Zone->Name == "example.com") {
          return testgw::Reply::xml(
              "<response><result><status><code>E0000</code><type>error</type><text>no</text>"
              "</status></result><stid>s</stid></response>");
        }
        return sandbox->serve(r, request);
      });
  auto run = a.apply({});
  ASSERT_FALSE(run.result.ok());
  // The zone that failed is counted among those not changed, together with the one never tried.
  EXPECT_NE(run.result.error().text().find(
                "update of zone example.com (changed before it: Empty.Example; not changed: "
                "example.com, example.org)"),
            std::string::npos)
      << run.result.error().text();
  // The run stopped at the failure: example.org was never sent.
  EXPECT_EQ(updatedZones(a.rig), (std::vector<std::string>{"Empty.Example", "example.com"}));
}

// The folder "d" is never created, yet the errors are about the flags, so these are checked before
// the folder is opened. An empty --dir counts as given, while leaving it out selects the
// single-zone form with its two arguments.
TEST(ApplyAccount, FlagsAreChecked) {
  ExportedAccount a;
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--dir", ""}, "--dir needs the folder that holds the zone files"},
      {{"--dir", "d", "example.com"},
       "--dir applies every zone file of the folder: give no zone or file, received 1"},
      {{"--dir", "d", "--exit-code"}, "--exit-code needs --dry-run"},
      {{"example.com"}, "accepts 2 arg(s), received 1"},
  };
  for (const auto& c : cases) {
    // Built by hand, because apply() would add a --dir of its own.
    std::vector<std::string> args = {"records", "apply"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = a.rig.run(args);
    ASSERT_FALSE(run.result.ok()) << c.error;
    EXPECT_EQ(run.result.error().text(), c.error);
  }
}

TEST(ZoneFileName, LowerCaseWithoutSlashesOrEscapes) {
  // The length limit is 255 bytes with the extension: 250 + 5 fits, 251 + 5 = 256 does not. In
  // "a/../b" the slashes become "_", so the dots no longer climb. "." is empty once its final dot
  // is dropped, and ".." still begins with one.
  const struct {
    std::string zone;
    std::string file;  // empty: refused
  } cases[] = {
      {"example.com", "example.com.zone"},
      {"Example.COM.", "example.com.zone"},
      {"0/25.2.0.192.in-addr.arpa", "0_25.2.0.192.in-addr.arpa.zone"},
      {"a/../b", "a_.._b.zone"},
      {"bücher.example", "bücher.example.zone"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {".hidden.example", ""},
      {"tab\t.example", ""},
      {"del\x7f.example", ""},
      {std::string(250, 'a'), "" + std::string(250, 'a') + ".zone"},
      {std::string(251, 'a'), ""},
  };
  for (const auto& c : cases) {
    auto name = zoneFileName(c.zone);
    if (c.file.empty()) {
      EXPECT_FALSE(name.ok()) << c.zone;
    } else {
      ASSERT_TRUE(name.ok()) << c.zone << ": " << name.error().text();
      EXPECT_EQ(*name, c.file);
    }
  }
}

}  // namespace
}  // namespace korvath::cmd
