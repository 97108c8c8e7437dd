/*
 * Runs small tables through both passes of ColumnWriter and compares the exact text, spaces
 * included, then checks that a TableLine owns its cells and can be filled again after clear().
 */
#include "text/columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvath::text {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// The writer is taken by value, so each call starts from its own widths. The lines are kept in
// `table` because all must be measured before the first is written.
std::string layout(const Lines& lines, ColumnWriter w = ColumnWriter()) {
  std::vector<TableLine> table(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& cell : lines[i]) table[i].cell(cell);
    w.measure(table[i]);
  }
  std::string out;
  for (const TableLine& line : table) w.write(out, line);
  return out;
}

TEST(ColumnWriterTest, Layout) {
  struct Case {
    const char* what;
    Lines in;
    std::string want;
  };
  const Case cases[] = {
      {"header and a row",
       {{"ZONE", "NAMESERVER"}, {"example.o", "ns1.example.net."}},
       "ZONE       NAMESERVER\nexample.o  ns1.example.net.\n"},
      {"last cell unpadded, empty cells padded",
       {{"a", "", "last"}, {"", "b", ""}},
       "a     last\n   b  \n"},
      {"widths count code points",
       {{"\xC3\xA9\xE4\xB8\xAD", "x"}, {"abcd", "z"}},
       "\xC3\xA9\xE4\xB8\xAD    x\nabcd  z\n"},
      {"a line with fewer cells",
       {{"a", "b", "c"}, {"dddd"}, {"e", "f", "g"}},
       "a  b  c\ndddd\ne  f  g\n"},
      {"an empty line", {{}, {"a", "b"}}, "\na  b\n"},
      // Controls are escaped, and the escapes count towards the width: the row keeps its shape.
      {"controls cannot break the table",
       {{"NAME", "VALUE", "TTL"}, {"x\ty", "1.2.3.4\rFAKE", "1"}, {"z", "a\nb\xC2\x85", "2"}},
       "NAME  VALUE          TTL\n"
       "x\\ty  1.2.3.4\\rFAKE  1\n"
       "z     a\\nb\\u0085     2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(layout(c.in), c.want) << c.what;
}

TEST(ColumnWriterTest, Options) {
  // "longer" needs only 6 + 1 = 7, so the minimum of 8 decides: seven dots after "a", two after
  // "longer".
  EXPECT_EQ(layout({{"a", "b"}, {"longer", "c"}},
                   ColumnWriter({.minWidth = 8, .padding = 1, .fill = '.'})),
            "a.......b\nlonger..c\n");
  // A line written without being measured still keeps its cells apart.
  ColumnWriter w;
  TableLine measured, wide;
  measured.cell("a").cell("b");
  wide.cell("abc").cell("d");
  // Only the short line is measured, giving a column of 3, which "abc" fills completely.
  w.measure(measured);
  std::string out;
  w.write(out, wide);
  EXPECT_EQ(out, "abc  d\n");
}

TEST(TableLineTest, CellsAreCopiedAndTheLineIsReused) {
  TableLine line;
  {
    // The string ends with this block, before the cells are read, so a line that kept only a view
    // would be left dangling.
    std::string value = "mx.example.";
    // The lowest int64_t is written as a subtraction because 9223372036854775808 itself does not
    // fit the type.
    line.cell(value).cell(int64_t{-9223372036854775807 - 1}).cell("");
  }
  ASSERT_EQ(line.size(), 3u);
  EXPECT_EQ(line[0], "mx.example.");
  EXPECT_EQ(line[1], "-9223372036854775808");
  EXPECT_EQ(line[2], "");
  // After clearing, the new cell has to start at the beginning of the buffer, with no trace of the
  // three earlier ones.
  line.clear();
  line.cell("x");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0], "x");
}

}  // namespace
}  // namespace korvath::text
