#include "api/client.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_gateway.h"

namespace korvath::api {
namespace {

using namespace std::chrono_literals;
using internal::ClientPeer;
using testgw::Received;
using testgw::Reply;
using testgw::TestGateway;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

Credentials credentials() { return {"operator", "s3cret", "4", "123456", ""}; }

Task zoneInfo() {
  Task t;
  t.Code = "0205";
  t.Zone = ZoneRef{"example.test", "", ""};
  t.Key = {"name", "system_ns", "soa"};
  return t;
}

Request requestFor(const Task& task) {
  Request r;
  r.Auth = {"operator", "s3cret", "4", "123456"};
  r.Language = "en";
  r.Task = {task};
  return r;
}

std::string errorText(const korvath::Expected<Response>& r) {
  return r.ok() ? "<no error>" : r.error().text();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string documentOf(const std::string& result, const std::string& stid) {
  return std::string(kXMLDeclaration) + "<response>" + result + "<stid>" + stid +
         "</stid></response>";
}

// A port that was free a moment ago: the gateway that had it is gone.
int portNobodyListensOn() {
  TestGateway gone;
  return gone.port();
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever the machine has set must not reach the tests' own servers.
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
          "ALL_PROXY", "all_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      env.unset(name);
    }
  }

  static Client clientFor(const std::string& endpoint) {
    return New(credentials(), {WithEndpoint(endpoint)});
  }
  static korvath::Expected<Response> send(Client& c, const Context& ctx = Context::background()) {
    return ClientPeer::do_(c, ctx, requestFor(zoneInfo()));
  }

  ScopedEnv env;
};

// --- New and its options ---

class RecordingTransport final : public Transport {
 public:
  korvath::Expected<long> post(const Context&, const std::string& url, const std::vector<Header>&,
                               std::string_view, Receiver& into, const Gate& gate) override {
    KORVATH_TRY(gate());
    urls.push_back(url);
    into.status(200);
    into.body(testgw::kSuccessBody);
    return 200;
  }
  std::vector<std::string> urls;
};

TEST_F(ClientTest, EndpointPrecedence) {
  struct Case {
    const char* name;
    std::string fromCredentials;
    std::vector<std::string> options;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"built-in default", "", {}, KORVATH_DEFAULT_ENDPOINT},
      {"credentials replace the default", "https://cred.test/", {}, "https://cred.test/"},
      {"an option beats the credentials",
       "https://cred.test/",
       {"https://opt.test/x"},
       "https://opt.test/x"},
      {"the last option wins", "", {"https://one.test/", "https://two.test/"}, "https://two.test/"},
  };
  for (const Case& c : cases) {
    Credentials cred = credentials();
    cred.Endpoint = c.fromCredentials;
    auto seen = std::make_shared<RecordingTransport>();
    std::vector<Option> options = {WithTransport(seen)};
    for (const auto& url : c.options) options.push_back(WithEndpoint(url));
    Client client = New(cred, options);

    ASSERT_TRUE(send(client).ok()) << c.name;
    EXPECT_THAT(seen->urls, ::testing::ElementsAre(c.want)) << c.name;
  }
  EXPECT_THAT(std::string(KORVATH_DEFAULT_ENDPOINT), StartsWith("https://"));
}

// --- one exchange, over HTTP and over HTTPS ---

class ExchangeTest : public ClientTest, public ::testing::WithParamInterface<TestGateway::Scheme> {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (GetParam() == TestGateway::Scheme::https) env.set("SSL_CERT_FILE", TestGateway::certFile());
  }
};

