/*
 * Collects cells into one buffer and lays lines out with widths gathered beforehand; measure()
 * only widens columns, and write() changes no width.
 */
#include "text/columns.h"

#include <algorithm>
#include <charconv>

#include "text/quote.h"

namespace korvath::text {

TableLine& TableLine::cell(std::string_view text) {
  text_.append(text);
  ends_.push_back(text_.size());
  return *this;
}

TableLine& TableLine::cell(int64_t n) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, n);
  return cell(std::string_view(digits, static_cast<size_t>(res.ptr - digits)));
}

void ColumnWriter::measure(const TableLine& line) {
  // The last cell needs no width. An empty line is tested first because 0 - 1 would wrap to a huge
  // size_t.
  const size_t columns = line.size() == 0 ? 0 : line.size() - 1;
  if (widths_.size() < columns)
    widths_.resize(columns, std::max(options_.minWidth, options_.padding));
  for (size_t c = 0; c < columns; ++c) {
    widths_[c] = std::max(widths_[c], escapedWidth(line[c]) + options_.padding);
  }
}

void ColumnWriter::write(std::string& out, const TableLine& line) const {
  const size_t n = line.size();
  for (size_t c = 0; c < n; ++c) {
    const size_t width = appendEscapedControls(out, line[c]);
    if (c + 1 == n) break;
    // A cell wider than its column (its line was not measured) still gets the padding.
    const size_t column = c < widths_.size() ? widths_[c] : 0;
    // The maximum is at least `width`, so the subtraction cannot wrap. With a column of 3 and
    // padding 2, "abc" gets max(3, 5) - 3 = 2 fill characters.
    out.append(std::max(column, width + options_.padding) - width, options_.fill);
  }
  out.push_back('\n');
}

}  // namespace korvath::text
