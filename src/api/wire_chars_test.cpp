/*
 * Runs a table of texts through firstUncarried and checks the byte offset and wording of what it
 * finds, or that it finds nothing.
 */
#include "api/wire_chars.h"

#include <gtest/gtest.h>

#include <string>

namespace korvath::api {
namespace {

// The NUL row gives its length, 4, because a plain literal would end the string before the NUL.
// The last row holds two faults and expects offset 3, the earlier one.
TEST(WireChars, TheFirstCharacterARequestCannotCarry) {
  const struct {
    std::string text;
    size_t offset;  // npos: carried whole
    std::string what;
  } cases[] = {
      {"v=spf1 -all", std::string::npos, ""},
      {"tab\tline\ncr\r", std::string::npos, ""},
      {"é \u2028 \U0001F600 \uFFFD", std::string::npos, ""},
      {"\u0085 C1 controls are XML characters", std::string::npos, ""},
      {"esc\x1b[8m", 3, "U+001B, which XML 1.0 cannot carry"},
      {std::string("nul\0", 4), 3, "U+0000, which XML 1.0 cannot carry"},
      {"\x0b", 0, "U+000B, which XML 1.0 cannot carry"},
      {"a\uFFFE", 1, "U+FFFE, which XML 1.0 cannot carry"},
      {"x\xffy", 1, "the byte 0xFF, which is not UTF-8"},
      {"\xc3", 0, "the byte 0xC3, which is not UTF-8"},
      {"\xed\xa0\x80", 0, "the byte 0xED, which is not UTF-8"},  // a surrogate
      {"ok \x1f then \xff", 3, "U+001F, which XML 1.0 cannot carry"},
  };
  for (const auto& c : cases) {
    const auto got = firstUncarried(c.text);
    if (c.offset == std::string::npos) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    // ASSERT leaves the test here when nothing was found, so the lines below never read an empty
    // optional.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->offset, c.offset) << c.text;
    EXPECT_EQ(got->what, c.what) << c.text;
    EXPECT_EQ(uncarriedReason(*got), "holds " + c.what);
  }
}

}  // namespace
}  // namespace korvath::api
