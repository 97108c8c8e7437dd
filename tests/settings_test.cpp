// Where the built binary takes its settings from, as a cron job or a CI runner meets it: a
// settings file in the user's config folder, profiles, --env-file; an endpoint that a file names
// gets only that file's password; two-factor codes worked out per request; `config`; and no
// password or secret in any output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/wire.h"
#include "sandbox/login.h"
#include "support/process.h"
#include "support/sandbox_handler.h"
#include "support/test_gateway.h"

namespace korvath {
namespace {

using testgw::BinaryRunner;
using testgw::ProcessResult;
using testgw::TestGateway;

const sandbox::Login kLogin{.User = "ops", .Password = "S3cr3tPW", .Context = "10", .Token = ""};
constexpr char kZones[] = "ZONE         NAMESERVER\nexample.com  ns1.example.net.\n";

std::string account(const std::string& endpoint) {
  return "KORVATH_USER=ops\nKORVATH_PASSWORD=S3cr3tPW\nKORVATH_CONTEXT=10\nKORVATH_ENDPOINT=" +
         endpoint + "\n";
}

void expectNoSecret(const ProcessResult& r, const std::string& secret) {
  EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
}

// A user's home folder beside the working directory of the tool, with files in its config folder.
class Settings : public ::testing::Test {
 protected:
  Settings() {
    gateway_.setHandler(std::make_shared<testgw::SandboxHandler>(kLogin));
    tool_.setenv("HOME", home_.path());
  }
  // Writes `text` as the file `name` of the folder of profiles, ~/.config/korvath-dns.
  void writeProfile(const std::string& name, const std::string& text) {
    ::mkdir(home_.file(".config").c_str(), 0700);
    ::mkdir(home_.file(".config/korvath-dns").c_str(), 0700);
    home_.write(".config/korvath-dns/" + name, text);
  }

  TestGateway gateway_;
  testgw::TempDir home_;
  BinaryRunner tool_{KORVATH_BINARY};
};

TEST_F(Settings, FilesOutsideTheWorkingDirectory) {
  TestGateway other;  // a second account's gateway: the run must not reach it
  writeProfile("default.env", account(gateway_.url()));
  writeProfile("work.env", account(other.url()));
  tool_.dir().write("mine.env", account(other.url()));

  // An empty working directory: default.env of the config folder.
  ProcessResult r = tool_.run({"zones"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kZones);
  EXPECT_EQ(gateway_.requests().size(), 1u);

  // A profile, and a file named on the command line, in place of default.env.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--profile", "work", "zones"},
        std::vector<std::string>{"--env-file", tool_.dir().file("mine.env"), "zones"}}) {
    SCOPED_TRACE(args[0]);
    const size_t before = other.requests().size();
    r = tool_.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(other.requests().size(), before + 1);
  }
  EXPECT_EQ(gateway_.requests().size(), 1u);

