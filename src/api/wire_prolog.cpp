#include "api/wire_prolog.h"

#include <algorithm>
#include <string>
#include <utility>

#include "api/wire_chars.h"
#include "api/wire_faults.h"
#include "api/wire_window.h"
#include "text/ascii.h"
#include "text/quote.h"

namespace korvath::api {
namespace {

bool startsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.substr(at, prefix.size()) == prefix;
}

using text::equalFoldASCII;

// A syntax error at body[offset].
Error syntaxErrorAt(std::string_view body, size_t offset, std::string_view reason) {
  return syntaxError(1 + countLines(body.substr(0, std::min(offset, body.size()))), reason);
}

// The value of the pseudo-attribute `name` in the content of an XML declaration, or nullopt.
std::optional<std::string_view> declParam(std::string_view decl, std::string_view name) {
  size_t i = 0;
  while (i < decl.size()) {
    while (i < decl.size() && isXMLSpace(decl[i])) ++i;
    const size_t start = i;
    while (i < decl.size() && !isXMLSpace(decl[i]) && decl[i] != '=') ++i;
    const std::string_view key = decl.substr(start, i - start);
    while (i < decl.size() && isXMLSpace(decl[i])) ++i;
    if (key.empty() || i >= decl.size() || decl[i] != '=') return std::nullopt;
    ++i;
    while (i < decl.size() && isXMLSpace(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return std::nullopt;
    const size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (key == name) return decl.substr(i + 1, close - i - 1);
    i = close + 1;
  }
  return std::nullopt;
}

std::optional<Error> checkDeclaration(std::string_view decl) {
  if (auto version = declParam(decl, "version"); version && *version != "1.0") {
    return Error("xml: unsupported version " + text::quote(*version) +
                 "; only version 1.0 is supported");
  }
  if (auto encoding = declParam(decl, "encoding");
      encoding && !equalFoldASCII(*encoding, "utf-8")) {
    return Error("xml: unsupported encoding " + text::quote(*encoding) +
                 "; only UTF-8 is supported");
  }
  return std::nullopt;
}

// One step of the scan ahead of the root: the offset where the next step begins, nullopt when
// a body that is still arriving (`final` false) ends before the step can be told, or the body's
// fault.
using PrologStep = korvath::Expected<std::optional<size_t>>;

PrologStep cutShort() { return std::optional<size_t>(); }
PrologStep continueAt(size_t offset) { return std::optional<size_t>(offset); }

// The body ended inside a piece of markup.
PrologStep endedInMarkup(std::string_view body, bool final) {
  if (!final) return cutShort();
  return syntaxErrorAt(body, body.size(), "unexpected EOF");
}

// Just past the first `close` at or after `from`.
PrologStep pastClose(std::string_view body, size_t from, std::string_view close, bool final) {
  const size_t end = body.find(close, from);
  if (end == std::string_view::npos) return endedInMarkup(body, final);
  return continueAt(end + close.size());
}

// Text outside markup, body[from, to): skipped, but it must still be made of XML characters.
// False when it ends in a sequence that the rest of the body may yet complete.
korvath::Expected<bool> checkOutsideText(std::string_view body, size_t from, size_t to,
                                         bool final) {
  const bool mayGrow = !final && to == body.size();
  for (size_t k = from; k < to;) {
    size_t n;
    const auto c = runeAt(body, k, n);
    if (!c && mayGrow && body.size() - k < 4) return false;
    if (!c) return syntaxErrorAt(body, k, "invalid UTF-8");
    if (!isXMLChar(*c)) return syntaxErrorAt(body, k, "illegal character code " + codePoint(*c));
    k += n;
  }
  return true;
}

// A processing instruction at body[lt]; an XML declaration among them is checked.
PrologStep skipInstruction(std::string_view body, size_t lt, bool final) {
  const size_t end = body.find("?>", lt + 2);
  if (end == std::string_view::npos) return endedInMarkup(body, final);
  const std::string_view pi = body.substr(lt + 2, end - lt - 2);
  if (pi.substr(0, 3) == "xml" && (pi.size() == 3 || isXMLSpace(pi[3]))) {
    if (auto err = checkDeclaration(pi.substr(3))) return std::move(*err);
  }
  return continueAt(end + 2);
}

// A declaration such as <!DOCTYPE ...> at body[lt], with its internal subset: nested markup,
// quoted literals and comments, up to the ">" that balances the opening "<".
PrologStep skipDeclaration(std::string_view body, size_t lt, bool final) {
  size_t depth = 1, k = lt + 2;
  while (depth > 0) {
    if (k >= body.size()) return endedInMarkup(body, final);
    const char c = body[k];
    if (c == '"' || c == '\'') {
      k = body.find(c, k + 1);
      if (k == std::string_view::npos) return endedInMarkup(body, final);
    } else if (startsWith(body, k, "<!--")) {
      k = body.find("-->", k + 4);
      if (k == std::string_view::npos) return endedInMarkup(body, final);
      k += 2;
    } else if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    }
    ++k;
  }
  return continueAt(k);
}

// The markup at body[lt], which begins with "<" and of which enough has arrived to tell its
// kind: skipped, or a fault. Anything else begins the root (an element's start, or markup that
// expat will refuse there), which is not skipped: the step stays at lt.
PrologStep skipMarkup(std::string_view body, size_t lt, bool final) {
  if (startsWith(body, lt, "<?")) return skipInstruction(body, lt, final);
  if (startsWith(body, lt, "<!--")) return pastClose(body, lt + 4, "-->", final);
  if (startsWith(body, lt, "<![CDATA[")) return pastClose(body, lt + 9, "]]>", final);
  if (startsWith(body, lt, "<!")) return skipDeclaration(body, lt, final);
  if (startsWith(body, lt, "</")) {
    const std::string_view name = nameAt(body, lt + 2);
    if (name.empty()) return continueAt(lt);
    if (!final && lt + 2 + name.size() == body.size()) return cutShort();  // the name goes on
    return syntaxErrorAt(body, lt, "unexpected end element </" + std::string(name) + ">");
  }
  return continueAt(lt);
}

}  // namespace

korvath::Expected<std::optional<size_t>> skipProlog(std::string_view body, bool final) {
  size_t i = 0;
  while (true) {
    const size_t lt = std::min(body.find('<', i), body.size());
    KORVATH_TRY(const bool whole, checkOutsideText(body, i, lt, final));
    if (!whole) return cutShort();
    if (lt == body.size()) return final ? PrologStep(Error("EOF")) : cutShort();
    // Enough of the markup to tell its kind ("<![CDATA[" is the longest).
    if (!final && body.size() - lt < 9) return cutShort();
    KORVATH_TRY(const std::optional<size_t> next, skipMarkup(body, lt, final));
    if (!next || *next == lt) return next;
    i = *next;
  }
}

}  // namespace korvath::api
