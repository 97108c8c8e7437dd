// The two forms of a listing: an aligned table for people, indented JSON for scripts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/output.h"
#include "text/columns.h"
#include "text/json.h"

namespace korvath::cmd {

inline constexpr std::string_view kFormatTable = "table";
inline constexpr std::string_view kFormatJSON = "json";

// The format that the --output text names: "table" or "json", read with white space trimmed and
// ignoring case; the empty text means "table". The error quotes the text exactly as given.
korvath::Expected<std::string> parseFormat(std::string_view flag);

// What a listing command shows: a list of items, each of which can put itself into a table row
// and into JSON. The items stay with the caller; both forms are written straight from them.
struct Listing {
  std::vector<std::string_view> header;  // the table's titles
  size_t size = 0;                       // the number of items
  bool absent = false;                   // no list at all: null as JSON, no rows as a table
  std::function<void(size_t, text::TableLine&)> row;    // the cells of item i
  std::function<void(size_t, text::JsonWriter&)> json;  // the JSON value of item i
};

// Writes `listing` to `out`: for "json" an array of the items' values (null when absent, [] when
// empty), otherwise the header and the rows as a table, each cell but the last of a line padded
// to its column's widest cell plus two spaces, and every control character of the texts escaped.
// An empty header without rows writes nothing. The text goes out through one large buffer, in one
// write unless it outgrows the buffer. Returns the error of a write.
korvath::Expected<void> writeOutput(cli::Output& out, std::string_view format,
                                    const Listing& listing);

}  // namespace korvath::cmd
