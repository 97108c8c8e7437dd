// The texts of the reader's failures: a syntax error and its line, and what expat's errors mean
// in the words of the markup they point at.
#pragma once

#include <expat.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "api/wire_window.h"
#include "base/result.h"

namespace korvath::api {

// "XML syntax error on line N: reason".
Error syntaxError(size_t line, std::string_view reason);

// White space as XML has it.
constexpr bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The tag name at body[offset] (just after "<" or "</").
std::string_view nameAt(std::string_view body, size_t offset);

// Where expat stopped in a body and what was open there.
struct ExpatStop {
  size_t at = 0;                              // the offset of expat's position in the body
  size_t line = 0;                            // its line
  std::optional<std::string_view> innermost;  // the innermost open element, if any
};

// expat's error `code` in the words of the reader's failures; `window` holds what is kept of the
// body, to quote the markup at the stop.
Error expatError(XML_Error code, const Window& window, const ExpatStop& stop);

}  // namespace korvath::api
