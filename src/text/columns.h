// Aligned columns for tables meant for people.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvath::text {

// One line of a table as its cells. The line keeps its own copy of the texts, in one buffer that
// is reused when the line is cleared, so filling a line row after row allocates nothing once
// the longest row has been seen.
class TableLine {
 public:
  // Starts a new cell holding `text`, or the decimal digits of `n`.
  TableLine& cell(std::string_view text);
  TableLine& cell(int64_t n);

  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  void clear() {
    text_.clear();
    ends_.clear();
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;  // where each cell ends in text_
};

// Lays lines out in columns, in two passes over the same lines: measure() each of them, then
// write() each. Every cell but the last of its line belongs to a column, whose cells are filled
// on the right up to the width of its longest cell plus the padding, taken over all measured
// lines; the last cell is written unpadded, followed by a line feed. Cells are written through
// escapeControls(), so that no text can move the cursor or break a line, and widths count the
// code points of what is written.
class ColumnWriter {
 public:
  struct Options {
    size_t minWidth = 0;  // the least width of a column, padding included
    size_t padding = 2;   // added to the longest cell of a column
    char fill = ' ';
  };

  ColumnWriter() = default;
  explicit ColumnWriter(Options options) : options_(options) {}

  void measure(const TableLine& line);
  // Appends `line`, laid out with the widths measured so far, to `out`.
  void write(std::string& out, const TableLine& line) const;

 private:
  Options options_;
  std::vector<size_t> widths_;  // of each column, padding included
};

}  // namespace korvath::text
