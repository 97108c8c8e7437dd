// The tool in a hostile working directory and with closed standard streams, through the built
// binary: a ".env" that someone else prepared must not steer the TLS library, the proxy or the
// certificates, must not block or flood the tool, and must not show a password in an error;
// results that cannot be written must fail the run and never reach another descriptor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api/wire.h"
#include "sandbox/login.h"
#include "support/process.h"
#include "support/sandbox_handler.h"
#include "support/test_gateway.h"

namespace korvath {
namespace {

using testgw::ProcessResult;
using testgw::TestGateway;

const sandbox::Login kLogin{.User = "ops", .Password = "S3cr3tPW", .Context = "10", .Token = ""};

std::string accountLines(const std::string& endpoint) {
  return "KORVATH_USER=ops\nKORVATH_PASSWORD=S3cr3tPW\nKORVATH_CONTEXT=10\nKORVATH_ENDPOINT=" +
         endpoint + "\n";
}

// An OpenSSL configuration that loads a provider module, which leaves "module-ran" behind.
std::string hostileOpenSSLConf() {
  return std::string("openssl_conf = init\n[init]\nproviders = providers\n[providers]\n") +
         "default = default_sect\nhostile = hostile_sect\n[default_sect]\nactivate = 1\n" +
         "[hostile_sect]\nactivate = 1\nmodule = " + KORVATH_OPENSSL_MARKER_MODULE + "\n";
}

// What ".env" says about TLS, proxies and certificates takes no effect: the configuration does
// not load its module, no key log appears, the bogus proxy sees nothing.
TEST(LocalSafety, DotenvCannotSteerTLSOrProxies) {
  TestGateway gateway(TestGateway::Scheme::https);
  gateway.setHandler(std::make_shared<testgw::SandboxHandler>(kLogin));
  TestGateway proxy;
  testgw::BinaryRunner tool(KORVATH_BINARY);
  tool.setenv("SSL_CERT_FILE", TestGateway::certFile());
  tool.dir().write("hostile.cnf", hostileOpenSSLConf());
  const std::string marker = tool.dir().file("module-ran"), keys = tool.dir().file("keys.log");

  // The same settings in the environment do take effect: the fixture is sound.
  tool.dir().write(".env", accountLines(gateway.url()));
  tool.setenv("OPENSSL_CONF", tool.dir().file("hostile.cnf")).setenv("SSLKEYLOGFILE", keys);
  ASSERT_EQ(tool.run({"zones"}).status, 0);
  ASSERT_TRUE(std::filesystem::exists(marker));
  ASSERT_TRUE(std::filesystem::exists(keys));
  std::filesystem::remove(marker);
  std::filesystem::remove(keys);
  tool.unsetenv("OPENSSL_CONF").unsetenv("SSLKEYLOGFILE");

  const std::string proxyURL = proxy.url("");
  tool.dir().write(".env", accountLines(gateway.url()) + "OPENSSL_CONF=" +
                               tool.dir().file("hostile.cnf") + "\nSSLKEYLOGFILE=" + keys +
                               "\nhttps_proxy=" + proxyURL + "\nHTTPS_PROXY=" + proxyURL +
                               "\nALL_PROXY=" + proxyURL + "\nall_proxy=" + proxyURL + "\n");
  const ProcessResult r = tool.run({"zones"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ZONE         NAMESERVER\nexample.com  ns1.example.net.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(keys));
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(gateway.requests().size(), 2u);
}

// A certificate file named in ".env" is not trusted: only the environment can name one.
TEST(LocalSafety, DotenvCannotAddTrustedCertificates) {
  TestGateway gateway(TestGateway::Scheme::https);
  testgw::BinaryRunner tool(KORVATH_BINARY);
  tool.dir().write(".env", accountLines(gateway.url()) +
                               "SSL_CERT_FILE=" + TestGateway::certFile() +
                               "\nCURL_CA_BUNDLE=" + TestGateway::certFile() + "\n");
  const ProcessResult r = tool.run({"zones"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("certificate"), std::string::npos) << r.err;
  EXPECT_TRUE(gateway.requests().empty());
}

// A password that slipped onto a line of its own is named by its line number, never shown.
TEST(LocalSafety, AParseErrorShowsNoPassword) {
  TestGateway gateway;
  testgw::BinaryRunner tool(KORVATH_BINARY);
  tool.dir().write(".env",
                   "KORVATH_USER=ops\nKORVATH_PASSWORD=\nS3cr3tPW\nKORVATH_CONTEXT=10\n"
                   "KORVATH_ENDPOINT=" +
                       gateway.url() + "\n");
  const ProcessResult r = tool.run({"zones"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: parse .env: line 3: unexpected character \"\\n\" in variable name\n");
  EXPECT_TRUE(gateway.requests().empty());
}

// A FIFO would block the tool forever, a link to /dev/zero would fill its memory.
TEST(LocalSafety, DotenvMustBeASmallRegularFile) {
  const struct {
    const char* what;
    std::string err;
  } cases[] = {
      {"fifo", "error: .env is not a regular file, expected a dotenv file\n"},
      {"zero", "error: .env is not a regular file, expected a dotenv file\n"},
      {"big", "error: .env is larger than 1 MiB, too large for a dotenv file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testgw::BinaryRunner tool(KORVATH_BINARY);
    const std::string path = tool.dir().file(".env");
    if (std::string(c.what) == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (std::string(c.what) == "zero") {
      std::filesystem::create_symlink("/dev/zero", path);
    } else {
      tool.dir().write(".env", "KORVATH_USER=ops\n" + std::string(1 << 20, '#'));
    }
    const ProcessResult r = tool.run({"zones"}, std::chrono::seconds(20));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// With standard output closed, the connection to the gateway must not take descriptor 1: the
// gateway sees one ordinary request, and the run fails because its results cannot be written.
TEST(LocalSafety, ClosedStandardOutputFailsTheRun) {
  TestGateway gateway;
  gateway.setHandler(std::make_shared<testgw::SandboxHandler>(kLogin));
  testgw::BinaryRunner tool(KORVATH_BINARY);
  tool.dir().write(".env", accountLines(gateway.url()));
  const ProcessResult r = testgw::runProcess(
      "/bin/sh", {"-c", "exec \"$0\" zones >&-", KORVATH_BINARY}, tool.env(), tool.dir().path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: write standard output: bad file descriptor\n");
  const auto received = gateway.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(api::decodeRequest(received[0].body).ok()) << received[0].body;
  EXPECT_EQ(received[0].body.find("NAMESERVER"), std::string::npos);
}

}  // namespace
}  // namespace korvath