TEST_P(ExchangeTest, PostsTheDocumentWithOnlyTheRequiredHeaders) {
  TestGateway gw(GetParam());
  // Two results: run takes the first and ignores the rest.
  gw.push(Reply::xml(
      documentOf("<result><status><type>success</type><text>first</text></status></result>"
                 "<result><status><type>error</type><text>second</text></status></result>",
                 "ST1")));
  Client c = clientFor(gw.url("/gw/path?x=1"));

  RunResult out = ClientPeer::run(c, Context::background(), zoneInfo());

  ASSERT_FALSE(out.error) << out.error->text();
  ASSERT_TRUE(out.response);
  EXPECT_EQ(out.response->Stid, "ST1");
  EXPECT_EQ(out.result().Status.Text, "first");

  const auto reqs = gw.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const Received& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/gw/path?x=1");  // the endpoint exactly, nothing appended

  auto encoded = encodeRequest(requestFor(zoneInfo()));
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(r.body, std::string(kXMLDeclaration) + *encoded);
  EXPECT_THAT(r.body, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request><auth>"));

  std::multimap<std::string, std::string> headers;
  for (const auto& [name, value] : r.headers) headers.emplace(lower(name), value);
  const std::multimap<std::string, std::string> want = {
      {"accept", "application/xml"},
      {"accept-encoding", "gzip"},
      {"content-length", std::to_string(r.body.size())},
      {"content-type", "application/xml; charset=utf-8"},
      {"host", "127.0.0.1:" + std::to_string(gw.port())},
      {"user-agent", "korvath-dns"},
  };
  EXPECT_EQ(headers, want);
}

TEST_F(ClientTest, LargeBodyGoesOutAtOnceWithoutExpect) {
  TestGateway gw;
  Task big = zoneInfo();
  big.Key.push_back(std::string(2 << 20, 'k'));  // libcurl would ask "Expect: 100-continue"
  Client c = clientFor(gw.url());
  ASSERT_TRUE(ClientPeer::do_(c, Context::background(), requestFor(big)).ok());
  const auto reqs = gw.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_THAT(reqs[0].header("Expect"), ::testing::IsEmpty());
  EXPECT_THAT(reqs[0].header("Transfer-Encoding"), ::testing::IsEmpty());
  EXPECT_EQ(reqs[0].header("Content-Length"),
            std::vector<std::string>{std::to_string(reqs[0].body.size())});
  EXPECT_GT(reqs[0].body.size(), 2u << 20);
}

TEST_P(ExchangeTest, ReusesOneConnectionForTheRequestsOfARun) {
  TestGateway gw(GetParam());
  Client c = clientFor(gw.url());
  ASSERT_TRUE(send(c).ok());
  ASSERT_TRUE(send(c).ok());
  const auto reqs = gw.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].remotePort, reqs[1].remotePort);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ExchangeTest,
                         ::testing::Values(TestGateway::Scheme::http, TestGateway::Scheme::https),
                         [](const auto& info) {
                           return info.param == TestGateway::Scheme::https ? "https" : "http";
                         });

TEST_F(ClientTest, VerifiesTheCertificate) {
  TestGateway gw(TestGateway::Scheme::https);
  {
    Client c = clientFor(gw.url());
    const std::string err = errorText(send(c));
    EXPECT_THAT(err, StartsWith("contact gateway: Post \"" + gw.url() + "\": "));
    EXPECT_THAT(err, HasSubstr("certificate"));
    EXPECT_TRUE(gw.requests().empty());
  }
  {
    // A directory of certificates named by their subject hash, as the TLS library looks them up.
    testgw::TempDir dir;
    const auto hash = testgw::runProcess(
        "openssl", {"x509", "-hash", "-noout", "-in", TestGateway::certFile()}, {}, dir.path());
    ASSERT_EQ(hash.status, 0) << hash.err;
    std::ifstream in(TestGateway::certFile());
    dir.write(hash.out.substr(0, hash.out.find('\n')) + ".0",
              std::string(std::istreambuf_iterator<char>(in), {}));
    ScopedEnv scoped;
    scoped.set("SSL_CERT_DIR", dir.path());
    Client c = clientFor(gw.url());
    auto res = send(c);
    EXPECT_TRUE(res.ok()) << errorText(res);
  }
}

