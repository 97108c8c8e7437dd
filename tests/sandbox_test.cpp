// korvath-sandbox as a whole process: its command line, its answers over HTTP(S), and its state
// file under kills and concurrent writers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "api/wire.h"
#include "sandbox/state.h"
#include "support/process.h"
#include "support/sandbox_handler.h"
#include "support/test_gateway.h"

extern char** environ;

namespace korvath {
namespace {

using namespace std::chrono_literals;
using testgw::TempDir;

const std::map<std::string, std::string> kEnv = {
    {"KORVATH_USER", "alice"}, {"KORVATH_PASSWORD", "pw-Secret-42"}, {"KORVATH_CONTEXT", "ctx"}};
const api::Auth kAuth{"alice", "pw-Secret-42", "ctx", ""};
constexpr const char* kSeedNS = "ns1.example.net.";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One running korvath-sandbox, started in `dir` with the login of kEnv. Standard error goes to
// the file sandbox.log there. Killed on destruction if still running.
class Sandbox {
 public:
  Sandbox(const TempDir& dir, std::vector<std::string> args) : dir_(dir) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, dir.file("sandbox.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());

    args.insert(args.begin(), KORVATH_SANDBOX_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [k, v] : kEnv) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    int rc = posix_spawn(&pid_, KORVATH_SANDBOX_BINARY, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("spawn korvath-sandbox failed");
    url_ = readLine(30s);
  }
  ~Sandbox() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // The URL from the first line of standard output; empty if the sandbox did not start.
  const std::string& url() const { return url_; }
  std::string log() const { return slurp(dir_.file("sandbox.log")); }

  // Sends `sig` and returns the exit status, or 128 + the signal that ended the process; -2
  // when it had not ended after `patience`, and was killed.
  int stop(int sig = SIGTERM, std::chrono::milliseconds patience = 60s) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -2;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The peak resident memory of the process so far, in KiB (VmHWM).
  long peakMemoryKiB() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  std::string readLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

  const TempDir& dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
};

// A client for one sandbox; "http://127.0.0.1:P/" is what the sandbox prints.
class Client {
 public:
  explicit Client(const std::string& url, const std::string& caFile = "")
      : http_(url.substr(0, url.size() - 1)) {
    if (!caFile.empty()) {
      http_.set_ca_cert_path(caFile.c_str());
      http_.enable_server_certificate_verification(true);
    }
    http_.set_connection_timeout(2s);
    http_.set_read_timeout(10s);
  }

  httplib::Result post(const std::string& body) {
    return http_.Post("/", body, "application/xml; charset=utf-8");
  }

  // The one result of the answer to `task`; an empty Result with status type "exchange failed"
  // when no readable answer came.
  api::Result run(api::Task task, api::Auth auth = kAuth) {
    auto xml = api::encodeRequest(api::Request{std::move(auth), "en", {std::move(task)}});
    auto res = post(std::string(api::kXMLDeclaration) + *xml);
    api::Result failed;
    failed.Status.Type = "exchange failed";
    if (!res || res->status != 200) return failed;
    auto decoded = api::decodeResponse(res->body);
    if (!decoded || decoded->Result.size() != 1 || decoded->Stid.empty()) return failed;
    return decoded->Result[0];
  }

 private:
  httplib::Client http_;
};

api::Task zoneInfo(std::string zone) {
  return api::Task{"0205", api::ZoneRef{std::move(zone), "", ""}, {},
                   {},     {"name", "system_ns", "soa"},          {}};
}

api::Task zoneList(int64_t offset, int64_t limit) {
  return api::Task{"0205", {}, api::View{offset, limit, 1}, {}, {"name", "system_ns"}, {}};
}

api::Task zoneUpdate(std::string zone, std::string ns, api::Update u) {
  return api::Task{"0202001", api::ZoneRef{std::move(zone), std::move(ns), ""}, {}, {}, {}, u};
}

std::vector<api::Zone> readState(const std::string& path) {
  auto zones = sandbox::decodeState(slurp(path));
  EXPECT_TRUE(zones.ok()) << path << ": " << (zones.ok() ? "" : zones.error().text());
  return zones.ok() ? *zones : std::vector<api::Zone>{};
}

// --- the command line ---

TEST(SandboxCommandLine, HelpBadFlagsAndMissingLogin) {
  testgw::BinaryRunner runner(KORVATH_SANDBOX_BINARY);
  for (const auto& [k, v] : kEnv) runner.setenv(k, v);

  auto help = runner.run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: korvath-sandbox [flags]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--state FILE"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const struct {
    std::vector<std::string> args;
    std::string err;
  } bad[] = {
      {{"--nope"}, "error: unknown flag: --nope\nRun 'korvath-sandbox --help' for usage.\n"},
      {{"--port", "x"},
       "error: invalid value \"x\" for --port: want a whole number from 0 to 65535\n"
       "Run 'korvath-sandbox --help' for usage.\n"},
      {{"--key", "k.pem"},
       "error: --cert and --key go together\nRun 'korvath-sandbox --help' for usage.\n"},
  };
  for (const auto& c : bad) {
    auto r = runner.run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }

  testgw::BinaryRunner bare(KORVATH_SANDBOX_BINARY);
  bare.setenv("KORVATH_PASSWORD", "pw");
  auto r = bare.run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: missing KORVATH_USER, KORVATH_CONTEXT: set them in the environment\n");
  EXPECT_FALSE(std::filesystem::exists(bare.dir().file("korvath-sandbox.json")));
}

TEST(SandboxCommandLine, AMalformedStateFileIsAnErrorAndIsLeftAlone) {
  testgw::BinaryRunner runner(KORVATH_SANDBOX_BINARY);
  for (const auto& [k, v] : kEnv) runner.setenv(k, v);
  const std::string torn = "{\n  \"version\": 1,\n  \"zones\": [\n    {\"name\": \"a.test\", \"sys";
  runner.dir().write("korvath-sandbox.json", torn);
  auto r = runner.run({"--port", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "error: state file korvath-sandbox.json: line 4, column 28: unterminated string\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(runner.dir().file("korvath-sandbox.json")), torn);
}

TEST(SandboxCommandLine, StartsTheStateFileWithTheSeedAndTellsWhereToConnect) {
  TempDir dir;
  Sandbox sb(dir, {"--port", "0", "--state", "zones.json"});
  ASSERT_EQ(sb.url().rfind("http://127.0.0.1:", 0), 0u) << sb.url() << sb.log();
  EXPECT_EQ(sb.url().back(), '/');
  EXPECT_EQ(readState(dir.file("zones.json")), sandbox::seedZones());
  EXPECT_EQ(sb.stop(SIGINT), 0);
}

// --- answers ---

TEST(Sandbox, ReadsAndUpdatesZonesAndKeepsThemAcrossRestarts) {
  TempDir dir;
  const api::Update u{{{"www", "A", "192.0.2.80", 300, 0}}, {{"www", "A", "192.0.2.10", 3600, 0}}};
  {
    Sandbox sb(dir, {});
    Client c(sb.url());
    api::Result info = c.run(zoneInfo("example.com"));
    ASSERT_EQ(info.Status.Type, "success") << sb.log();
    ASSERT_TRUE(info.Data && info.Data->Zone.size() == 1);
    EXPECT_EQ(info.Data->Zone[0].SystemNS, kSeedNS);
    EXPECT_TRUE(info.Data->Zone[0].SOA.has_value());

    EXPECT_EQ(c.run(zoneUpdate("example.com", kSeedNS, u)).Status.Type, "success");
    EXPECT_EQ(sb.stop(), 0);
  }
  Sandbox again(dir, {});
  api::Result info = Client(again.url()).run(zoneInfo("example.com"));
  ASSERT_TRUE(info.Data && info.Data->Zone.size() == 1);
  std::vector<api::Record> www;
  for (const auto& r : info.Data->Zone[0].RRs) {
    if (r.Name == "www") www.push_back(r);
  }
  EXPECT_EQ(www, u.RRAdd);
  EXPECT_EQ(readState(dir.file("korvath-sandbox.json"))[0].RRs, info.Data->Zone[0].RRs);
}

TEST(Sandbox, RejectsAWrongLoginWithoutLoggingAnyPassword) {
  TempDir dir;
  Sandbox sb(dir, {});
  Client c(sb.url());
  const api::Update add{{{"x", "A", "192.0.2.7", 0, 0}}, {}};
  api::Result r =
      c.run(zoneUpdate("example.com", kSeedNS, add), {"alice", "guess-1234", "ctx", ""});
  EXPECT_EQ(r.Status.Type, "error");
  ASSERT_EQ(r.Msg.size(), 1u);
  EXPECT_EQ(r.Msg[0].Code.substr(0, 1), "E");
  EXPECT_EQ(r.Msg[0].Text, "login failed: the user, password, context or token is wrong");
  EXPECT_EQ(readState(dir.file("korvath-sandbox.json")), sandbox::seedZones());

  EXPECT_EQ(sb.stop(), 0);
  const std::string log = sb.log();
  EXPECT_NE(log.find("login failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("guess-1234"), std::string::npos) << log;
  EXPECT_EQ(log.find("pw-Secret-42"), std::string::npos) << log;
}

TEST(Sandbox, PagesTheZoneList) {
  TempDir dir;
  std::vector<api::Zone> zones;
  for (int i = 0; i < 7; ++i) {
    zones.push_back(api::Zone{"z" + std::to_string(i) + ".test", "", kSeedNS, std::nullopt, {}});
  }
  dir.write("korvath-sandbox.json", sandbox::encodeState(zones));
  Sandbox sb(dir, {});
  Client c(sb.url());
  const struct {
    int64_t offset, limit;
    std::vector<std::string> want;
  } pages[] = {
      {0, 3, {"z0.test", "z1.test", "z2.test"}},
      {3, 3, {"z3.test", "z4.test", "z5.test"}},
      {6, 3, {"z6.test"}},
      {7, 3, {}},
      {0, 500, {"z0.test", "z1.test", "z2.test", "z3.test", "z4.test", "z5.test", "z6.test"}},
  };
  for (const auto& p : pages) {
    api::Result r = c.run(zoneList(p.offset, p.limit));
    ASSERT_EQ(r.Status.Type, "success");
    ASSERT_TRUE(r.Data.has_value());
    EXPECT_EQ(r.Data->Summary, 7);
    std::vector<std::string> got;
    for (const auto& z : r.Data->Zone) {
      got.push_back(z.Name);
      EXPECT_EQ(z.SystemNS, kSeedNS);
      EXPECT_TRUE(z.RRs.empty());
    }
    EXPECT_EQ(got, p.want) << p.offset << "/" << p.limit;
  }
}

TEST(Sandbox, AFailedUpdateChangesNothingNotEvenTheFile) {
  TempDir dir;
  Sandbox sb(dir, {});
  Client c(sb.url());
  const std::string path = dir.file("korvath-sandbox.json");
  const std::string before = slurp(path);
  const api::Record present{"", "A", "192.0.2.1", 3600, 0};
  const api::Record added{"new", "A", "192.0.2.9", 0, 0};
  const struct {
    std::string what, zone, ns;
    api::Update update;
    std::string code;
  } cases[] = {
      {"one removal missing",
       "example.com",
       kSeedNS,
       {{added}, {present, {"www", "A", "192.0.2.99", 0, 0}}},
       "EF02022"},
      {"wrong system_ns", "example.com", "ns9.example.net.", {{added}, {present}}, "EF02021"},
      {"unknown zone", "example.org", kSeedNS, {{added}, {}}, "EF02020"},
  };
  for (const auto& k : cases) {
    api::Result r = c.run(zoneUpdate(k.zone, k.ns, k.update));
    EXPECT_EQ(r.Status.Type, "error") << k.what;
    ASSERT_EQ(r.Msg.size(), 1u) << k.what;
    EXPECT_EQ(r.Msg[0].Code, k.code) << k.what;
  }
  EXPECT_EQ(slurp(path), before);
  api::Result info = c.run(zoneInfo("example.com"));
  ASSERT_TRUE(info.Data && info.Data->Zone.size() == 1);
  EXPECT_EQ(info.Data->Zone[0].RRs, sandbox::seedZones()[0].RRs);

  api::Result none = c.run(zoneInfo("example.org"));
  ASSERT_EQ(none.Msg.size(), 1u);
  EXPECT_EQ(none.Msg[0].Code, "EF02020");
  EXPECT_EQ(none.Msg[0].Text, "no such zone exists");
  EXPECT_EQ(none.Msg[0].Object, (api::Object{"zone", "example.org"}));
}

TEST(Sandbox, AnswersMalformedRequestsWithAnErrorResultAndGoesOn) {
  TempDir dir;
  Sandbox sb(dir, {});
  Client c(sb.url());
  const std::string bodies[] = {
      "",
      "\xFF\xFE garbage \x00\x01",
      "<?xml version=\"1.0\"?><html><body>hi</body></html>",
      "<request><auth><user>alice</user></auth><task><code>0205</code>",
      "<request><auth><user>alice</user><password>pw-Secret-42</password><context>ctx</context>"
      "</auth><task><code>9999</code></task></request>",
  };
  for (const auto& b : bodies) {
    auto res = c.post(b);
    ASSERT_TRUE(res) << b;
    EXPECT_EQ(res->status, 200) << b;
    auto decoded = api::decodeResponse(res->body);
    ASSERT_TRUE(decoded.ok()) << b;
    ASSERT_EQ(decoded->Result.size(), 1u);
    EXPECT_EQ(decoded->Result[0].Status.Type, "error") << b;
    ASSERT_EQ(decoded->Result[0].Msg.size(), 1u);
    EXPECT_EQ(decoded->Result[0].Msg[0].Code.substr(0, 1), "E");
    EXPECT_FALSE(decoded->Stid.empty());
  }
  httplib::Client raw(sb.url().substr(0, sb.url().size() - 1));
  auto get = raw.Get("/");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->get_header_value("Allow"), "POST");

  EXPECT_EQ(c.run(zoneInfo("example.com")).Status.Type, "success");
  EXPECT_EQ(sb.stop(), 0);
}

TEST(Sandbox, AnswersSlowlyOrWithAGivenStatusWhenTold) {
  TempDir dir;
  {
    Sandbox sb(dir, {"--status", "503"});
    Client c(sb.url());
    auto res = c.post("<request/>");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(c.run(zoneUpdate("example.com", kSeedNS, {{{"x", "A", "192.0.2.7", 0, 0}}, {}}))
                  .Status.Type,
              "exchange failed");
    EXPECT_EQ(sb.stop(), 0);
  }
  EXPECT_EQ(readState(dir.file("korvath-sandbox.json")), sandbox::seedZones());

  Sandbox slow(dir, {"--delay", "300ms"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Client(slow.url()).run(zoneInfo("example.com")).Status.Type, "success");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(Sandbox, ServesHTTPSWithTheGivenCertificate) {
  TempDir dir;
  auto made = testgw::runProcess(
      "openssl",
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
       "subjectAltName=IP:127.0.0.1"},
      {{"PATH", "/usr/bin:/bin"}}, dir.path());
  ASSERT_EQ(made.status, 0) << made.err;

  Sandbox sb(dir, {"--cert", "cert.pem", "--key", "key.pem"});
  ASSERT_EQ(sb.url().rfind("https://127.0.0.1:", 0), 0u) << sb.url() << sb.log();
  EXPECT_EQ(Client(sb.url(), dir.file("cert.pem")).run(zoneInfo("example.com")).Status.Type,
            "success");
  EXPECT_EQ(sb.stop(), 0);

  testgw::BinaryRunner runner(KORVATH_SANDBOX_BINARY);
  for (const auto& [k, v] : kEnv) runner.setenv(k, v);
  runner.dir().write("bad.pem", "not a certificate");
  auto r = runner.run({"--cert", "bad.pem", "--key", "bad.pem"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "error: cannot use bad.pem and bad.pem as a PEM certificate and its private key\n");
}

TEST(SandboxHandler, GivesTheTestGatewayTheSandboxsAnswers) {
  testgw::TestGateway gw;
  auto handler =
      std::make_shared<testgw::SandboxHandler>(sandbox::Login{"alice", "pw-Secret-42", "ctx", ""});
  gw.setHandler(handler);
  Client c(gw.url());
  const api::Update u{{{"www", "AAAA", "2001:db8::1", 0, 0}}, {}};
  EXPECT_EQ(c.run(zoneUpdate("example.com", kSeedNS, u)).Status.Type, "success");
  EXPECT_EQ(c.run(zoneInfo("example.com"), {"alice", "wrong", "ctx", ""}).Status.Type, "error");
  EXPECT_EQ(handler->zones()[0].RRs.back(), u.RRAdd[0]);
  EXPECT_EQ(gw.requests().size(), 2u);
}

// --- durability and concurrency ---

// A TXT record at `name` whose value says who wrote it; unique per update.
api::Update addition(const std::string& name, const std::string& value) {
  return api::Update{{{name, "TXT", value, 60, 0}}, {}};
}

// How often each TXT value appears in the example zone of a state.
std::map<std::string, int> txtCounts(const std::vector<api::Zone>& zones) {
  std::map<std::string, int> counts;
  for (const auto& z : zones) {
    for (const auto& r : z.RRs) {
      if (r.Type == "TXT" && r.Name != "") ++counts[r.Value];
    }
  }
  return counts;
}

TEST(Sandbox, StateFileSurvivesKillsDuringWrites) {
  TempDir dir;
  const std::string path = dir.file("korvath-sandbox.json");
  std::mt19937 rng(20240611);
  std::vector<std::string> acknowledged;
  int attempted = 0;
  for (int round = 0; round < 12; ++round) {
    Sandbox sb(dir, {"--quiet"});
    ASSERT_FALSE(sb.url().empty()) << "round " << round << ": " << sb.log();
    std::atomic<bool> stop{false};
    std::vector<std::string> acked;
    std::thread writer([&] {
      Client c(sb.url());
      for (int i = 0; !stop && i < 100000; ++i) {
        const std::string v = "round " + std::to_string(round) + " update " + std::to_string(i);
        ++attempted;
        if (c.run(zoneUpdate("example.com", kSeedNS, addition("k", v))).Status.Type == "success")
          acked.push_back(v);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 250));
    EXPECT_EQ(sb.stop(SIGKILL), 128 + SIGKILL);
    stop = true;
    writer.join();
    acknowledged.insert(acknowledged.end(), acked.begin(), acked.end());

    // Whatever moment the kill hit, the file is a whole state that holds every answered update.
    auto counts = txtCounts(readState(path));
    for (const auto& [v, n] : counts) EXPECT_EQ(n, 1) << v;
    for (const auto& v : acknowledged) EXPECT_EQ(counts.count(v), 1u) << v;
  }
  EXPECT_GT(acknowledged.size(), 12u) << "the writer got few updates through: " << attempted;
}

TEST(Sandbox, FourClientsWritingTwoHundredUpdatesEachLoseNothing) {
  TempDir dir;
  Sandbox sb(dir, {"--quiet"});
  constexpr int kClients = 4, kUpdates = 200;
  std::vector<std::vector<std::string>> acked(kClients);
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k) {
    clients.emplace_back([&, k] {
      Client c(sb.url());
      for (int i = 0; i < kUpdates; ++i) {
        const std::string v = "client " + std::to_string(k) + " update " + std::to_string(i);
        if (c.run(zoneUpdate("example.com", kSeedNS, addition("c" + std::to_string(k), v)))
                .Status.Type == "success")
          acked[k].push_back(v);
      }
    });
  }
  for (auto& t : clients) t.join();
  ASSERT_EQ(sb.stop(), 0);

  auto counts = txtCounts(readState(dir.file("korvath-sandbox.json")));
  size_t total = 0;
  for (const auto& a : acked) {
    EXPECT_EQ(a.size(), static_cast<size_t>(kUpdates));
    for (const auto& v : a) {
      auto it = counts.find(v);
      EXPECT_TRUE(it != counts.end() && it->second == 1) << v;
    }
    total += a.size();
  }
  EXPECT_EQ(counts.size(), total);  // nothing that was not answered, nothing twice
}

// --- hostile clients ---

// A raw connection to a sandbox, for clients that do not play by the rules. Every send and
// receive gives up after ten seconds.
class RawClient {
 public:
  explicit RawClient(const std::string& url) {
    const size_t colon = url.rfind(':');
    const int port = std::stoi(url.substr(colon + 1));
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }

  bool send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // What arrives until the sandbox closes the connection, or an error, or ten quiet seconds.
  std::string receive() {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(fd_, buf, sizeof buf, 0)) > 0;)
      got.append(buf, static_cast<size_t>(n));
    return got;
  }

  // Whether the sandbox closed the connection within `patience`.
  bool closedWithin(std::chrono::milliseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A body of 1 GiB is refused after 8 MiB, chunked or not, and the sandbox's memory stays flat.
TEST(SandboxHostileClients, RefusesBodiesOverEightMiBWithoutReadingThem) {
  TempDir dir;
  Sandbox sb(dir, {"--quiet"});
  const long before = sb.peakMemoryKiB();

  // Declared: refused before a byte of the body is read.
  RawClient declared(sb.url());
  ASSERT_TRUE(
      declared.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n"));
  EXPECT_EQ(declared.receive().rfind("HTTP/1.1 413 ", 0), 0u);

  // Chunked: read up to the limit, then refused and closed, long before the 1 GiB is through.
  RawClient chunked(sb.url());
  ASSERT_TRUE(
      chunked.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "10000\r\n" + std::string(0x10000, '<') + "\r\n";
  size_t sent = 0;
  while (sent < (size_t{1} << 30) && chunked.send(chunk)) sent += 0x10000;
  EXPECT_LT(sent, size_t{64} << 20);
  const std::string answer = chunked.receive();
  EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 413 ", 0) == 0) << answer.substr(0, 100);

  EXPECT_LT(sb.peakMemoryKiB() - before, 64 * 1024) << "KiB before: " << before;
  EXPECT_EQ(Client(sb.url()).run(zoneInfo("example.com")).Status.Type, "success");
  EXPECT_EQ(sb.stop(), 0);
}

// Connections that send their request head byte by byte, or never finish it, hold up nobody
// else, and are closed once a request has taken ten seconds.
TEST(SandboxHostileClients, SlowRequestsNeitherBlockOthersNorLastForever) {
  TempDir dir;
  Sandbox sb(dir, {"--quiet"});
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawClient>(sb.url()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Client(sb.url()).run(zoneInfo("example.com")).Status.Type, "success");
  }
  // One byte every half second keeps every single read short, but not the request.
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    while (dripping) {
      slow.front()->send("x");
      std::this_thread::sleep_for(500ms);
    }
  });
  EXPECT_TRUE(slow.front()->closedWithin(30s));
  dripping = false;
  drip.join();
  EXPECT_TRUE(slow.back()->closedWithin(30s));
  EXPECT_EQ(sb.stop(), 0);
}

// A --state that is a link is written through to its target, and the link stays; a FIFO is
// refused at once instead of blocking the start.
TEST(SandboxHostileClients, StateFileLinksAreFollowedAndFIFOsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  std::filesystem::create_symlink("real/zones.json", dir.file("link.json"));
  std::filesystem::create_symlink("real/new.json", dir.file("dangling.json"));
  const api::Update u{{{"linked", "A", "192.0.2.77", 300, 0}}, {}};
  for (const char* state : {"link.json", "dangling.json"}) {
    SCOPED_TRACE(state);
    Sandbox sb(dir, {"--state", state, "--quiet"});
    EXPECT_EQ(Client(sb.url()).run(zoneUpdate("example.com", kSeedNS, u)).Status.Type, "success");
    EXPECT_EQ(sb.stop(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(state)));
  }
  EXPECT_EQ(txtCounts(readState(dir.file("real/zones.json"))).size(), 0u);
  for (const char* target : {"real/zones.json", "real/new.json"}) {
    const auto zones = readState(dir.file(target));
    ASSERT_EQ(zones.size(), 1u) << target;
    EXPECT_EQ(zones[0].RRs.back(), u.RRAdd[0]) << target;
  }

  testgw::BinaryRunner runner(KORVATH_SANDBOX_BINARY);
  for (const auto& [k, v] : kEnv) runner.setenv(k, v);
  ASSERT_EQ(mkfifo(runner.dir().file("fifo").c_str(), 0600), 0);
  auto r = runner.run({"--state", "fifo"}, 20s);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: fifo is not a regular file, expected a state file\n");
}

// SIGINT and SIGTERM end a sandbox promptly even while an answer waits out a long --delay.
TEST(SandboxHostileClients, StopsPromptlyDuringALongDelay) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    Sandbox sb(dir, {"--delay", "10m", "--quiet"});
    RawClient waiting(sb.url());
    ASSERT_TRUE(waiting.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nhi"));
    std::this_thread::sleep_for(300ms);  // the request is in its delay
    EXPECT_EQ(sb.stop(sig, 20s), 0);
    const std::string answer = waiting.receive();
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 503 ", 0) == 0) << answer;
  }
}

}  // namespace
}  // namespace korvath
