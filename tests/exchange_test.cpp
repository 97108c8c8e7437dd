// The exchange with the gateway through the built binary: where requests may go, what messages
// may show, and how far apart the requests of one run reach the gateway.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/wire.h"
#include "sandbox/login.h"
#include "support/process.h"
#include "support/sandbox_handler.h"
#include "support/test_gateway.h"

namespace korvath {
namespace {

using namespace std::chrono_literals;
using testgw::ProcessResult;
using testgw::Reply;
using testgw::TestGateway;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kPassword[] = "S3cr3tPW";
constexpr char kToken[] = "T0k3n77";

// The built binary with an account whose password and token must never show.
struct Tool : testgw::BinaryRunner {
  Tool() : BinaryRunner(KORVATH_BINARY) {
    setenv("KORVATH_USER", "ops")
        .setenv("KORVATH_PASSWORD", kPassword)
        .setenv("KORVATH_CONTEXT", "10")
        .setenv("KORVATH_TOKEN", kToken);
  }
};

void expectNoSecret(const ProcessResult& r) {
  for (const char* secret : {kPassword, kToken}) {
    EXPECT_THAT(r.out, Not(HasSubstr(secret)));
    EXPECT_THAT(r.err, Not(HasSubstr(secret)));
  }
}

std::string origin(const TestGateway& gw) {
  return "http://127.0.0.1:" + std::to_string(gw.port());
}

TEST(Exchange, RedirectToAnotherOriginIsRefusedAndTheOtherSeesNothing) {
  for (int status : {307, 308}) {
    TestGateway gw;
    TestGateway other;
    gw.push(Reply::redirect(status, other.url("/collect")));
    Tool t;
    t.setenv("KORVATH_ENDPOINT", gw.url());

    const ProcessResult r = t.run(
        {"records", "set", "example.com", "--name", "www", "--type", "A", "--value", "192.0.2.7"});

    EXPECT_EQ(r.status, 1) << status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: contact gateway: Post \"" + gw.url() + "\": refused redirect from " +
                         origin(gw) + " to another origin, " + origin(other) + "\n");
    EXPECT_EQ(gw.requests().size(), 1u);
    EXPECT_TRUE(other.requests().empty()) << status;
    expectNoSecret(r);
  }
}

TEST(Exchange, UserInfoInURLsNeverReachesTheScreen) {
  const std::string closed = [] {
    TestGateway gone;
    return "127.0.0.1:" + std::to_string(gone.port());
  }();
  struct Case {
    std::vector<std::string> args;
    std::string proxy;  // HTTP_PROXY
    std::string wantErrPrefix;
  };
  const std::vector<Case> cases = {
      {{"--endpoint", std::string("https://u:") + kPassword + "@ho st/", "zones"},
       "",
       "error: build request: parse \"https://xxxxx@ho st/\": "},
      {{"--endpoint", std::string("http://u:") + kPassword + "@127.0.0.1:99999/", "zones"},
       "",
       "error: build request: parse \"http://xxxxx@127.0.0.1:99999/\": "},
      // A refused connection is tried again: every try's note is masked as well (-v).
      {{"-v", "--endpoint", std::string("http://") + kPassword + "@" + closed + "/", "zones"},
       "",
       "retry 1 of 3 in "},
      {{"--insecure-http", "--endpoint", "http://gateway.invalid/", "zones"},
       std::string("http://p:") + kPassword + "@ho st:1",
       "error: contact gateway: Post \"http://gateway.invalid/\": "},
  };
  for (const Case& c : cases) {
    Tool t;
    if (!c.proxy.empty()) t.setenv("HTTP_PROXY", c.proxy);
    const ProcessResult r = t.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith(c.wantErrPrefix));
    expectNoSecret(r);
  }
}

