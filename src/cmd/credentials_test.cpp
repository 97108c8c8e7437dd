/*
 * Tests how settings are read from a dotenv file and the environment, and which gateway endpoint
 * they lead to. They work on the real process environment and on real files in a temporary
 * directory, so EnvTest saves and clears the tool's variables before each of its tests and
 * restores them afterwards. The aliases LoadEnvFileTest and CredentialsFromEnvTest only give that
 * fixture a second suite name. Most tests walk a table of cases and compare whole error texts, so
 * rewording a message in the code means changing it here too. The environment is shared by the
 * whole process, so these tests must not run on parallel threads.
 */
#include "cmd/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

// POSIX leaves this declaration to the program. The fixture needs the whole list, because getenv
// can only look up a name that is already known.
extern char** environ;

namespace korvath::cmd {
namespace {

using namespace std::string_literals;
using testgw::TempDir;

// Every test starts with none of the tool's variables and none of its own (prefix KVT_) in the
// environment, and leaves the environment as it found it.
class EnvTest : public ::testing::Test {
 protected:
  // Saves first, clears second: the values have to be copied out before clearOurs() removes them.
  void SetUp() override {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      // Splits at the first "=", so a value may hold more of them: KORVATH_USER=a=b is saved as
      // the name KORVATH_USER with the value a=b.
      const size_t eq = entry.find('=');
      if (eq != std::string::npos && ours(entry.substr(0, eq))) {
        saved_[entry.substr(0, eq)] = entry.substr(eq + 1);
      }
    }
    clearOurs();
  }
  void TearDown() override {
    // Clearing comes before restoring, so that variables a test added, which have no saved value,
    // disappear too. This also runs after a failed ASSERT, which leaves only the test's body.
    clearOurs();
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Keeps an unset variable (nothing) apart from one set to the empty text, a difference the
  // settings code depends on.
  static std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  }

  // Writes `content` as the file `.env` of a fresh directory and returns its path.
  std::string envFile(std::string_view content, mode_t mode = 0600) {
    // The directory is fresh for each test, not for each call: tests that loop over cases write
    // the same path again.
    dir_.write(".env", content, mode);
    return dir_.file(".env");
  }

  TempDir dir_;

 private:
  static bool ours(const std::string& name) {
    return name.starts_with("KORVATH_") || name.starts_with("KVT_");
  }
  static void clearOurs() {
    // Names are collected first and unset afterwards, because unsetenv changes the array being
    // walked and the loop could then skip entries.
    std::vector<std::string> names;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (ours(name)) names.push_back(name);
    }
    for (const std::string& n : names) ::unsetenv(n.c_str());
  }

  std::map<std::string, std::string> saved_;
};

using LoadEnvFileTest = EnvTest;

TEST_F(LoadEnvFileTest, NoFileIsNoError) {
  auto missing = loadEnvFile(dir_.file(".env"));
  ASSERT_TRUE(missing.ok()) << missing.error().text();
  EXPECT_TRUE(missing->settings.empty());
  EXPECT_EQ(missing->warning, "");

  // The target "nowhere" does not exist beside the link, so opening the link fails just as a
  // missing file does.
  ASSERT_EQ(::symlink("nowhere", dir_.file("dangling").c_str()), 0);
  auto dangling = loadEnvFile(dir_.file("dangling"));
  ASSERT_TRUE(dangling.ok()) << dangling.error().text();
  EXPECT_TRUE(dangling->settings.empty());
}

// Only a regular file of at most 1 MiB is read: a FIFO would block the tool forever, a link to
// /dev/zero would fill its memory.
TEST_F(LoadEnvFileTest, FilesThatCannotBeRead) {
  dir_.write("plain", "");
  // One byte over the limit, 1048577 in all, so the size check is tested right at its edge.
  dir_.write("big", std::string(kMaxEnvFileBytes + 1, '#'));
  ASSERT_EQ(::mkdir(dir_.file("dir").c_str(), 0700), 0);
  // A link to itself, which the system gives up on with "too many levels of symbolic links".
  ASSERT_EQ(::symlink("loop", dir_.file("loop").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir_.file("zero").c_str()), 0);
  // Uses a regular file as if it were a folder. Although no such .env can exist, this must be an
  // error and not pass for a missing file.
  const std::string notDir = dir_.file("plain") + "/.env";
  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {dir_.file("dir"), dir_.file("dir") + " is a directory, expected a dotenv file"},
      {dir_.file("fifo"), dir_.file("fifo") + " is not a regular file, expected a dotenv file"},
      {dir_.file("zero"), dir_.file("zero") + " is not a regular file, expected a dotenv file"},
      {dir_.file("big"), dir_.file("big") + " is larger than 1 MiB, too large for a dotenv file"},
      {notDir, "read " + notDir + ": not a directory"},
      {dir_.file("loop"), "read " + dir_.file("loop") + ": too many levels of symbolic links"},
      // A regular file whose reading fails: the memory of this process at address 0, which is
      // never mapped. Permission bits cannot show this, since tests may run as root.
      {"/proc/self/mem", "read /proc/self/mem: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = loadEnvFile(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.want);
  }
}

