#include "cmd/output.h"

#include "text/columns.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::cmd {
namespace {

// A line of the table: its cells separated by tabs, which the column writer turns into columns.
void writeLine(text::ColumnWriter& w, const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) w.write("\t");
    w.write(cells[i]);
  }
  w.write("\n");
}

}  // namespace

korvath::Expected<std::string> parseFormat(std::string_view flag) {
  const std::string format = text::toLower(text::trimSpace(flag));
  if (format.empty() || format == kFormatTable) return std::string(kFormatTable);
  if (format == kFormatJSON) return std::string(kFormatJSON);
  return korvath::Error("unknown output format " + text::quote(flag) + ": use table or json");
}

korvath::Expected<void> writeOutput(cli::Output& out, std::string_view format,
                                    const std::vector<std::string>& header,
                                    const text::JsonValue& json, const std::vector<Row>& rows) {
  if (format == kFormatJSON) return out.write(text::encodeJson(json));

  if (header.empty() && rows.empty()) return {};
  text::ColumnWriter w({.minWidth = 0, .padding = 2, .fill = ' '});
  if (!header.empty()) writeLine(w, header);
  for (const Row& row : rows) writeLine(w, row);
  return out.write(w.flush());
}

}  // namespace korvath::cmd
