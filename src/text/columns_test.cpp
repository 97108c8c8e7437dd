#include "text/columns.h"

#include <gtest/gtest.h>

#include <string>

namespace korvath::text {
namespace {

TEST(ColumnWriterTest, Layout) {
  struct Case {
    const char* what;
    std::string in, want;
  };
  const Case cases[] = {
      {"nothing", "", ""},
      {"header and a row", "ZONE\tNAMESERVER\nexample.o\tns1.example.net.\n",
       "ZONE       NAMESERVER\nexample.o  ns1.example.net.\n"},
      {"header alone", "NAME\tTYPE\tTTL\tVALUE\n", "NAME  TYPE  TTL  VALUE\n"},
      {"last cell unpadded, empty cells padded", "a\t\tlast\n\tb\t\n", "a     last\n   b  \n"},
      {"a tab inside a cell shifts the row", "a\tb\tc\nx\ty1\ty2\tz\n", "a  b   c\nx  y1  y2  z\n"},
      {"vertical tab ends a cell", "a\vb\nccc\vd\n", "a    b\nccc  d\n"},
      {"a shorter line ends the run", "aaaa\tb\nc\nd\te\n", "aaaa  b\nc\nd  e\n"},
      {"runs of inner columns", "a\tbbbbb\tc\nd\te\nf\tg\th\n", "a  bbbbb  c\nd  e\nf  g  h\n"},
      {"form feed starts a new table", "aaaa\tb\fc\td\n", "aaaa  b\nc  d\n"},
      {"widths count code points", "\xC3\xA9\xE4\xB8\xAD\tx\nab\xFF\ty\nabcd\tz\n",
       "\xC3\xA9\xE4\xB8\xAD    x\nab\xFF   y\nabcd  z\n"},
      {"no final line feed", "a\tb", "a  b"},
      {"trailing tab without a line feed", "a\tb\t", "a  b"},
      {"empty lines", "\n\na\tb\n", "\n\na  b\n"},
  };
  for (const auto& c : cases) {
    ColumnWriter w;
    w.write(c.in);
    EXPECT_EQ(w.flush(), c.want) << c.what;
  }
}

TEST(ColumnWriterTest, CollectsUntilFlushAndStartsAfresh) {
  ColumnWriter w;
  w.write("NAME\tVALUE\n");
  w.write("www\t");
  w.write("192.0.2.1\n");
  EXPECT_EQ(w.flush(), "NAME  VALUE\nwww   192.0.2.1\n");
  EXPECT_EQ(w.flush(), "");
  w.write("a\tb\n");
  EXPECT_EQ(w.flush(), "a  b\n");
}

TEST(ColumnWriterTest, Options) {
  ColumnWriter w({.minWidth = 6, .padding = 1, .fill = '.'});
  w.write("a\tb\nlonger\tc\n");
  EXPECT_EQ(w.flush(), "a......b\nlonger.c\n");
}

}  // namespace
}  // namespace korvath::text
