#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8.h"

namespace korvath::text {
namespace {

TEST(QuoteTest, Quote) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"yaml", R"("yaml")"},
      {" xml ", R"(" xml ")"},
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xC2\x85\xC2\xA0\xE2\x80\xA8\xEF\xBB\xBF\xC2\xAD", R"("\u0085\u00a0\u2028\ufeff\u00ad")"},
      {"\xF3\xA0\x80\x81\xF4\x8F\xBF\xBF", R"("\U000e0001\U0010ffff")"},
      {"a\xFF\xC3(\xED\xA0\x80", R"("a\xff\xc3(\xed\xa0\x80")"},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real replacement character is printable
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(QuoteTest, QuoteRune) {
  EXPECT_EQ(quoteRune('x'), "'x'");
  EXPECT_EQ(quoteRune('\''), R"('\'')");
  EXPECT_EQ(quoteRune('"'), R"('"')");
  EXPECT_EQ(quoteRune('\\'), R"('\\')");
  EXPECT_EQ(quoteRune('\n'), R"('\n')");
  EXPECT_EQ(quoteRune(0), R"('\x00')");
  EXPECT_EQ(quoteRune(0xE9), "'\xC3\xA9'");
  EXPECT_EQ(quoteRune(0x2028), R"('\u2028')");
  EXPECT_EQ(quoteRune(0xD800), "'\xEF\xBF\xBD'");
}

TEST(QuoteTest, QuoteWords) {
  EXPECT_EQ(quoteWords({}), "[]");
  EXPECT_EQ(quoteWords({"nosuch"}), "[`nosuch`]");
  EXPECT_EQ(quoteWords({"a", "b c", "\xC3\xA9"}), "[`a` `b c` `\xC3\xA9`]");
  EXPECT_EQ(quoteWords({""}), "[``]");
  // A backquote or anything that cannot be printed falls back to double quotes.
  EXPECT_EQ(quoteWords({"a`b", "x\ty", "bad\xFF", "ok"}), R"(["a`b" "x\ty" "bad\xff" `ok`])");
}

TEST(QuoteTest, EscapeControls) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"192.0.2.1", "192.0.2.1"},
      // Quotes and backslashes stay as they are: nothing here is read back.
      {R"(v=spf1 "a" \032)", R"(v=spf1 "a" \032)"},
      {"1.2.3.4\rFAKE A 6.6.6.6", R"(1.2.3.4\rFAKE A 6.6.6.6)"},
      {"\a\b\f\n\r\t\v", R"(\a\b\f\n\r\t\v)"},
      {std::string("\0\x1b[2J\x7f", 6), R"(\x00\x1b[2J\x7f)"},
      // C1 controls, CSI among them, and the bidirectional controls.
      {"\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F", R"(\u0080\u0085\u009b\u009f)"},
      {"abc\xE2\x80\xAEgpj.exe\xE2\x80\xAC", R"(abc\u202egpj.exe\u202c)"},
      {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9",
       R"(\u061c\u200e\u200f\u202a\u2066\u2069)"},
      {"a\xFF\xC2(\xED\xA0\x80", R"(a\xff\xc2(\xed\xa0\x80)"},
      // Text of every script stays: accents, CJK, emoji with modifiers and joiners, NBSP.
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xC2\xA0\xC2\xA9",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xC2\xA0\xC2\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escapeControls(c.in), c.want);
    EXPECT_EQ(escapedWidth(c.in), runeCount(c.want));
    std::string appended = "x";
    EXPECT_EQ(appendEscapedControls(appended, c.in), runeCount(c.want));
    EXPECT_EQ(appended, "x" + c.want);
  }
  EXPECT_EQ(escapeControlsKeepLines("a\n\tb\r\xE2\x80\xAE\n"), "a\n\tb\\r\\u202e\n");
}

// Long runs of printable ASCII are passed over several bytes at a time: every byte value, at every
// place of such a run, is still caught or let through on its own merits.
TEST(QuoteTest, EscapeControlsCatchesEveryByteAnywhere) {
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 17; ++at) {
      std::string s(24, 'a');
      s[at] = static_cast<char>(b);
      const bool plain = b >= 0x20 && b < 0x7F;
      EXPECT_EQ(escapeControls(s) == s, plain) << "byte " << b << " at " << at;
      const bool letter =
          b != 0 && std::string_view("\a\b\f\n\r\t\v").find(char(b)) != std::string_view::npos;
      EXPECT_EQ(escapedWidth(s), plain ? 24 : letter ? 25 : 27) << "byte " << b << " at " << at;
    }
  }
}

TEST(QuoteTest, Octal) {
  EXPECT_EQ(octal(0), "0");
  EXPECT_EQ(octal(0644), "0644");
  EXPECT_EQ(octal(0640), "0640");
  EXPECT_EQ(octal(0604), "0604");
  EXPECT_EQ(octal(077), "077");
  EXPECT_EQ(octal(8), "010");
  EXPECT_EQ(octal(UINT64_MAX), "01777777777777777777777");
}

}  // namespace
}  // namespace korvath::text
