/*
 * Tests the number and boolean readers and the flag class directly, without a command tree. Tables
 * of texts fix the accepted forms and the exact error messages. The flag tests build a flag, call
 * set() in the order a command line would, and read the value back from the flag or from the
 * variable it is bound to.
 */
#include "cli/flag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace korvath::cli {
namespace {

// Several spellings lead to 3600: 0x0E10 is 14 * 256 + 16. In "0_600" the lone zero counts as the
// base prefix, so an underscore may follow it, and octal 600 is 384. The last four rows are the
// two ends of the 64-bit range, in decimal and in hexadecimal.
TEST(ParseInt, AcceptsEveryForm) {
  struct Case {
    const char* in;
    int64_t want;
  };
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"3600", 3600},
      {"+3600", 3600},
      {"-5", -5},
      {"3_600", 3600},
      {"0x0E10", 3600},
      {"0X0e10", 3600},
      {"0x_e10", 3600},
      {"-0x10", -16},
      {"0600", 384},
      {"0_600", 384},
      {"00", 0},
      {"0o17", 15},
      {"0O1_7", 15},
      {"0b101", 5},
      {"0B_1_0_1", 5},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"0x7fffffffffffffff", std::numeric_limits<int64_t>::max()},
      {"-0x8000000000000000", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    auto got = parseInt(c.in);
    // Stops here on a failure, since the next line reads a value that would not exist.
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// Most rows break one rule each: a missing digit, a misplaced underscore, a digit too large for
// its base, a second sign or a foreign character. "1e3" fails because e counts as 14 in base 10,
// and the non-ASCII digit fails on its first byte.
TEST(ParseInt, RejectsMalformedTextAndNamesIt) {
  const char* cases[] = {"",     "+",   "-",  "1h",   " 1",   "1 ",  "_1",  "1_",   "1__0", "0x",
                         "0x_",  "0_",  "08", "0o8",  "0b2",  "0xg", "--1", "+-1",  "1e3",  "1.0",
                         "0x1_", "0b_", "٣",  "1_0_", "0__7", "x10", "0 1", "1,000"};
  for (const char* in : cases) {
    auto got = parseInt(in);
    ASSERT_FALSE(got.ok()) << in << " read as " << *got;
    EXPECT_EQ(got.error().text(), "\"" + std::string(in) + "\" is not an integer") << in;
  }
}

// The first two rows lie just one step outside the range. The last is -(2^64 + 1), whose magnitude
// would wrap to 1 in 64 bits, so it shows that the overflow is found before the multiplication.
TEST(ParseInt, RejectsValuesBeyond64Bits) {
  const std::string cases[] = {"9223372036854775808", "-9223372036854775809", "0x8000000000000000",
                               "99999999999999999999999999", "-0b1" + std::string(63, '0') + "1"};
  for (const std::string& in : cases) {
    auto got = parseInt(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error().text(), "\"" + in + "\" is out of range for a 64-bit integer");
  }
  // The form is checked before the range.
  EXPECT_EQ(parseInt("99999999999999999999x").error().text(),
            "\"99999999999999999999x\" is not an integer");
}

TEST(ParseBool, AcceptsTheListedSpellingsOnly) {
  for (const char* in : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_TRUE(*parseBool(in)) << in;
  }
  for (const char* in : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_FALSE(*parseBool(in)) << in;
  }
  // Neither mixed capitals, a leading space nor common words such as "yes" are accepted.
  for (const char* in : {"", "yes", "tRUE", "on", "2", " true"}) {
    auto got = parseBool(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error().text(),
              "\"" + std::string(in) + "\" is not a boolean: use true or false");
  }
}

TEST(Flag, TextAndIntegerKeepTheLastValue) {
  Flag name = Flag::text("name", "@", "");
  EXPECT_EQ(name.text(), "@");
  EXPECT_FALSE(name.changed());
  ASSERT_TRUE(name.set("www").ok());
  // An empty text is a value like any other: it replaces "www" and does not bring back the default
  // "@".
  ASSERT_TRUE(name.set("").ok());
  EXPECT_EQ(name.text(), "");
  EXPECT_TRUE(name.changed());

  Flag ttl = Flag::integer("ttl", 0, "");
  ASSERT_TRUE(ttl.set("60").ok());
  EXPECT_FALSE(ttl.set("1h").ok());
  EXPECT_EQ(ttl.integer(), 60);  // a rejected value leaves the last good one
}

// A comma does not split a value, and an empty value still adds an element, so four calls give
// four elements.
TEST(Flag, ListKeepsEveryValueAsTypedAndReplacesItsDefault) {
  Flag value = Flag::textList("value", {}, "");
  for (const char* v : {"b", "a,b", "", "\"quoted\" text"}) ASSERT_TRUE(value.set(v).ok());
  EXPECT_EQ(value.list(), (std::vector<std::string>{"b", "a,b", "", "\"quoted\" text"}));

  Flag withDefault = Flag::textList("tag", {"x", "y"}, "");
  ASSERT_TRUE(withDefault.set("z").ok());
  // The second value must join the first: only the first call clears the default.
  ASSERT_TRUE(withDefault.set("w").ok());
  EXPECT_EQ(withDefault.list(), (std::vector<std::string>{"z", "w"}));
}

// Both variables start with something other than the default, so the checks before the first set()
// prove that creating the flag writes to them.
TEST(Flag, BoundVariableGetsTheDefaultAndEveryValue) {
  std::string output = "stale";
  bool dryRun = true;
  Flag out = Flag::text("output", "table", "", &output);
  Flag dry = Flag::boolean("dry-run", false, "", &dryRun);
  EXPECT_EQ(output, "table");
  EXPECT_FALSE(dryRun);
  ASSERT_TRUE(out.set("json").ok());
  ASSERT_TRUE(dry.set("true").ok());
  EXPECT_EQ(output, "json");
  EXPECT_TRUE(dryRun);
  // The flag and its variable must agree, since the reader looks through the binding.
  EXPECT_EQ(out.text(), "json");
}

// Zero defaults (empty text or list, 0, false) give an empty text, while -3 and true are shown.
// The tab comes out as an escape inside quotes, and a shorthand changes only the display name.
TEST(Flag, ListingTextsShowKindAndNonZeroDefaults) {
  struct Case {
    Flag flag;
    std::string display, valueName, defaultText;
  };
  const Case cases[] = {
      {Flag::text("name", "@", ""), "--name", "string", "\"@\""},
      {Flag::text("type", "", ""), "--type", "string", ""},
      {Flag::text("sep", "\t", ""), "--sep", "string", "\"\\t\""},
      {Flag::textList("value", {}, ""), "--value", "stringArray", ""},
      {Flag::textList("tag", {"a", "b"}, ""), "--tag", "stringArray", "[a,b]"},
      {Flag::integer("ttl", 0, ""), "--ttl", "int", ""},
      {Flag::integer("retries", -3, ""), "--retries", "int", "-3"},
      {Flag::boolean("dry-run", false, ""), "--dry-run", "", ""},
      {Flag::boolean("color", true, ""), "--color", "", "true"},
      {Flag::boolean("help", false, "").withShorthand('h'), "-h, --help", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.flag.display(), c.display);
    EXPECT_EQ(c.flag.valueName(), c.valueName) << c.display;
    EXPECT_EQ(c.flag.defaultText(), c.defaultText) << c.display;
  }
}

}  // namespace
}  // namespace korvath::cli
