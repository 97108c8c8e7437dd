// What a terminal gets from the tool on arbitrary texts. The input is escaped on its own, and also
// cut into lines (at 0x1E) of cells (at 0x1F) that the column writer lays out. The escaped text
// must be valid UTF-8 with no control character, no C1 control and no bidirectional control in
// it, its width must be its number of code points, and the table must have exactly one line per
// input line with every cell of a column starting at the same place.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/columns.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace {

using namespace korvath::text;

[[noreturn]] void fail() { std::abort(); }

void check(bool ok) {
  if (!ok) fail();
}

// Valid UTF-8 whose only control is a line feed, where `lineFeeds` allows one.
void checkSafe(std::string_view s, bool lineFeeds) {
  check(validUTF8(s));
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 0;
    const char32_t c = decodeRune(s, i, len);
    check(!(c < 0x20 && !(lineFeeds && c == '\n')));
    check(!(c >= 0x7F && c <= 0x9F));
    check(c != 0x061C && c != 0x200E && c != 0x200F && !(c >= 0x202A && c <= 0x202E) &&
          !(c >= 0x2066 && c <= 0x2069));
    i += len;
  }
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  const std::string escaped = escapeControls(in);
  checkSafe(escaped, false);
  check(escapedWidth(in) == runeCount(escaped));
  std::string appended = "x";
  check(appendEscapedControls(appended, in) == runeCount(escaped));
  check(appended == "x" + escaped);
  if (in.find_first_of("\n\t") == std::string_view::npos) {
    check(escapeControlsKeepLines(in) == escaped);
  }

  std::vector<TableLine> lines;
  std::vector<size_t> widths;  // of each column, padding included
  for (std::string_view l : split(in, '\x1e')) {
    TableLine& line = lines.emplace_back();
    for (std::string_view cell : split(l, '\x1f')) line.cell(cell);
    for (size_t c = 0; c + 1 < line.size(); ++c) {
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], escapedWidth(line[c]) + 2);
    }
  }
  ColumnWriter w;
  for (const TableLine& line : lines) w.measure(line);
  std::string table;
  for (const TableLine& line : lines) {
    const size_t start = table.size();
    w.write(table, line);
    const std::string_view written = std::string_view(table).substr(start);
    check(!written.empty() && written.back() == '\n');
    checkSafe(written.substr(0, written.size() - 1), false);
    // The last cell starts where the columns before it end.
    size_t columns = 0;
    for (size_t c = 0; c + 1 < line.size(); ++c) columns += widths[c];
    check(runeCount(written) - 1 == columns + escapedWidth(line[line.size() - 1]));
  }
  check(static_cast<size_t>(std::count(table.begin(), table.end(), '\n')) == lines.size());
  return 0;
}