// The file gives its KORVATH_ settings and nothing else, and changes no variable of the process.
TEST_F(LoadEnvFileTest, TakesOnlyTheToolsSettings) {
  // BASE lacks the prefix and is dropped from the result, yet ${BASE} still expands while parsing:
  // s3 followed by cr gives s3cr. The user line covers the "export" word and the ":" separator.
  auto r = loadEnvFile(envFile(
      "BASE=s3\nKORVATH_PASSWORD=${BASE}cr\nexport KORVATH_USER: ops\nKVT_OTHER=x\n"
      "OPENSSL_CONF=/tmp/evil.cnf\nSSLKEYLOGFILE=/tmp/keys\nhttps_proxy=http://127.0.0.1:9\n"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->settings,
            (decltype(r->settings){{"KORVATH_PASSWORD", "s3cr"}, {"KORVATH_USER", "ops"}}));
  // Looks at the process environment itself, where loading the file must have set nothing, not
  // even the names it returned.
  for (const char* name : {"BASE", "KORVATH_PASSWORD", "KORVATH_USER", "KVT_OTHER"}) {
    EXPECT_EQ(env(name), std::nullopt) << name;
  }
}

TEST_F(LoadEnvFileTest, LinesThatAreRefused) {
  struct Case {
    std::string content;
    std::string want;
  };
  // The s suffix on the last literal makes a std::string of its full length; a plain literal would
  // end at the \0 and the NUL would never reach the file.
  const Case cases[] = {
      {"KORVATH_USER=1\n=value\n", "set : the name is empty"},
      {"KORVATH_USER=1\nlonewordattheend", "set : the name is empty"},
      {"KORVATH_USER=1\nKORVATH_PASSWORD=a\0b\n"s,
       "set KORVATH_PASSWORD: the value holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto r = loadEnvFile(envFile(c.content));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.want);
  }
  // Other names may hold what they like: they are not read.
  auto other = loadEnvFile(envFile("OTHER=a\0b\n"s));
  // Holds because settingsOf skips names without the prefix before it looks for a NUL.
  ASSERT_TRUE(other.ok()) << other.error().text();
  EXPECT_TRUE(other->settings.empty());
}

TEST_F(LoadEnvFileTest, PermissionWarning) {
  struct Case {
    mode_t mode;
    std::string octal;  // empty: no warning
  };
  // Any permission bit for group or others brings the warning: 0640 & 077 is 040, which warns,
  // while 0700 & 077 is 0, which does not. The owner's bits play no part.
  const Case cases[] = {{0644, "0644"}, {0640, "0640"}, {0604, "0604"}, {0677, "0677"},
                        {0600, ""},     {0700, ""},     {0400, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = envFile("KVT_A=1\n", c.mode);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);  // whatever the umask made of it
    auto r = loadEnvFile(path);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->warning, c.octal.empty()
                              ? ""
                              : path + " holds your password and is readable by others (mode " +
                                    c.octal + "); run: chmod 600 " + path);
  }
}

// A broken password line is named by its line number; the password itself never shows.
TEST_F(LoadEnvFileTest, ErrorsNeverShowAValue) {
  struct Case {
    std::string content;
    std::string want;  // after the path and ": "
  };
  // In the first case the password slipped onto a line of its own, so the parser takes it for a
  // variable name and stops at the line's end. The message may name the character it stopped at,
  // but not the text before it.
  const Case cases[] = {
      {"KORVATH_USER=ops\nKORVATH_PASSWORD=\ns3cret\nKORVATH_CONTEXT=10\n",
       "line 3: unexpected character \"\\n\" in variable name"},
      {"KORVATH_PASSWORD=\"s3cret\n", "line 1: unterminated quoted value KORVATH_PASSWORD"},
      {"\nKORVATH_PASSWORD='s3cret\n", "line 2: unterminated quoted value KORVATH_PASSWORD"},
      {"KORVATH_PASSWORD s3cret\n", "line 1: unexpected character \"\\n\" in variable name"},
      {"KORVATH_PASSWORD-s3cret=x\n", "line 1: unexpected character \"-\" in variable name"},
      {"KORVATH_PASSWORD=\"s3\"cr-et\n",
       "line 1: unexpected text after quoted value KORVATH_PASSWORD"},
      {"KORVATH_PASSWORD=s3cret\0\n"s, "the value holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string path = envFile(c.content, 0644);
    auto r = loadEnvFile(path);
    ASSERT_FALSE(r.ok());
    const std::string text = r.error().text();
    // Searches for the first two letters of the password, so that quoting just a piece of it fails
    // the test as well.
    EXPECT_EQ(text.find("s3", path.size()), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(c.want)) << text;
  }
}

using CredentialsFromEnvTest = EnvTest;

TEST_F(CredentialsFromEnvTest, MissingSettingsAreNamedInOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string missing;
  };
  // Only the password escapes trimming: two spaces count as a password, while a blank user and a
  // context of U+3000, the ideographic space, count as missing.
  const Case cases[] = {
      {{}, "KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT"},
      {{{"KORVATH_USER", " \t"}, {"KORVATH_PASSWORD", "  "}, {"KORVATH_CONTEXT", "\u3000"}},
       "KORVATH_USER, KORVATH_CONTEXT"},
      {{{"KORVATH_USER", "u"}, {"KORVATH_PASSWORD", ""}, {"KORVATH_CONTEXT", "10"}},
       "KORVATH_PASSWORD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    // SetUp runs once for the whole test, so each case has to remove what the one before it set.
    for (const char* n : {"KORVATH_USER", "KORVATH_PASSWORD", "KORVATH_CONTEXT"}) ::unsetenv(n);
    for (const auto& [name, value] : c.env) ::setenv(name.c_str(), value.c_str(), 1);
    auto r = credentialsFromEnv();
    ASSERT_FALSE(r.ok());
    // The default EnvFile has no path, so the message falls back to the name .env.
    EXPECT_EQ(r.error().text(),
              "missing " + c.missing + ": set them in .env or in the environment");
  }
}

// A variable of the environment wins over the file, also when it is empty.
TEST_F(CredentialsFromEnvTest, TheEnvironmentWinsOverTheFile) {
  ::setenv("KORVATH_USER", "", 1);
  ::setenv("KORVATH_CONTEXT", "1", 1);
  EnvFile file;
  file.settings = {{"KORVATH_USER", "file-user"},
                   {"KORVATH_PASSWORD", " file pw "},
                   {"KORVATH_CONTEXT", "10"},
                   {"KORVATH_ENDPOINT", " http://127.0.0.1:1/ "}};
  // The empty KORVATH_USER in the environment hides file-user, so the user counts as missing
  // although the file has one.
  auto missing = credentialsFromEnv(file);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "missing KORVATH_USER: set them in .env or in the environment");

  ::setenv("KORVATH_USER", "env-user", 1);
  auto r = credentialsFromEnv(file);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->credentials.User, "env-user");
  // Password and endpoint both come from the file with spaces around them; only the endpoint loses
  // them.
  EXPECT_EQ(r->credentials.Password, " file pw ");
  EXPECT_EQ(r->credentials.Context, "1");
  EXPECT_EQ(r->credentials.Endpoint, "http://127.0.0.1:1/");
}