// A gateway that notes when each request reached its socket, by the kernel's clock of arrival
// (SO_TIMESTAMPNS), not when a thread got round to it: on a loaded machine a thread's wake-up can
// take longer than the 5 ms of room that the spacing test has. Each connection has a thread of
// its own; HTTP/1.1 keep-alive and bodies of a stated length, as the tool sends them.
class TimingGateway {
 public:
  explicit TimingGateway(std::shared_ptr<testgw::Handler> handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("timing gateway: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TimingGateway() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (int conn : conns_) ::shutdown(conn, SHUT_RDWR);
    for (std::thread& t : connThreads_) t.join();
    for (int conn : conns_) ::close(conn);
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<std::chrono::nanoseconds> arrivals() const {
    std::lock_guard lock(mu_);
    return arrivals_;
  }

 private:
  void serve() {
    for (;;) {
      const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) return;
      const int on = 1;
      ::setsockopt(conn, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
      conns_.push_back(conn);
      connThreads_.emplace_back([this, conn] {
        std::string buf;
        while (serveOne(conn, buf)) {
        }
      });
    }
  }

  // Reads one request, notes its arrival and answers it; false once the connection ends.
  bool serveOne(int conn, std::string& buf_) {
    std::optional<std::chrono::nanoseconds> arrival;
    size_t headerEnd = std::string::npos, length = 0;
    while (headerEnd == std::string::npos || buf_.size() < headerEnd + 4 + length) {
      char data[65536];
      char control[CMSG_SPACE(sizeof(timespec))];
      iovec io{data, sizeof data};
      msghdr msg{};
      msg.msg_iov = &io;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(conn, &msg, 0);
      if (n <= 0) return false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr && !arrival; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          arrival = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
        }
      }
      buf_.append(data, static_cast<size_t>(n));
      if (headerEnd == std::string::npos &&
          (headerEnd = buf_.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = lower(buf_.substr(0, headerEnd)).find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::stoul(buf_.substr(at + 17));
      }
    }
    testgw::Received r;
    r.method = "POST";
    r.body = buf_.substr(headerEnd + 4, length);
    buf_.erase(0, headerEnd + 4 + length);
    {
      std::lock_guard lock(mu_);
      arrivals_.push_back(arrival.value_or(std::chrono::nanoseconds::zero()));
    }
    const Reply reply = [&] {
      std::lock_guard lock(serveMu_);
      return handler_->serve(r, api::decodeRequest(r.body));
    }();
    const std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                            " X\r\nContent-Type: application/xml\r\nContent-Length: " +
                            std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    return ::send(conn, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
  }

  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  std::shared_ptr<testgw::Handler> handler_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> conns_;  // touched by the accepting thread alone until it has ended
  std::vector<std::thread> connThreads_;
  std::mutex serveMu_;
  mutable std::mutex mu_;
  std::vector<std::chrono::nanoseconds> arrivals_;
};

// 501 zones: a zone list of two pages, so `zones` makes two requests.
std::vector<api::Zone> twoPagesOfZones() {
  std::vector<api::Zone> zones;
  for (int i = 0; i < 501; ++i) {
    api::Zone z;
    z.Name = "z" + std::to_string(i) + ".test";
    z.SystemNS = "ns1.korvath.example.";
    zones.push_back(std::move(z));
  }
  return zones;
}

// The spacing that counts is the one the gateway sees: the requests of a run arrive at least
// 350 ms apart (345 ms leaves room for the clocks of two processes), also the first two, whose
// start-up costs (loading libcurl, the first connection) come before the limiter's token.
TEST(Exchange, RequestsOfARunArriveSpacedAtTheGateway) {
  std::vector<api::Zone> zones = twoPagesOfZones();
  zones[0].Name = "example.com";
  const sandbox::Login login{
      .User = "ops", .Password = kPassword, .Context = "10", .Token = kToken};
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"two pages of zones", {"zones"}},
      {"the read and the update of a set",
       {"records", "set", "example.com", "--name", "www", "--type", "A", "--value", "192.0.2.7"}},
  };
  for (const Case& c : cases) {
    TimingGateway gw(std::make_shared<testgw::SandboxHandler>(login, zones));
    Tool t;
    t.setenv("KORVATH_ENDPOINT", gw.url());
    const ProcessResult r = t.run(c.args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const auto arrivals = gw.arrivals();
    ASSERT_EQ(arrivals.size(), 2u) << c.name;
    EXPECT_GE(arrivals[1] - arrivals[0], 345ms) << c.name;
  }
}

// Runs of one account started side by side share the pace: every two requests at the gateway
// stay 350 ms apart, whichever run sent them.
TEST(Exchange, RunsOfOneAccountStartedTogetherKeepThePace) {
  std::vector<api::Zone> zones = twoPagesOfZones();
  const sandbox::Login login{
      .User = "ops", .Password = kPassword, .Context = "10", .Token = kToken};
  TimingGateway gw(std::make_shared<testgw::SandboxHandler>(login, zones));
  testgw::TempDir runtimeDir;
  Tool a;
  Tool b;
  for (Tool* t : {&a, &b})
    t->setenv("KORVATH_ENDPOINT", gw.url()).setenv("XDG_RUNTIME_DIR", runtimeDir.path());
  ProcessResult ra;
  ProcessResult rb;
  std::thread first([&] { ra = a.run({"zones"}); });
  std::thread second([&] { rb = b.run({"zones"}); });
  first.join();
  second.join();
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  auto arrivals = gw.arrivals();
  std::sort(arrivals.begin(), arrivals.end());
  ASSERT_EQ(arrivals.size(), 4u);
  for (size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], 345ms) << "requests " << i - 1 << " and " << i;
  }
}