  // $XDG_CONFIG_HOME replaces ~/.config; ./.env replaces default.env.
  testgw::TempDir xdg;
  ::mkdir(xdg.file("korvath-dns").c_str(), 0700);
  xdg.write("korvath-dns/work.env", account(gateway_.url()));
  r = tool_.setenv("XDG_CONFIG_HOME", xdg.path()).run({"--profile", "work", "zones"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(gateway_.requests().size(), 2u);
  tool_.unsetenv("XDG_CONFIG_HOME");
  tool_.dir().write(".env", account(gateway_.url()));
  r = tool_.run({"zones"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(gateway_.requests().size(), 3u);
}

TEST_F(Settings, FilesThatAreNotThere) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string folder = home_.path() + "/.config/korvath-dns";
  const Case cases[] = {
      // Nothing anywhere: the message names .env, where the settings would go first.
      {{"zones"},
       "error: missing KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT: set them in .env or in "
       "the environment\n"},
      {{"--profile", "work", "zones"},
       "error: read " + folder + "/work.env: no such file or directory\n"},
      {{"--env-file", "nowhere.env", "zones"},
       "error: read nowhere.env: no such file or directory\n"},
      {{"--profile", "../work", "zones"},
       "error: invalid profile name \"../work\": use letters, digits, \"-\", \"_\" and \".\", "
       "not first \".\"\n"},
      {{"--profile", "work", "--env-file", "a.env", "zones"},
       "error: --env-file and --profile name two settings files: give one of them\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProcessResult r = tool_.run(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(gateway_.requests().empty());

  // A file that lacks a setting is named in the message.
  writeProfile("default.env", "KORVATH_USER=ops\nKORVATH_PASSWORD=S3cr3tPW\n");
  const ProcessResult r = tool_.run({"zones"});
  EXPECT_EQ(r.err, "error: missing KORVATH_CONTEXT: set them in " + folder +
                       "/default.env or in the environment\n");
  EXPECT_EQ(r.status, 1);
}

// A .env in a folder that someone else prepared names their endpoint: the user's password from
// the environment must not go there, and a plain http endpoint beyond this machine is refused.
TEST_F(Settings, AnEndpointFromAFileGetsOnlyThatFilesPassword) {
  tool_.dir().write(".env", "KORVATH_ENDPOINT=" + gateway_.url() + "\n");
  tool_.setenv("KORVATH_USER", "ops").setenv("KORVATH_PASSWORD", "S3cr3tPW");
  tool_.setenv("KORVATH_CONTEXT", "10");
  ProcessResult r = tool_.run({"zones"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: refusing KORVATH_ENDPOINT from .env: the password comes from the environment, "
            "and an endpoint from a file gets only the password of that file; set both in .env, "
            "or give the endpoint in the environment or with --endpoint\n");
  EXPECT_TRUE(gateway_.requests().empty());

  // The user's own choices stand: --endpoint, and KORVATH_ENDPOINT in the environment.
  r = tool_.run({"--endpoint", gateway_.url(), "zones"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = tool_.setenv("KORVATH_ENDPOINT", gateway_.url()).run({"zones"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(gateway_.requests().size(), 2u);

  // Plain http to another machine needs a word from the user; nothing is contacted before.
  const char kRefused[] =
      "error: refusing http://xxxxx@192.0.2.1:9/: plain http would carry the password "
      "unencrypted to another machine; use https, or allow it with --insecure-http or "
      "KORVATH_ALLOW_HTTP=1\n";
  r = tool_.run({"--endpoint", "http://u:S3cr3tPW@192.0.2.1:9/", "zones"});
  EXPECT_EQ(r.err, kRefused);
  EXPECT_EQ(r.status, 1);
  r = tool_.setenv("KORVATH_ALLOW_HTTP", "yes").run({"--endpoint", "http://192.0.2.1:9/", "zones"});
  EXPECT_EQ(r.err, "error: KORVATH_ALLOW_HTTP must be 0 or 1\n");
  tool_.unsetenv("KORVATH_ALLOW_HTTP");
}

// With the two-factor secret, every request carries the code of its own time, as oathtool works
// it out; a code of its own is not asked for.
TEST_F(Settings, TwoFactorCodeOfEachRequest) {
  if (::access("/usr/bin/oathtool", X_OK) != 0)
    GTEST_SKIP() << "oathtool is not installed (make deps)";
  const std::string secret = "JBSWY3DPEHPK3PXP";
  auto handler =
      std::make_shared<testgw::SandboxHandler>(sandbox::Login{.User = "ops",
                                                              .Password = "S3cr3tPW",
                                                              .Context = "10",
                                                              .Token = "",
                                                              .TotpKey = "Hello!\xde\xad\xbe\xef"});
  struct Seen {
    std::string token;
    std::chrono::system_clock::time_point at;
  };
  std::mutex mu;
  std::vector<Seen> seen;
  gateway_.setHandler([&](const testgw::Received& r, const korvath::Expected<api::Request>& req) {
    {
      std::lock_guard lock(mu);
      seen.push_back({req ? req->Auth.Token : "", std::chrono::system_clock::now()});
    }
    return handler->serve(r, req);
  });
  tool_.dir().write(".env", account(gateway_.url()) + "KORVATH_TOTP_SECRET=" + secret + "\n");
  const ProcessResult r = tool_.run({"records", "list", "example.com"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectNoSecret(r, secret);
  ASSERT_FALSE(seen.empty());
  auto oathtool = [&secret](std::chrono::system_clock::time_point t) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    auto p = testgw::runProcess("/usr/bin/oathtool",
                                {"--totp", "-b", secret, "-N", "@" + std::to_string(s)}, {}, "/");
    return p.out.substr(0, p.out.find('\n'));
  };
  for (const Seen& s : seen) {
    // The code was worked out a moment before the request arrived.
    const std::string now = oathtool(s.at), before = oathtool(s.at - std::chrono::seconds(1));
    EXPECT_TRUE(s.token == now || s.token == before) << s.token << " " << now;
    EXPECT_EQ(s.token.size(), 6u);
  }
}

// `config` says where each setting comes from and shows no secret.
TEST_F(Settings, ConfigShowsSourcesAndNoSecret) {
  writeProfile("default.env",
               "KORVATH_USER=ops\nKORVATH_PASSWORD=S3cr3tPW\nKORVATH_CONTEXT=10\n"
               "KORVATH_TOTP_SECRET=JBSWY3DPEHPK3PXP\n");
  tool_.setenv("KORVATH_CONTEXT", "1").setenv("KORVATH_TOKEN", "");
  const std::string file = home_.path() + "/.config/korvath-dns/default.env";
  ProcessResult r = tool_.run({"--endpoint", "https://me:S3cr3tPW@gw.example/", "config"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "SETTING              VALUE                      SOURCE\n"
            "KORVATH_USER         ops                        " +
                file +
                "\n"
                "KORVATH_PASSWORD     ********                   " +
                file +
                "\n"
                "KORVATH_CONTEXT      1                          environment\n"
                "KORVATH_TOKEN                                   environment\n"
                "KORVATH_TOTP_SECRET  ********                   " +
                file +
                "\n"
                "KORVATH_ENDPOINT     https://xxxxx@gw.example/  --endpoint\n"
                "KORVATH_ALLOW_HTTP                              not set\n"
                "KORVATH_TIMEOUT                                 not set\n");
  EXPECT_EQ(r.err, "");
  expectNoSecret(r, "S3cr3tPW");
  expectNoSecret(r, "JBSWY3DP");

  // What would stop a command is a warning; the JSON form carries null for what is not set.
  tool_.setenv("KORVATH_TOKEN", "123456");
  r = tool_.run({"config", "--output", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\n    \"Name\": \"KORVATH_TIMEOUT\",\n    \"Value\": null,\n"
                       "    \"Source\": null\n  }\n]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("\"Value\": \"https://gateway.korvath.example/\",\n    \"Source\": \"built-in\""),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.err,
            "warning: KORVATH_TOKEN and KORVATH_TOTP_SECRET are both set: keep the secret, from "
            "which each request's code is worked out, and unset KORVATH_TOKEN\n");
  expectNoSecret(r, "123456");
  EXPECT_TRUE(gateway_.requests().empty());
}

// User information never shows, however the endpoint is spelt, also when it does not parse.
TEST_F(Settings, EndpointPasswordsNeverShow) {
  tool_.setenv("KORVATH_USER", "ops").setenv("KORVATH_PASSWORD", "S3cr3tPW");
  tool_.setenv("KORVATH_CONTEXT", "10").setenv("KORVATH_ALLOW_HTTP", "1");
  struct Case {
    std::string endpoint, secret;
  };
  const Case cases[] = {
      {"u:pw123@127.0.0.1:1", "pw123"},         {"http://u:pw#1@host.invalid/", "pw#1"},
      {"http://u:pw#1@127.0.0.1:1/", "pw#1"},   {"https://u:p/w9@127.0.0.1:1/", "p/w9"},
      {"http://u:pw 77@127.0.0.1:1/", "pw 77"}, {"https://u%3Apw55@127.0.0.1:1/", "pw55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    ProcessResult r = tool_.run({"--endpoint", c.endpoint, "zones"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err, "");
    expectNoSecret(r, c.secret);
    r = tool_.run({"--endpoint", c.endpoint, "config"});
    EXPECT_EQ(r.status, 0);
    expectNoSecret(r, c.secret);
  }
}

}  // namespace
}  // namespace korvath