TEST_F(ClientTest, SpacesRequestsBy350Milliseconds) {
  TestGateway gw;
  Client c = clientFor(gw.url());
  const auto before = testgw::Clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(c).ok());
  const auto reqs = gw.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The first grant came after `before`; each further one at least 350 ms after the last.
  EXPECT_GE(reqs[1].arrival - before, 350ms);
  EXPECT_GE(reqs[2].arrival - before, 700ms);
  EXPECT_LT(reqs[0].arrival, reqs[1].arrival);
}

// --- the three outcomes of run ---

TEST_F(ClientTest, RejectedTaskReturnsResponseResultAndAPIError) {
  TestGateway gw;
  gw.push(Reply::xml(
      documentOf("<result><status><code>S1</code><type>Success</type><text>st</text></status>"
                 "<msg><code>E1</code><type>error</type><text>bad</text></msg></result>",
                 "ST9")));
  Client c = clientFor(gw.url());

  RunResult out = ClientPeer::run(c, Context::background(), zoneInfo());

  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(), "E1: bad");
  const APIError* e = out.error->detail<APIError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Stid, "ST9");
  ASSERT_TRUE(out.response);
  EXPECT_EQ(out.response->Stid, "ST9");
  EXPECT_EQ(out.result().Status.Type, "Success");
}

TEST_F(ClientTest, FailedExchangeReturnsNeitherResponseNorResult) {
  TestGateway gw;
  gw.push(Reply::xml("", 404));
  Client c = clientFor(gw.url());

  RunResult out = ClientPeer::run(c, Context::background(), zoneInfo());

  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(),
            "gateway returned HTTP 404 (this is a routing error, not a task error)");
  EXPECT_EQ(out.error->detail<APIError>(), nullptr);
  EXPECT_FALSE(out.response);
  EXPECT_EQ(out.result(), api::Result{});
}

// --- answers that fail the exchange ---

TEST_F(ClientTest, AnswersThatFail) {
  const std::string success =
      documentOf("<result><status><type>success</type></status></result>", "S");
  Reply noContent;
  noContent.status = 204;
  Reply html = Reply::xml("<!DOCTYPE html><html><body>maintenance</body></html>");
  html.headers.emplace_back("Content-Type", "text/html");
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"HTTP 500 with a well-formed body", Reply::xml(success, 500),
       "gateway returned HTTP 500 (a server error at the gateway or a proxy before it, not a task "
       "error)"},
      {"HTTP 429", Reply::xml("", 429),
       "gateway returned HTTP 429 (too many requests, not a task error)"},
      {"HTTP 404 without body", Reply::xml("", 404),
       "gateway returned HTTP 404 (this is a routing error, not a task error)"},
      {"302 without Location is an answer", Reply::xml("", 302),
       "gateway returned HTTP 302 (this is a routing error, not a task error)"},
      {"300 with Location is not followed", Reply::redirect(300, "/elsewhere"),
       "gateway returned HTTP 300 (this is a routing error, not a task error)"},
      {"204 without body", noContent, "parse response: EOF"},
      {"an HTML page", html, "parse response: expected element type <response> but have <html>"},
      {"no result block", Reply::xml(documentOf("", "S1")),
       "gateway returned no result block (stid S1)"},
      {"no result block and no stid", Reply::xml("<response></response>"),
       "gateway returned no result block (stid )"},
  };
  for (const Case& c : cases) {
    TestGateway gw;
    gw.push(c.reply);
    Client client = clientFor(gw.url());
    EXPECT_EQ(errorText(send(client)), c.want) << c.name;
    EXPECT_EQ(gw.requests().size(), 1u) << c.name;
  }
}

TEST_F(ClientTest, GzipAnswerIsUndone) {
  TestGateway gw;
  Reply r = Reply::xml(std::string(testgw::kSuccessBody));
  r.gzip = true;
  gw.push(r);
  Client c = clientFor(gw.url());
  auto res = send(c);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->Stid, "test-stid");
}

