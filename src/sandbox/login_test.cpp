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

  setenv("KORVATH_USER", "  ", 1);
  unsetenv("KORVATH_CONTEXT");
  auto missing = loginFromEnv();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "missing KORVATH_USER, KORVATH_CONTEXT: set them in the environment");
  for (auto name : {"KORVATH_USER", "KORVATH_PASSWORD", "KORVATH_TOKEN"}) unsetenv(name);
}

}  // namespace
}  // namespace korvath::sandbox