// U+00A0 and U+2003 are white space outside ASCII, so trimming only ASCII blanks would fail here.
// The blank two-factor secret must count as unset, or it would clash with the token.
TEST_F(CredentialsFromEnvTest, TrimsAllButThePassword) {
  ::setenv("KORVATH_USER", "\u00a0user\t", 1);
  ::setenv("KORVATH_PASSWORD", "  pass word \n", 1);
  ::setenv("KORVATH_CONTEXT", " 10 ", 1);
  ::setenv("KORVATH_TOKEN", "\n123456\u2003", 1);
  ::setenv("KORVATH_ENDPOINT", "   ", 1);
  ::setenv("KORVATH_TOTP_SECRET", " ", 1);
  auto r = credentialsFromEnv();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->credentials.User, "user");
  EXPECT_EQ(r->credentials.Password, "  pass word \n");
  EXPECT_EQ(r->credentials.Context, "10");
  EXPECT_EQ(r->credentials.Token, "123456");
  EXPECT_EQ(r->credentials.Endpoint, "");
  EXPECT_EQ(r->totpSecret, "");

  // A code and the secret it comes from: which of them counts would be a guess.
  ::setenv("KORVATH_TOTP_SECRET", " JBFHX9CSUMMI2IFV ", 1);
  auto both = credentialsFromEnv();
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text(),
            "KORVATH_TOKEN and KORVATH_TOTP_SECRET are both set: keep the secret, from which each "
            "request's code is worked out, and unset KORVATH_TOKEN");
  ::unsetenv("KORVATH_TOKEN");
  // With the token gone the same secret is accepted, without the spaces around it.
  auto secret = credentialsFromEnv();
  ASSERT_TRUE(secret.ok()) << secret.error().text();
  EXPECT_EQ(secret->totpSecret, "JBFHX9CSUMMI2IFV");
}