Reply busy(int status, std::string retryAfter) {
  Reply r = Reply::xml("busy", status);
  r.headers.emplace_back("Retry-After", std::move(retryAfter));
  return r;
}

// A read that meets a passing fault is asked again after the wait the gateway asks for; with
// --retries 0 the first fault ends the run.
TEST(Exchange, ReadsAreAskedAgainAfterPassingFaults) {
  const std::string busyText =
      "gateway returned HTTP 503 (a server error at the gateway or a proxy before it, not a task "
      "error)";
  {
    TestGateway gw;
    gw.push(busy(503, "1"));
    gw.push(busy(503, "1"));
    Tool t;
    const ProcessResult r = t.run({"--endpoint", gw.url(), "zones"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no terminal, no -v: no notes
    const auto reqs = gw.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_GE(reqs[1].arrival - reqs[0].arrival, 1s);
    EXPECT_GE(reqs[2].arrival - reqs[1].arrival, 1s);
  }
  {
    TestGateway gw;
    gw.push(busy(503, "0"));
    Tool t;
    const ProcessResult r = t.run({"-v", "--endpoint", gw.url(), "zones"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "retry 1 of 3 in 0.0s: " + busyText + "\n");
  }
  {
    TestGateway gw;
    gw.push(busy(503, "1"));
    Tool t;
    const ProcessResult r = t.run({"--retries", "0", "--endpoint", gw.url(), "zones"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + busyText + "\n");
    EXPECT_EQ(gw.requests().size(), 1u);
  }
}

// An update that the gateway carried out but answered with 502 is found in the zone read again:
// the run succeeds, and the update went out once.
TEST(Exchange, AWriteWhoseAnswerIsLostIsCheckedNotSentAgain) {
  const sandbox::Login login{
      .User = "ops", .Password = kPassword, .Context = "10", .Token = kToken};
  auto sandbox = std::make_shared<testgw::SandboxHandler>(login);
  TestGateway gw;
  gw.setHandler([sandbox](const testgw::Received& r, const korvath::Expected<api::Request>& req) {
    Reply reply = sandbox->serve(r, req);
    if (req && req->Task.at(0).Code == "0202001") return Reply::xml("bad gateway", 502);
    return reply;
  });
  Tool t;
  const ProcessResult r = t.run({"--endpoint", gw.url(), "records", "set", "example.com", "--name",
                                 "www", "--type", "A", "--value", "192.0.2.7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("verified: the zone holds the update"));
  std::string trail;
  for (const auto& req : gw.requests()) {
    trail += req.body.find("<code>0202001</code>") != std::string::npos ? "U" : "R";
  }
  EXPECT_EQ(trail, "RUR");
}

// --timeout (and KORVATH_TIMEOUT) limit each exchange: a gateway that takes 5 s to answer fails
// the run long before it answers.
TEST(Exchange, TimeoutLimitsEachExchange) {
  for (const bool fromSetting : {false, true}) {
    TestGateway gw;
    Reply slow = Reply::xml(std::string(testgw::kSuccessBody));
    slow.delayHeaders = 5s;
    for (int i = 0; i < 4; ++i) gw.push(slow);
    Tool t;
    std::vector<std::string> args = {"--endpoint", gw.url(), "zones"};
    if (fromSetting) {
      t.setenv("KORVATH_TIMEOUT", "2s");
    } else {
      args.insert(args.begin(), {"--timeout", "2s"});
    }
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = t.run(args);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("timed out after 2s"));
    EXPECT_LT(took, 4500ms) << "the gateway's answer was not awaited";
    EXPECT_EQ(gw.requests().size(), 1u) << "a gateway that took the request is not asked again";
  }
}

}  // namespace
}  // namespace korvath
