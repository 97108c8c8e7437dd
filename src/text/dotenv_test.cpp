/*
 * Feeds whole files to parseDotenv() as strings and checks either the complete list of pairs or
 * the exact error text. The tables cover the grammar case by case, and later tests cover what
 * messages may reveal and how large inputs behave. Each call starts a new parse, so no names or
 * expansion totals carry over from one case to the next.
 */
#include "text/dotenv.h"

#include <gtest/gtest.h>

#include <string>

namespace korvath::text {
namespace {

using namespace std::string_literals;

// The input is a std::string rather than a C string so that it can hold NUL bytes; such literals
// need the "s" suffix to keep what follows the NUL.
struct PairsCase {
  const char* what;
  std::string in;
  EnvPairs want;
};

TEST(DotenvTest, Pairs) {
  // Some results follow from the order of the steps. In E='x\'' the quote after the backslash does
  // not close the value, and is then stripped from its end, leaving x\. In D="\\n" the first pass
  // keeps the backslash pair and the second halves it, so no line feed appears. In F, "\\$A" also
  // loses one backslash, and the one left makes the reference literal. $A_X is read as the longest
  // name, A_X, which is undefined and so empty, while $a stays because reference names have no
  // lower-case letters.
  const PairsCase cases[] = {
      {"plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"line ends", "A=1\r\nB='x\r\ny'\r\nC=3", {{"A", "1"}, {"B", "x\ny"}, {"C", "3"}}},
      {"lone carriage return ends a value", "A=1\rB=2", {{"A", "1"}, {"B", "2"}}},
      {"comments and indentation",
       "# head\n\n   A=1\n\t# x=y\n \xE2\x80\x83 B=2 # tail\n#",
       {{"A", "1"}, {"B", "2"}}},
      {"export prefix",
       "export A=1\nexport \t B=2\nexportC=3\nexport=4\nexport:5\n",
       {{"A", "1"}, {"B", "2"}, {"exportC", "3"}, {"export", "5"}}},
      {"separators and blanks around names",
       "A: 1\nB :2\nC\t=\t3\nMY NAME=x\nD.E_9=y\n",
       {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"MY NAME", "x"}, {"D.E_9", "y"}}},
      {"Latin-1 bytes in names",
       "\xC9T\xC9=1\nA\xA0"
       "B\xA0=2\nN\xB2\xBD=3\n",
       {{"\xC9T\xC9", "1"},
        {"A\xA0"
         "B",
         "2"},
        {"N\xB2\xBD", "3"}}},
      {"unquoted comment rule",
       "A=a#b\nB=a #b\nC=a #b #c\nD=#x\nE=# x\nF=a\t#c\nG=a\xC2\xA0#c\n",
       {{"A", "a#b"},
        {"B", "a"},
        {"C", "a #b"},
        {"D", "#x"},
        {"E", "# x"},
        {"F", "a"},
        {"G", "a"}}},
      {"unquoted trimming and empty values",
       "A=  x y \t\nB=\nC=   \nD=\xC2\xA0z\xC2\x85\nE=",
       {{"A", "x y"}, {"B", ""}, {"C", ""}, {"D", "z"}, {"E", ""}}},
      {"unquoted invalid UTF-8 and NUL",
       "A=\xFFx\xC3\nB=a\0b\n"s,
       {{"A", "\xEF\xBF\xBDx\xEF\xBF\xBD"}, {"B", "a\0b"s}}},
      {"single quotes are literal",
       "A=1\nB='$A \\n \\\\ \"'\nC='l1\nl2'\nD='it\\'s'\nE='x\\''\nF=''\nG='\xFF'",
       {{"A", "1"},
        {"B", "$A \\n \\\\ \""},
        {"C", "l1\nl2"},
        {"D", "it\\'s"},
        {"E", "x\\"},
        {"F", ""},
        {"G", "\xFF"}}},
      {"double-quote escapes",
       "A=\"a\\nb\\rc\"\nB=\"\\t\\\"x\"\nC=\"x\\\"\"\nD=\"\\\\n\"\nE=\"a\\\\b\"",
       {{"A", "a\nb\rc"}, {"B", "t\"x"}, {"C", "x\\"}, {"D", "\\n"}, {"E", "a\\b"}}},
      {"after a closing quote",
       "A='x' B=\"y\" # note\nC='z'#c\n",
       {{"A", "x"}, {"B", "y"}, {"C", "z"}}},
      {"references",
       "A=1\nB=$A${A}$A}${A\nC=\"[$B]\"\nD=$A_X|$NOPE|$a|$|${}|$(A)|$(|${a}\n"
       "E=\\$A \\${A} \\$ x\\y\nF=\"\\$A \\\\$A\"\nG=$LATER\nLATER=1\n",
       {{"A", "1"},
        {"B", "1111"},
        {"C", "[1111]"},
        {"D", "||$a|$|${}|$(A)|$(|${a}"},
        {"E", "$A ${A} $ x\\y"},
        {"F", "$A $A"},
        {"G", ""},
        {"LATER", "1"}}},
      {"later pairs replace earlier ones", "A=1\nB=2\nA=$A$B\n", {{"A", "12"}, {"B", "2"}}},
      {"empty names", "=x\n  :y\nA=1\nlone  word ", {{"", "lone  word"}, {"A", "1"}}},
      {"export then a lone word", "export HOME", {{"", "HOME"}}},
      {"nothing", " \n\t\n# only a comment", {}},
  };
  for (const auto& c : cases) {
    auto got = parseDotenv(c.in);
    // The error text is evaluated only when the assertion fails, which is also the only time there
    // is an error to read.
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().text();
    // The order counts too: a name defined again keeps its first place and takes the new value, so
    // A=$A$B gives 12 in front of B.
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(DotenvTest, Errors) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"A-B=1", R"(line 1: unexpected character "-" in variable name)"},
      {"MY NAME-x=secret", R"(line 1: unexpected character "-" in variable name)"},
      {"export  KEY$=1", R"(line 1: unexpected character "$" in variable name)"},
      {"A=1\nFOO\nB=2", R"(line 2: unexpected character "\n" in variable name)"},
      {"\xEF\xBB\xBF"
       "A=1",
       R"(line 1: unexpected character "»" in variable name)"},
      {"\x01=1", R"(line 1: unexpected character "\x01" in variable name)"},
      {"A\x80=1", R"(line 1: unexpected character "\u0080" in variable name)"},
      {"export \n", R"(line 1: unexpected character "\n" in variable name)"},
      {"'A'=1", R"(line 1: unexpected character "'" in variable name)"},
      {"A=1\r\n\r\nexport \t ", "line 3: zero length string"},
      {"PASSWORD=\"s3cret\nB=1\n", "line 1: unterminated quoted value PASSWORD"},
      {"PASSWORD='s3cret\\'", "line 1: unterminated quoted value PASSWORD"},
      {"A=1\nB=\"ok\"\n\n# c\nC='a\"b", "line 5: unterminated quoted value C"},
      {"A='x\ny'\nB=\"x\n\ny\" Z-\n", "line 5: unexpected text after quoted value B"},
  };
  for (const auto& c : cases) {
    auto got = parseDotenv(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().text(), c.want) << c.in;
  }
}

// Text after a closing quote on the same line is read as a new statement. When it is not a
// valid one, it is most likely the rest of a value whose quoting went wrong, so the message
// names the variable instead of quoting that text.
TEST(DotenvTest, ErrorsNeverQuoteTextAfterAQuotedValue) {
  // The three inputs fail at different characters: the "-", the line feed after two words that
  // would pass as a name, and the "!". The message has to be the same for all of them.
  const std::string cases[] = {
      "KORVATH_PASSWORD=\"pa\"ss-word\"\n",
      "KORVATH_PASSWORD='pa'ss word\n",
      "KORVATH_PASSWORD=\"pa\" ss!word",
  };
  for (const auto& in : cases) {
    auto got = parseDotenv(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error().text(), "line 1: unexpected text after quoted value KORVATH_PASSWORD")
        << in;
  }
  // On the next line, the usual message applies.
  auto next = parseDotenv("A=\"x\"\nB-C=1");
  // The line end between the two statements is what brings the usual message back; the quoted
  // value before it no longer matters.
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().text(), R"(line 2: unexpected character "-" in variable name)");
}

TEST(DotenvTest, LargeInputsStayBounded) {
  // Values that double on every line would need terabytes.
  std::string doubling = "V0=" + std::string(1024, 'x') + "\n";
  // Each value is twice as long as the one before, so V1 to Vn together add 1024 * (2^(n+1) - 2)
  // bytes through references.
  for (int i = 1; i <= 40; ++i) {
    doubling += "V" + std::to_string(i) + "=$V" + std::to_string(i - 1) + "${V" +
                std::to_string(i - 1) + "}\n";
  }
  auto blown = parseDotenv(doubling);
  ASSERT_FALSE(blown.ok());
  EXPECT_EQ(blown.error().text(), "line 17: references in V16 expand to more than 64 MiB");

  // Thousands of references to a short value are fine.
  std::string many = "A=xy\nB=";
  // The limit counts the bytes inserted, not the references: 20000 times 2 bytes is far below it.
  for (int i = 0; i < 20000; ++i) many += "$A";
  auto ok = parseDotenv(many);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)[1].second.size(), 40000u);

  // A quote left open at the start of a big file is found without rescanning.
  std::string open = "A=\"" + std::string(8 << 20, '\\') + "\n";
  auto unterminated = parseDotenv(open);
  ASSERT_FALSE(unterminated.ok());
  EXPECT_EQ(unterminated.error().text(), "line 1: unterminated quoted value A");

  // Many statements, long values and NUL bytes.
  std::string big;
  // The names repeat after 1000 statements, so each is defined 100 times and the later definitions
  // have to replace the value in place. The suffix keeps the NUL and the rest of the literal.
  for (int i = 0; i < 100000; ++i) big += "K" + std::to_string(i % 1000) + "='v\0\n'\n"s;
  // The value has no line end and runs to the end of the input. Its 8 MiB are literal text, so
  // they do not count towards the expansion limit.
  big += "LONG=" + std::string(8 << 20, 'z');
  auto parsed = parseDotenv(big);
  ASSERT_TRUE(parsed.ok());
  // K0 to K999 and LONG; LONG was defined last and is therefore the last pair.
  ASSERT_EQ(parsed->size(), 1001u);
  EXPECT_EQ((*parsed)[0].second, "v\0\n"s);
  EXPECT_EQ(parsed->back().second.size(), size_t{8} << 20);
}

}  // namespace
}  // namespace korvath::text
