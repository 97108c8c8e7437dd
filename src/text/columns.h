// Aligned columns for tables meant for people.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvath::text {

// Collects text and lays it out in columns when flushed. A tab or a vertical tab ends a cell,
// a line feed ends a line, and a form feed ends a line and starts a new table (it is written as
// a line feed). Every cell but the last of its line belongs to a column; the last one is
// written unchanged and unpadded. A column's cells are filled on the right up to the width of
// its longest cell plus the padding, taken over each run of consecutive lines that have a
// cell in that column: a line with fewer cells ends the run. Widths count code points, an
// invalid byte as one.
class ColumnWriter {
 public:
  struct Options {
    size_t minWidth = 0;  // the least width of a column, padding included
    size_t padding = 2;   // added to the longest cell of a column
    char fill = ' ';
  };

  ColumnWriter() = default;
  explicit ColumnWriter(Options options) : options_(options) {}

  // Adds text; nothing is laid out or written before flush().
  void write(std::string_view text) { buf_.append(text); }

  // The aligned text of everything written since the last flush, which the caller writes out
  // in one go; empty when nothing was written. The writer is empty afterwards.
  std::string flush();

 private:
  Options options_;
  std::string buf_;
};

}  // namespace korvath::text
