#include "text/columns.h"

#include <algorithm>
#include <vector>

#include "text/utf8.h"

namespace korvath::text {

namespace {

struct Cell {
  size_t start = 0;  // in the buffer
  size_t size = 0;   // bytes
  size_t width = 0;  // code points
  size_t run = 0;    // the column run a terminated cell belongs to
};

struct Line {
  size_t first = 0;       // index of its first cell
  size_t count = 0;       // number of cells
  bool newTable = false;  // the line begins after a form feed
};

}  // namespace

std::string ColumnWriter::flush() {
  std::string text = std::move(buf_);
  buf_.clear();
  if (text.empty()) return {};

  // Split into lines of cells.
  std::vector<Cell> cells;
  std::vector<Line> lines(1);
  size_t start = 0;
  auto endCell = [&](size_t end) {
    std::string_view s(text.data() + start, end - start);
    cells.push_back({start, s.size(), runeCount(s), 0});
    ++lines.back().count;
    start = end + 1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\t' && c != '\v' && c != '\n' && c != '\f') continue;
    endCell(i);
    if (c == '\n' || c == '\f') lines.push_back({cells.size(), 0, c == '\f'});
  }
  if (start < text.size()) endCell(text.size());  // text after the last line end

  // Width of every run of column cells: a line with k+1 cells has cells in columns 0..k-1 and
  // ends the runs of the columns from k on.
  std::vector<size_t> runWidth;
  std::vector<size_t> active;  // the open run of each column
  for (const Line& line : lines) {
    if (line.newTable) active.clear();
    const size_t columns = line.count == 0 ? 0 : line.count - 1;
    if (active.size() > columns) active.resize(columns);
    for (size_t c = 0; c < columns; ++c) {
      Cell& cell = cells[line.first + c];
      const size_t w = cell.width + options_.padding;
      if (c < active.size()) {
        runWidth[active[c]] = std::max(runWidth[active[c]], w);
      } else {
        active.push_back(runWidth.size());
        runWidth.push_back(std::max(options_.minWidth, w));
      }
      cell.run = active[c];
    }
  }

  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    for (size_t c = 0; c < line.count; ++c) {
      const Cell& cell = cells[line.first + c];
      out.append(text, cell.start, cell.size);
      if (c + 1 < line.count) out.append(runWidth[cell.run] - cell.width, options_.fill);
    }
    if (l + 1 < lines.size()) out.push_back('\n');
  }
  return out;
}

}  // namespace korvath::text
