#include "api/wire_faults.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "api/wire_chars.h"

namespace korvath::api {

Error syntaxError(size_t line, std::string_view reason) {
  std::string text = "XML syntax error on line ";
  text.append(std::to_string(line)).append(": ").append(reason);
  return Error(std::move(text));
}

std::string_view nameAt(std::string_view body, size_t offset) {
  size_t end = offset;
  while (end < body.size() && !isXMLSpace(body[end]) && body[end] != '>' && body[end] != '/') {
    ++end;
  }
  return body.substr(offset, end - offset);
}

namespace {

// An invalid token at `here`. expat may point at the start of a name or at the bad byte inside
// it, depending on where the pieces of the answer were cut; the first bad character of the token
// names the fault either way.
std::optional<std::string> invalidTokenReason(std::string_view here) {
  for (size_t k = 0, n = 0; k < here.size(); k += n) {
    const auto c = runeAt(here, k, n);
    if (!c) return "invalid UTF-8";
    if (!isXMLChar(*c)) return "illegal character code " + codePoint(*c);
    if (k > 0 && (isXMLSpace(here[k]) || here[k] == '<' || here[k] == '>')) break;
  }
  return std::nullopt;
}

// A character reference at `here` that expat refuses (&#1; and the like): the character it
// refers to.
std::optional<std::string> badCharRefReason(std::string_view here) {
  const std::string_view ref = here.substr(0, here.find(';'));
  const bool hex = ref.starts_with("&#x");
  const std::string_view digits = ref.substr(std::min<size_t>(ref.size(), hex ? 3 : 2));
  uint32_t n = 0;
  const auto [ptr, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), n, hex ? 16 : 10);
  if (ref.starts_with("&#") && ec == std::errc() && ptr == digits.data() + digits.size() &&
      n <= 0x10FFFF) {
    return "illegal character code " + codePoint(n);
  }
  return std::nullopt;
}

// An entity reference at `here` that is not one of the predefined five: its name.
std::optional<std::string> undefinedEntityReason(std::string_view here) {
  const size_t semi = here.find(';');
  if (!here.starts_with("&") || semi == std::string_view::npos) return std::nullopt;
  return "undefined entity " + std::string(here.substr(0, semi + 1));
}

// Where the markup at expat's error tells more than expat's text: the reason in its words.
std::optional<std::string> markupReason(XML_Error code, const Window& window,
                                        const ExpatStop& stop) {
  const size_t at = std::min(stop.at, window.size());
  const std::optional<std::string_view> here = window.from(at);
  if (!here) return std::nullopt;  // too far back to quote
  switch (code) {
    case XML_ERROR_TAG_MISMATCH:  // expat points at the name in the end tag
      if (const auto tag = at >= 2 ? window.from(at - 2) : std::nullopt;
          stop.innermost && tag && tag->starts_with("</")) {
        return "element <" + std::string(*stop.innermost) + "> closed by </" +
               std::string(nameAt(*here, 0)) + ">";
      }
      return std::nullopt;
    case XML_ERROR_INVALID_TOKEN:
      return invalidTokenReason(*here);
    case XML_ERROR_BAD_CHAR_REF:
      return badCharRefReason(*here);
    case XML_ERROR_UNDEFINED_ENTITY:
      return undefinedEntityReason(*here);
    default:
      return std::nullopt;
  }
}

}  // namespace

Error expatError(XML_Error code, const Window& window, const ExpatStop& stop) {
  switch (code) {
    case XML_ERROR_NO_ELEMENTS:
    case XML_ERROR_UNCLOSED_TOKEN:
    case XML_ERROR_PARTIAL_CHAR:
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
      return syntaxError(window.lastLine(), "unexpected EOF");
    default:
      break;
  }
  return syntaxError(stop.line, markupReason(code, window, stop).value_or(XML_ErrorString(code)));
}

}  // namespace korvath::api
