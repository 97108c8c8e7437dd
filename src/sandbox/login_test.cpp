/*
 * Checks how a login is matched against a request and how it is read from the environment. The
 * matching tests build their Login by hand and pass the time in where a code depends on it, so
 * they need no clock. The tests of loginFromEnv set process-wide variables and unset them at the
 * end, because the next one counts on a clean start: a KORVATH_TOKEN left over would clash with
 * the secret it passes.
 */
#include "sandbox/login.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvath::sandbox {
namespace {

TEST(ConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual("s3cret", "s3cret"));
  EXPECT_FALSE(constantTimeEqual("s3cret", "s3creT"));
  EXPECT_FALSE(constantTimeEqual("s3cret", "s3cre"));
  EXPECT_FALSE(constantTimeEqual("", "x"));
  EXPECT_FALSE(constantTimeEqual(std::string_view("a\0", 2), "a"));  // a NUL is no terminator
}

TEST(Login, AcceptsOnlyTheWholeLogin) {
  // Four values leave TotpKey at its empty default, so these logins compare a fixed token or, when
  // Token is empty, none.
  const Login plain{"alice", " pass word ", "ctx", ""};
  const Login twoFactor{"alice", "pw", "ctx", "123456"};
  const struct {
    const Login& login;
    api::Auth auth;
    bool ok;
  } cases[] = {
      {plain, {"alice", " pass word ", "ctx", ""}, true},
      {plain, {"alice", " pass word ", "ctx", "999999"}, true},  // no token asked for
      {plain, {"alice", "pass word", "ctx", ""}, false},         // blanks are part of it
      {plain, {"Alice", " pass word ", "ctx", ""}, false},
      {plain, {"alice", " pass word ", "ctx2", ""}, false},
      {plain, {"", "", "", ""}, false},
      {twoFactor, {"alice", "pw", "ctx", "123456"}, true},
      {twoFactor, {"alice", "pw", "ctx", ""}, false},
      {twoFactor, {"alice", "pw", "ctx", "123457"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.login.accepts(c.auth), c.ok)
        << c.auth.User << "/" << c.auth.Password << "/" << c.auth.Context << "/" << c.auth.Token;
  }
}

TEST(Login, ReadsTheEnvironmentAsTheClientDoes) {
  setenv("KORVATH_USER", " alice\t", 1);
  setenv("KORVATH_PASSWORD", " pw ", 1);
  // The literal is split because c is a hexadecimal digit: written in one piece, the escape \x83
  // would run on into "ctx".
  setenv("KORVATH_CONTEXT",
         "\xE2\x80\x83"
         "ctx",
         1);  // an em space is trimmed too
  setenv("KORVATH_TOKEN", " 123456 ", 1);
  auto login = loginFromEnv();
  ASSERT_TRUE(login.ok()) << login.error().text();
  EXPECT_EQ(login->User, "alice");
  EXPECT_EQ(login->Password, " pw ");
  EXPECT_EQ(login->Context, "ctx");
  EXPECT_EQ(login->Token, "123456");

  // Blanks trim to nothing and count as missing, just like an unset variable. The password is
  // still set, so the message names the other two only.
  setenv("KORVATH_USER", "  ", 1);
  unsetenv("KORVATH_CONTEXT");
  auto missing = loginFromEnv();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "missing KORVATH_USER, KORVATH_CONTEXT: set them in the environment");
  for (auto name : {"KORVATH_USER", "KORVATH_PASSWORD", "KORVATH_TOKEN"}) unsetenv(name);
}

// A two-factor login takes the code of the current 30-second step and of the steps next to it,
// and no other; RFC 6238's key and its code for the time 59 (94287082, cut to six digits).
TEST(Login, TwoFactorCodesWithOneStepOfDrift) {
  const Login login{
      .User = "a", .Password = "p", .Context = "c", .Token = "", .TotpKey = "12345678901234567890"};
  using std::chrono::seconds;
  const auto at = [](int64_t s) { return std::chrono::system_clock::time_point(seconds(s)); };
  // The code belongs to step 1, the seconds 30 to 59. Time 0 is in step 0 and 89 in step 2, both
  // one step away; 90 and 120 are in steps 3 and 4, too far.
  const struct {
    int64_t now;
    bool ok;
  } cases[] = {{59, true}, {30, true}, {89, true}, {0, true}, {90, false}, {120, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(login.accepts({"a", "p", "c", "287082"}, at(c.now)), c.ok) << c.now;
  }
  EXPECT_FALSE(login.accepts({"a", "p", "c", "287083"}, at(59)));
  EXPECT_FALSE(login.accepts({"a", "p", "c", ""}, at(59)));
  EXPECT_FALSE(login.accepts({"a", "wrong", "c", "287082"}, at(59)));
}

TEST(Login, TwoFactorSecretFromTheFlagOrTheEnvironment) {
  setenv("KORVATH_USER", "alice", 1);
  setenv("KORVATH_PASSWORD", "pw", 1);
  setenv("KORVATH_CONTEXT", "ctx", 1);
  // The blank between the groups is skipped, and the 32 letters and digits of 5 bits each give the
  // 20 bytes of the key.
  auto flag = loginFromEnv("GEZDGNBVGY3TQOJQ GEZDGNBVGY3TQOJQ");
  ASSERT_TRUE(flag.ok()) << flag.error().text();
  EXPECT_EQ(flag->TotpKey, "12345678901234567890");

  // Lower case is decoded like upper case.
  setenv("KORVATH_TOTP_SECRET", "jbakq3syrdoz7pza", 1);
  auto env = loginFromEnv();
  ASSERT_TRUE(env.ok()) << env.error().text();
  EXPECT_EQ(env->TotpKey, "Hello!\xde\xad\xbe\xef");

  // KORVATH_TOTP_SECRET still holds a good secret here, so the error also shows that the argument
  // takes its place. Positions count from 1.
  auto bad = loginFromEnv("JBSW0");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "two-factor secret: not base32: the character at position 5 is not a letter or a "
            "digit from 2 to 7");
  // Removed so that the clash below is between the argument and the token alone.
  unsetenv("KORVATH_TOTP_SECRET");
  setenv("KORVATH_TOKEN", "123456", 1);
  auto both = loginFromEnv("JBSWY3DPEHPK3PXP");
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text(), "--totp-secret and KORVATH_TOKEN are both set: keep one of them");
  for (auto name : {"KORVATH_USER", "KORVATH_PASSWORD", "KORVATH_CONTEXT", "KORVATH_TOKEN"}) {
    unsetenv(name);
  }
}

}  // namespace
}  // namespace korvath::sandbox
