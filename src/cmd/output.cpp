#include "cmd/output.h"

#include <string>
#include <utility>

#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::cmd {
namespace {

// The text is handed on whenever it reaches this size: a listing of any size is written with a
// bounded buffer, and a small one in one write.
constexpr size_t kWriteSize = size_t{1} << 20;

// Collects text and hands it on in writes of about kWriteSize; the first failed write is kept
// and ends the writing.
class Buffered {
 public:
  explicit Buffered(cli::Output& out) : out_(out) { text_.reserve(kWriteSize + 4096); }

  std::string& text() { return text_; }
  // Hands the text on once it has reached kWriteSize; false after a failed write.
  bool spill() { return text_.size() < kWriteSize || flush(); }
  bool flush() {
    if (!text_.empty() && result_) result_ = out_.write(text_);
    text_.clear();
    return result_.ok();
  }
  korvath::Expected<void> finish() {
    flush();
    return std::move(result_);
  }

 private:
  cli::Output& out_;
  std::string text_;
  korvath::Expected<void> result_;
};

korvath::Expected<void> writeTable(cli::Output& out, const Listing& listing) {
  if (listing.header.empty() && listing.size == 0) return {};
  text::ColumnWriter columns({.minWidth = 0, .padding = 2, .fill = ' '});
  text::TableLine header;
  for (std::string_view title : listing.header) header.cell(title);
  text::TableLine line;

  // The widths first, then the lines: each row is filled twice rather than kept.
  if (!listing.header.empty()) columns.measure(header);
  for (size_t i = 0; i < listing.size; ++i) {
    line.clear();
    listing.row(i, line);
    columns.measure(line);
  }

  Buffered buf(out);
  if (!listing.header.empty()) columns.write(buf.text(), header);
  for (size_t i = 0; i < listing.size; ++i) {
    line.clear();
    listing.row(i, line);
    columns.write(buf.text(), line);
    if (!buf.spill()) break;
  }
  return buf.finish();
}

korvath::Expected<void> writeJSON(cli::Output& out, const Listing& listing) {
  Buffered buf(out);
  text::JsonWriter w(buf.text());
  if (listing.absent) {
    w.null();
  } else {
    w.beginArray();
    for (size_t i = 0; i < listing.size; ++i) {
      listing.json(i, w);
      if (!buf.spill()) return buf.finish();
    }
    w.endArray();
  }
  buf.text().push_back('\n');
  return buf.finish();
}

}  // namespace

korvath::Expected<std::string> parseFormat(std::string_view flag) {
  const std::string format = text::toLower(text::trimSpace(flag));
  if (format.empty() || format == kFormatTable) return std::string(kFormatTable);
  if (format == kFormatJSON) return std::string(kFormatJSON);
  return korvath::Error("unknown output format " + text::quote(flag) + ": use table or json");
}

korvath::Expected<void> writeOutput(cli::Output& out, std::string_view format,
                                    const Listing& listing) {
  if (format == kFormatJSON) return writeJSON(out, listing);
  return writeTable(out, listing);
}

}  // namespace korvath::cmd