TEST_F(ClientTest, ReadsAtMost8MiBOfTheAnswer) {
  // A document of exactly `size` bytes whose root closes with its last byte.
  auto document = [](size_t size) {
    const std::string head =
        "<response><result><status><type>success</type></status></result><stid>";
    const std::string tail = "</stid></response>";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    const char* name;
    std::string body;
    bool gzip;
    std::string want;  // empty: decodes
  };
  const std::vector<Case> cases = {
      {"exactly 8 MiB", document(kMaxResponseBytes), false, ""},
      {"root closes one byte after the limit", document(kMaxResponseBytes + 1), false,
       "parse response: XML syntax error on line 1: unexpected EOF"},
      {"the limit counts uncompressed bytes", document(kMaxResponseBytes + 1), true,
       "parse response: XML syntax error on line 1: unexpected EOF"},
      {"what follows a closed root is dropped unread",
       document(1000) + std::string(kMaxResponseBytes, '<'), false, ""},
  };
  for (const Case& c : cases) {
    TestGateway gw;
    Reply r = Reply::xml(c.body);
    r.gzip = c.gzip;
    gw.push(r);
    Client client = clientFor(gw.url());
    auto res = send(client);
    if (c.want.empty()) {
      EXPECT_TRUE(res.ok()) << c.name << ": " << errorText(res);
    } else {
      EXPECT_EQ(errorText(res), c.want) << c.name;
    }
  }
}

// --- failures before an answer ---

TEST_F(ClientTest, FailuresBeforeAnAnswer) {
  const int closedPort = portNobodyListensOn();
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  struct Case {
    std::string endpoint;
    std::string wantPrefix;
  };
  const std::vector<Case> cases = {
      {closed, "contact gateway: Post \"" + closed + "\": "},
      {"ftp://127.0.0.1:" + std::to_string(closedPort) + "/",
       "contact gateway: Post \"ftp://127.0.0.1:" + std::to_string(closedPort) + "/\": "},
      {"http://gate way.test/", "build request: parse \"http://gate way.test/\": "},
      {"gateway.test/", "build request: parse \"gateway.test/\": "},
      {"http://127.0.0.1:99999/", "build request: parse \"http://127.0.0.1:99999/\": "},
  };
  for (const Case& c : cases) {
    Client client = clientFor(c.endpoint);
    const std::string err = errorText(send(client));
    EXPECT_THAT(err, StartsWith(c.wantPrefix)) << c.endpoint;
    EXPECT_GT(err.size(), c.wantPrefix.size()) << "a reason follows: " << c.endpoint;
  }
}

TEST_F(ClientTest, UserInfoOfURLsIsMaskedInEveryMessage) {
  const std::string closed = "127.0.0.1:" + std::to_string(portNobodyListensOn());
  struct Case {
    std::string endpoint;
    std::string proxy;  // HTTP_PROXY
    std::string wantPrefix;
  };
  const std::vector<Case> cases = {
      {"https://u:S3cr3tPW@ho st/", "", "build request: parse \"https://xxxxx@ho st/\": "},
      {"http://u:S3cr3tPW@127.0.0.1:99999/", "",
       "build request: parse \"http://xxxxx@127.0.0.1:99999/\": "},
      {"http://S3cr3tPW@" + closed + "/", "",
       "contact gateway: Post \"http://xxxxx@" + closed + "/\": "},
      {"http://u:S3cr3tPW@" + closed, "",
       "contact gateway: Post \"http://xxxxx@" + closed + "\": "},
      // Endpoints that do not parse: no scheme, a "#" or "/" in the password.
      {"u:S3cr3tPW@" + closed, "", "build request: parse \"xxxxx@" + closed + "\": "},
      {"http://u:S3cr3tPW#1@gateway.invalid/", "",
       "build request: parse \"http://xxxxx@gateway.invalid/\": "},
      {"http://u:S3/cr3tPW@gateway.invalid/", "",
       "build request: parse \"http://xxxxx@gateway.invalid/\": "},
      {"http://gateway.invalid/", "http://p:S3cr3tPW@ho st:1",
       "contact gateway: Post \"http://gateway.invalid/\": "},
      {"http://gateway.invalid/", "p:S3cr3tPW@ho st:1",
       "contact gateway: Post \"http://gateway.invalid/\": "},
      {"http://gateway.invalid/", "http://p:S3cr3tPW@" + closed,
       "contact gateway: Post \"http://gateway.invalid/\": "},
  };
  for (const Case& c : cases) {
    ScopedEnv scoped;
    if (!c.proxy.empty()) scoped.set("HTTP_PROXY", c.proxy);
    Client client = clientFor(c.endpoint);
    const std::string err = errorText(send(client));
    EXPECT_THAT(err, StartsWith(c.wantPrefix)) << c.endpoint << " " << c.proxy;
    EXPECT_THAT(err, ::testing::Not(HasSubstr("S3cr3tPW"))) << err;
  }
}

