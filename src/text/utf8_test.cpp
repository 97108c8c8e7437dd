#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korvath::text {
namespace {

TEST(Utf8Test, DecodeRune) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t len;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},            // a real U+FFFD is three bytes long
      {"\xC0\xAF", kReplacement, 1},          // overlong
      {"\xE0\x80\xAF", kReplacement, 1},      // overlong
      {"\xED\xA0\x80", kReplacement, 1},      // surrogate
      {"\xF4\x90\x80\x80", kReplacement, 1},  // above U+10FFFF
      {"\xE2\x82", kReplacement, 1},          // truncated
      {"\x80", kReplacement, 1},              // stray continuation byte
      {"\xFF", kReplacement, 1},
  };
  for (const auto& c : cases) {
    size_t len = 0;
    EXPECT_EQ(decodeRune(c.in, 0, len), c.rune) << c.in;
    EXPECT_EQ(len, c.len) << c.in;
  }
}

TEST(Utf8Test, AppendRuneRoundTripsAndReplacesInvalidCodePoints) {
  for (char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    appendRune(s, c);
    size_t len = 0;
    EXPECT_EQ(decodeRune(s, 0, len), c);
    EXPECT_EQ(len, s.size());
  }
  std::string s;
  appendRune(s, 0xD800);
  appendRune(s, 0x110000);
  EXPECT_EQ(s, "\uFFFD\uFFFD");
}

TEST(Utf8Test, ValidityAndCounting) {
  EXPECT_TRUE(validUTF8(""));
  EXPECT_TRUE(validUTF8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  EXPECT_FALSE(validUTF8("a\xC3"));
  EXPECT_FALSE(validUTF8("\xED\xA0\x80"));
  // Each invalid byte is replaced on its own and counts as one character.
  EXPECT_EQ(toValidUTF8("a\xED\xA0\x80z"), "a\uFFFD\uFFFD\uFFFDz");
  EXPECT_EQ(toValidUTF8("\xE2\x82"), "\uFFFD\uFFFD");
  EXPECT_EQ(runeCount("\xED\xA0\x80"), 3u);
  EXPECT_EQ(runeCount("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(runeCount("\xE4\xB8\xAD\xE6\x96\x87"), 2u);  // wide characters count once
}

TEST(Utf8Test, TrimSpaceUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trimSpace(" \t\n\v\f\r x y \r\n"), "x y");
  EXPECT_EQ(trimSpace("\u00A0\u2003\u3000x\u0085\u2028\u2029"), "x");
  EXPECT_EQ(trimSpace("\u200Bx\u200B"), "\u200Bx\u200B");  // zero width space is not white space
  EXPECT_EQ(trimSpace("x \x80"), "x \x80");                // a stray byte ends the trimming
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_TRUE(isSpace(0x1680));
  EXPECT_FALSE(isSpace(0x180E));
  EXPECT_FALSE(isSpace(0xFEFF));
}

TEST(Utf8Test, CaseMapping) {
  EXPECT_EQ(toLower(" JSON "), " json ");
  EXPECT_EQ(toLower("TABLE\u00C9\u0394"), "table\u00E9\u03B4");
  EXPECT_EQ(toUpper("aaaa\u00E9"), "AAAA\u00C9");
  EXPECT_EQ(toUpper("\u01C5"), "\u01C4");
  EXPECT_EQ(toLower("A\xFFZ"), "a\xFFz");  // invalid bytes pass through
}

TEST(Utf8Test, EqualFold) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"aaaa", "AAAA", true},     {"MX", "mx", true},      {"", "", true},
      {"a", "", false},           {"a", "b", false},       {"\u212A", "k", true},  // Kelvin sign
      {"\u017F", "S", true},                                                       // long s
      {"\u00B5", "\u039C", true},  // micro sign and capital mu
      {"\u03D1", "\u0398", true},  // theta symbol
      {"\u1E9E", "\u00DF", true},  // capital and small sharp s
      {"\u00DF", "ss", false},     // simple folding only
      {"\u0130", "i", false},      // dotted capital I folds to nothing simple
      {"\u0131", "I", false},      // dotless small i
      {"\u1F88", "\u1F80", true},  // iota subscript letters
      {"\xFF", "\xFF", true},     {"\xFF", "\xFE", false}, {"\xFF", "\uFFFD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(equalFold(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(Utf8Test, IsPrint) {
  for (char32_t c : {U' ', U'a', U'~', U'\u00E9', U'\u0301', U'\u00B2', U'\u00BF', U'\u20AC',
                     U'\uFFFD', U'\U0001F600'}) {
    EXPECT_TRUE(isPrint(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c :
       {U'\0', U'\t', U'\x7F', U'\u0085', U'\u00A0', U'\u00AD', U'\u2028', U'\u200B', U'\uFEFF',
        U'\uE000', U'\U000E0001', char32_t{0xD800}, char32_t{0x110000}, char32_t{0x0378}}) {
    EXPECT_FALSE(isPrint(c)) << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace korvath::text
