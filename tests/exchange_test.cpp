// The exchange with the gateway through the built binary: where requests may go, what messages
// may show, and how far apart the requests of one run reach the gateway.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
      {{"--endpoint", std::string("http://") + kPassword + "@" + closed + "/", "zones"},
       "",
       "error: contact gateway: Post \"http://xxxxx@" + closed + "/\": "},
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
// take longer than the 5 ms of room that the spacing test has. It serves one connection at a
// time, with HTTP/1.1 keep-alive and bodies of a stated length, as the tool sends them.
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
      while (serveOne(conn)) {
      }
      ::close(conn);
    }
  }

  // Reads one request, notes its arrival and answers it; false once the connection ends.
  bool serveOne(int conn) {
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
    const Reply reply = handler_->serve(r, api::decodeRequest(r.body));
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
  std::string buf_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::chrono::nanoseconds> arrivals_;
};

// The spacing that counts is the one the gateway sees: the requests of a run arrive at least
// 350 ms apart (345 ms leaves room for the clocks of two processes), also the first two, whose
// start-up costs (loading libcurl, the first connection) come before the limiter's token.
TEST(Exchange, RequestsOfARunArriveSpacedAtTheGateway) {
  std::vector<api::Zone> zones;
  for (int i = 0; i < 501; ++i) {
    api::Zone z;
    z.Name = "z" + std::to_string(i) + ".test";
    z.SystemNS = "ns1.korvath.example.";
    zones.push_back(std::move(z));
  }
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

}  // namespace
}  // namespace korvath