TEST_F(ClientTest, EndedContextStopsAtTheLimiter) {
  TestGateway gw;
  Client c = clientFor(gw.url());
  Context ctx = Context::cancellable();
  ctx.cancel();
  EXPECT_EQ(errorText(send(c, ctx)), "rate limiter: context canceled");
  EXPECT_TRUE(gw.requests().empty());
}

// --- redirects ---

TEST_F(ClientTest, RedirectsRepeatThePostOrGoOnWithAGet) {
  struct Case {
    int status;
    std::string method;
    bool body;
  };
  for (const Case& c : std::vector<Case>{{307, "POST", true},
                                         {308, "POST", true},
                                         {301, "GET", false},
                                         {302, "GET", false},
                                         {303, "GET", false}}) {
    TestGateway gw;
    gw.push(Reply::redirect(c.status, "/moved"));
    Client client = clientFor(gw.url());
    auto res = send(client);
    ASSERT_TRUE(res.ok()) << c.status << ": " << errorText(res);

    const auto reqs = gw.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.status;
    const Received& second = reqs[1];
    EXPECT_EQ(second.target, "/moved") << c.status;
    EXPECT_EQ(second.method, c.method) << c.status;
    EXPECT_EQ(second.body, c.body ? reqs[0].body : "") << c.status;
    EXPECT_EQ(second.header("Content-Length"),
              c.body ? reqs[0].header("Content-Length") : std::vector<std::string>{})
        << c.status;
    for (const char* name : {"Content-Type", "Accept", "User-Agent", "Accept-Encoding"}) {
      EXPECT_EQ(second.header(name), reqs[0].header(name)) << c.status << " " << name;
    }
  }
}

TEST_F(ClientTest, SendsAtMostTenRequests) {
  for (int hops : {9, 10}) {
    TestGateway gw;
    // "/" redirects to "/hop/1", that to "/hop/2", and so on; "/hop/<hops>" answers.
    gw.setHandler([&gw, hops](const Received& r, const auto&) {
      const int n = r.target == "/" ? 0 : std::stoi(r.target.substr(5));
      if (n == hops) return Reply::xml(std::string(testgw::kSuccessBody));
      return Reply::redirect(307, gw.url("/hop/" + std::to_string(n + 1)));
    });
    Client c = clientFor(gw.url());
    auto res = send(c);
    if (hops == 9) {
      EXPECT_TRUE(res.ok()) << errorText(res);
    } else {
      EXPECT_EQ(errorText(res),
                "contact gateway: Post \"" + gw.url("/hop/9") + "\": stopped after 10 redirects");
    }
    EXPECT_EQ(gw.requests().size(), 10u) << hops;
  }
}

