// The two forms of a listing: an aligned table for people, indented JSON for scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/output.h"
#include "text/json.h"

namespace korvath::cmd {

inline constexpr std::string_view kFormatTable = "table";
inline constexpr std::string_view kFormatJSON = "json";

// The format that the --output text names: "table" or "json", read with white space trimmed and
// ignoring case; the empty text means "table". The error quotes the text exactly as given.
korvath::Expected<std::string> parseFormat(std::string_view flag);

using Row = std::vector<std::string>;

// Writes one listing to `out` in one write: for "json" the text of `json` (an absent list is
// null, an empty one []), otherwise `header` and `rows` as a table, each cell but the last of a
// line padded to its column's widest cell plus two spaces. An empty header without rows writes
// nothing. Returns the error of the write.
korvath::Expected<void> writeOutput(cli::Output& out, std::string_view format,
                                    const std::vector<std::string>& header,
                                    const text::JsonValue& json, const std::vector<Row>& rows);

}  // namespace korvath::cmd