TEST(PlainHTTP, OnlyLoopbackGoesWithoutAWord) {
  const std::pair<std::string, bool> cases[] = {
      {"https://gw.example/", false},
      {"http://127.0.0.1:8053/", false},
      {"HTTP://127.8.9.10/", false},
      {"http://localhost:1", false},
      {"http://LOCALHOST/", false},
      {"http://[::1]:8053/", false},
      {"http://u:p@127.0.0.1/", false},
      {"http://gw.example/", true},
      {"http://192.0.2.1/", true},
      {"http://127.0.0.1.example/", true},
      {"http://127.0.0.1@evil.example/", true},
      {"http://127.0.0.1:80@evil.example/", true},
      {"http://evil.example#@127.0.0.1/", true},
      {"http://[::2]/", true},
      {"http://localhost.evil.example/", true},
  };
  for (const auto& [url, refused] : cases)
    EXPECT_EQ(plainHTTPBeyondThisMachine(url), refused) << url;
}

TEST_F(EnvTest, EndpointOfAFileGoesOnlyWithThatFilesPassword) {
  // Endpoint and password share one source, some.env, and the steps below move one or the other
  // into the environment.
  EnvFile file{
      .settings = {{"KORVATH_ENDPOINT", "https://file.example/"}, {"KORVATH_PASSWORD", "file-pw"}},
      .warning = "",
      .path = "some.env"};
  // Reads the environment anew on every call, so each setenv below takes effect. Should the
  // credentials fail, empty ones stand in, and the endpoint then falls to the flag or the built-in
  // one.
  auto choose = [&file](const Settings& s) {
    auto creds = credentialsFromEnv(file);
    return chooseEndpoint(s, file, creds ? creds->credentials : api::Credentials{});
  };
  ::setenv("KORVATH_USER", "u", 1);
  ::setenv("KORVATH_CONTEXT", "1", 1);
  auto same = choose({});
  ASSERT_TRUE(same.ok()) << same.error().text();
  EXPECT_EQ(*same, "https://file.example/");

  ::setenv("KORVATH_PASSWORD", "env-pw", 1);
  // The password now comes from the environment while the endpoint still comes from some.env, so
  // the sources differ.
  auto refused = choose({});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "refusing KORVATH_ENDPOINT from some.env: the password comes from the environment, and "
            "an endpoint from a file gets only the password of that file; set both in some.env, "
            "or give the endpoint in the environment or with --endpoint");
  Settings withFlag;
  withFlag.endpoint = "https://flag.example/";
  // An endpoint from the flag skips the comparison of sources, so the password from the
  // environment may go with it.
  auto flag = choose(withFlag);
  ASSERT_TRUE(flag.ok());
  EXPECT_EQ(*flag, "https://flag.example/");
  ::setenv("KORVATH_ENDPOINT", " ", 1);  // the environment's blank one: the built-in gateway
  // The blank value hides the file's endpoint and is trimmed to nothing, so no source is compared
  // and the mismatch refused above does not arise.
  auto builtIn = choose({});
  ASSERT_TRUE(builtIn.ok());
  EXPECT_EQ(*builtIn, KORVATH_DEFAULT_ENDPOINT);

  ::setenv("KORVATH_ENDPOINT", "http://gw.example/", 1);
  // Endpoint and password both come from the environment here, so what refuses this one is plain
  // http to another machine.
  EXPECT_FALSE(choose({}).ok());
  Settings insecure;
  insecure.insecureHTTP = true;
  EXPECT_TRUE(choose(insecure).ok());
  ::setenv("KORVATH_ALLOW_HTTP", "1", 1);
  // The setting is enough without the flag, just as the flag was enough without the setting.
  EXPECT_TRUE(choose({}).ok());
}

}  // namespace
}  // namespace korvath::cmd