TEST_F(ClientTest, RefusesRedirectsToAnotherOrigin) {
  env.set("SSL_CERT_FILE", TestGateway::certFile());
  TestGateway secure(TestGateway::Scheme::https);
  TestGateway plain;
  TestGateway other;
  const std::string plainOrigin = "http://127.0.0.1:" + std::to_string(plain.port());
  struct Case {
    TestGateway& from;
    int status;
    std::string to;
    std::string wantTo;  // the other origin as the error names it
  };
  const std::vector<Case> cases = {
      {plain, 307, other.url("/x"), "http://127.0.0.1:" + std::to_string(other.port())},
      {plain, 308, "http://u:S3cr3tPW@127.0.0.1:" + std::to_string(other.port()) + "/",
       "http://127.0.0.1:" + std::to_string(other.port())},
      {plain, 302, "http://localhost:" + std::to_string(plain.port()) + "/",
       "http://localhost:" + std::to_string(plain.port())},
      {plain, 307, secure.url("/secure"), "https://127.0.0.1:" + std::to_string(secure.port())},
      {secure, 307, "http://127.0.0.1:" + std::to_string(secure.port()) + "/",
       "http://127.0.0.1:" + std::to_string(secure.port())},
  };
  for (const Case& c : cases) {
    c.from.push(Reply::redirect(c.status, c.to));
    Client client = New({"operator", "S3cr3tPW", "4", "T0k3n", ""}, {WithEndpoint(c.from.url())});
    const std::string fromOrigin = (&c.from == &secure ? "https" : "http") +
                                   std::string("://127.0.0.1:") + std::to_string(c.from.port());
    const std::string err = errorText(send(client));
    EXPECT_EQ(err, "contact gateway: Post \"" + c.from.url() + "\": refused redirect from " +
                       fromOrigin + " to another origin, " + c.wantTo)
        << c.to;
    EXPECT_THAT(err, ::testing::Not(HasSubstr("S3cr3tPW")));
  }
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(plain.requests().size(), 4u);  // only the requests that were redirected
  EXPECT_EQ(secure.requests().size(), 1u);
}

TEST_F(ClientTest, FollowsRedirectsWithinTheOrigin) {
  TestGateway gw;
  // Another spelling of the same origin: the scheme's default port written out, upper case.
  gw.push(Reply::redirect(307, "HTTP://127.0.0.1:" + std::to_string(gw.port()) + "/moved"));
  Client c = clientFor(gw.url());
  auto res = send(c);
  EXPECT_TRUE(res.ok()) << errorText(res);
  ASSERT_EQ(gw.requests().size(), 2u);
  EXPECT_EQ(gw.requests()[1].target, "/moved");
}

// --- proxies ---

TEST_F(ClientTest, HTTPProxyFromEitherSpelling) {
  for (const char* var : {"HTTP_PROXY", "http_proxy"}) {
    ScopedEnv scoped;
    TestGateway proxy;
    scoped.set(var, proxy.url());
    Client c = clientFor("http://gateway.invalid/gw");
    auto res = send(c);
    EXPECT_TRUE(res.ok()) << var << ": " << errorText(res);
    const auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), 1u) << var;
    EXPECT_EQ(reqs[0].method, "POST") << var;
    EXPECT_EQ(reqs[0].target, "http://gateway.invalid/gw") << var;
    EXPECT_THAT(reqs[0].body, StartsWith(std::string(kXMLDeclaration))) << var;
  }
}

TEST_F(ClientTest, HTTPSProxyFromEitherSpelling) {
  for (const char* var : {"HTTPS_PROXY", "https_proxy"}) {
    ScopedEnv scoped;
    TestGateway proxy;
    proxy.push(Reply::xml("", 403));  // refuse the tunnel: only the CONNECT matters here
    scoped.set(var, proxy.url());
    Client c = clientFor("https://gateway.invalid/gw");
    EXPECT_THAT(errorText(send(c)),
                StartsWith("contact gateway: Post \"https://gateway.invalid/gw\": "))
        << var;
    const auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), 1u) << var;
    EXPECT_EQ(reqs[0].method, "CONNECT") << var;
    EXPECT_EQ(reqs[0].target, "gateway.invalid:443") << var;
  }
}

