/*
 * Parses rules for the zone example.com, then checks what they match and that malformed ones are
 * refused.
 */
#include "api/ignore.h"

#include <gtest/gtest.h>

#include <string>

namespace korvath::api {
namespace {

TEST(IgnoreRule, Matches) {
  // Names are relative to the zone, so "" is its apex. In "a*b*c" the stars can take "XX" and
  // "YYbZZ", leaving the last "c" to match; without it the name fails.
  const struct {
    const char* rule;
    const char* name;
    const char* type;
    bool match;
  } cases[] = {
      {"_acme-challenge", "_acme-challenge", "TXT", true},
      {"_acme-challenge", "_ACME-Challenge", "txt", true},
      {"_acme-challenge", "_acme-challenge.www", "TXT", false},
      {"_acme-challenge.*", "_acme-challenge.www.shop", "TXT", true},
      {"_acme-challenge.*", "_acme-challenge", "TXT", false},
      {"*.dyn", "home.dyn", "A", true},
      {"*.dyn", "dyn", "A", false},
      {"h?st", "host", "A", true},
      {"@", "", "MX", true},
      {"@", "www", "MX", false},
      {"example.com.", "", "A", true},  // the zone's own name, absolute
      {"www.example.com.:A,aaaa", "www", "AAAA", true},
      {"www:A,AAAA", "www", "TXT", false},
      {"*", "anything.at.all", "CNAME", true},
      {"a*b*c", "aXXbYYbZZc", "A", true},
      {"a*b*c", "aXXbYYbZZ", "A", false},
  };
  for (const auto& c : cases) {
    auto rule = parseIgnoreRule(c.rule, "example.com");
    // A refused rule ends the test here, before the next line reads through the result.
    ASSERT_TRUE(rule.ok()) << rule.error().text();
    EXPECT_EQ(rule->matches(c.name, c.type), c.match) << c.rule << " " << c.name << " " << c.type;
  }
}

TEST(IgnoreRule, Refused) {
  // These lack a name or type, end in an empty list entry, or put a blank or hyphen in a type.
  for (const char* text : {"", ":TXT", "www:", "www:A,", "www:A B", "www:T-X"}) {
    EXPECT_FALSE(parseIgnoreRule(text, "example.com").ok()) << text;
  }
  // The escape byte must come back spelled out, so that printing the message cannot drive a
  // terminal.
  EXPECT_EQ(parseIgnoreRule("a\x1b[2J", "example.com").error().text(),
            "ignore rule \"a\\x1b[2J\": a rule holds no blanks or control characters (NAME or "
            "NAME:TYPE[,TYPE...])");
}

}  // namespace
}  // namespace korvath::api