TEST_F(ClientTest, NoProxyFromEitherSpelling) {
  for (const char* var : {"NO_PROXY", "no_proxy"}) {
    ScopedEnv scoped;
    TestGateway proxy;
    TestGateway gw;
    scoped.set("HTTP_PROXY", proxy.url());
    scoped.set(var, "127.0.0.1");
    Client c = clientFor(gw.url());
    auto res = send(c);
    EXPECT_TRUE(res.ok()) << var << ": " << errorText(res);
    EXPECT_EQ(gw.requests().size(), 1u) << var;
    EXPECT_TRUE(proxy.requests().empty()) << var;
  }
}

// --- time limits and the request context ---

TEST_F(ClientTest, TimeLimits) {
  Reply slowHeaders = Reply::xml(std::string(testgw::kSuccessBody));
  slowHeaders.delayHeaders = 5s;
  Reply slowBody = slowHeaders;
  slowBody.delayHeaders = 0ms;
  slowBody.splitAt = 20;
  slowBody.delayBody = 5s;
  Reply slowBody500 = slowBody;
  slowBody500.status = 500;

  struct Case {
    const char* name;
    Reply reply;
    std::chrono::milliseconds limit;                    // the transport's limit on the exchange
    std::optional<std::chrono::milliseconds> deadline;  // the context's
    std::string want;                                   // %s stands for the endpoint
  };
  const std::vector<Case> cases = {
      {"no headers within the limit",
       slowHeaders,
       300ms,
       {},
       "contact gateway: Post \"%s\": timed out after 300ms"},
      {"body stalls after the headers",
       slowBody,
       300ms,
       {},
       "read response: timed out after 300ms"},
      {"a failed read beats the status",
       slowBody500,
       300ms,
       {},
       "read response: timed out after 300ms"},
      {"the context's deadline comes first", slowHeaders, 30s, 250ms,
       "contact gateway: Post \"%s\": context deadline exceeded"},
  };
  for (const Case& c : cases) {
    TestGateway gw;
    gw.push(c.reply);
    Client client =
        New(credentials(), {WithEndpoint(gw.url()), WithTransport(newCurlTransport(c.limit))});
    Context ctx = Context::background();
    if (c.deadline) ctx = ctx.withDeadline(Context::Clock::now() + *c.deadline);

    std::string want = c.want;
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, gw.url());
    EXPECT_EQ(errorText(send(client, ctx)), want) << c.name;
  }
}

TEST_F(ClientTest, CancellingTheContextEndsTheExchange) {
  TestGateway gw;
  const Context ctx = Context::cancellable();
  gw.setHandler([ctx](const Received&, const auto&) {
    ctx.cancel();  // while the client waits for the answer
    Reply late = Reply::xml(std::string(testgw::kSuccessBody));
    late.delayHeaders = 5s;
    return late;
  });
  Client c = clientFor(gw.url());
  EXPECT_EQ(errorText(send(c, ctx)),
            "contact gateway: Post \"" + gw.url() + "\": context canceled");
}

TEST_F(ClientTest, TimeLimitSpansRedirects) {
  TestGateway gw;
  // Each hop answers quickly enough on its own; together they take too long.
  gw.setHandler([&gw](const Received& r, const auto&) {
    Reply hop = Reply::redirect(307, gw.url(r.target + "x"));
    hop.delayHeaders = 120ms;
    return hop;
  });
  Client c = New(credentials(), {WithEndpoint(gw.url()), WithTransport(newCurlTransport(300ms))});
  EXPECT_THAT(errorText(send(c)), ::testing::EndsWith("\": timed out after 300ms"));
  EXPECT_LT(gw.requests().size(), 10u);
}

// --- start-up cost ---

// Runs in a fresh process of its own, where nothing else has loaded libcurl yet.
TEST(ClientDeathTest, LoadsLibcurlOnlyWhenTheFirstRequestGoesOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto loaded = [] { return dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD) != nullptr; };
  EXPECT_EXIT(
      {
        Client c = New(credentials(), {WithEndpoint("http://127.0.0.1:1/")});
        const bool before = loaded();
        (void)ClientPeer::do_(c, Context::background(), requestFor(zoneInfo()));
        std::_Exit(!before && loaded() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvath::api
