#include "text/quote.h"

#include <cstring>

#include "text/utf8.h"

namespace korvath::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(v >> shift) & 0xF]);
}

// Appends `c` as it stands inside a quoted text whose delimiter is `delim`.
void appendEscaped(std::string& out, char32_t c, char delim) {
  if (c == static_cast<char32_t>(delim) || c == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
    return;
  }
  if (isPrint(c)) {
    appendRune(out, c);
    return;
  }
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x80) {
    out += "\\x";
    appendHex(out, c, 2);
  } else if (c < 0x10000) {
    out += "\\u";
    appendHex(out, c, 4);
  } else {
    out += "\\U";
    appendHex(out, c, 8);
  }
}

// The bidirectional controls (the Bidi_Control property): marks, embeddings, overrides and
// isolates, which make a terminal show the rest of a line in another order than it was written.
bool isBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Appends the escape of an ASCII control or DEL; returns its length.
size_t appendControlEscape(std::string* out, unsigned char b) {
  char letter = 0;
  switch (b) {
    case '\a':
      letter = 'a';
      break;
    case '\b':
      letter = 'b';
      break;
    case '\f':
      letter = 'f';
      break;
    case '\n':
      letter = 'n';
      break;
    case '\r':
      letter = 'r';
      break;
    case '\t':
      letter = 't';
      break;
    case '\v':
      letter = 'v';
      break;
    default:
      if (out != nullptr) {
        out->append("\\x");
        appendHex(*out, b, 2);
      }
      return 4;
  }
  if (out != nullptr) {
    out->push_back('\\');
    out->push_back(letter);
  }
  return 2;
}

// Whether one of the eight bytes in `w` is not printable ASCII: below 0x20 (the subtraction
// borrows into its top bit), 0x7F (the addition carries into it) or 0x80 and above (it is set).
// A carry or borrow across bytes only follows a byte that is caught itself.
constexpr bool anyNotPlainASCII(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kTops = 0x8080808080808080ULL;
  return ((((w - 0x20 * kOnes) & ~w) | (w + kOnes) | w) & kTops) != 0;
}

// The end of the run of printable ASCII that begins at s[i]: eight bytes at a time, then byte by
// byte.
size_t plainASCIIEnd(std::string_view s, size_t i) {
  for (uint64_t w; i + 8 <= s.size(); i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    if (anyNotPlainASCII(w)) break;
  }
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b >= 0x7F) break;
    ++i;
  }
  return i;
}

// The ASCII control or DEL `b` as escapeControls() writes it (a line feed and a tab stay as they
// are when `keepLines`); returns its width.
size_t appendASCIIControl(std::string* out, unsigned char b, bool keepLines) {
  if (keepLines && (b == '\n' || b == '\t')) {
    if (out != nullptr) out->push_back(static_cast<char>(b));
    return 1;
  }
  return appendControlEscape(out, b);
}

// The sequence at s[i], whose first byte is 0x80 or above, as escapeControls() writes it: a byte
// that begins no valid UTF-8 sequence as \xHH, a C1 control or a bidirectional control as \uHHHH,
// any other character as it is. Returns its width; its length in bytes goes to `len`.
size_t appendNonASCII(std::string* out, std::string_view s, size_t i, size_t& len) {
  const char32_t c = decodeRune(s, i, len);
  if (c == kReplacement && len == 1) {
    if (out != nullptr) {
      out->append("\\x");
      appendHex(*out, static_cast<unsigned char>(s[i]), 2);
    }
    return 4;
  }
  if (c <= 0x9F || isBidiControl(c)) {
    if (out != nullptr) {
      out->append("\\u");
      appendHex(*out, c, 4);
    }
    return 6;
  }
  if (out != nullptr) out->append(s.substr(i, len));
  return 1;
}

// escapeControls() into `out`, or only measured when `out` is null; returns the length in code
// points. Runs of printable ASCII, the bulk of every table, are copied whole.
size_t escapeControlsInto(std::string* out, std::string_view s, bool keepLines) {
  size_t width = 0;
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    i = plainASCIIEnd(s, i);
    width += i - start;
    if (out != nullptr) out->append(s.substr(start, i - start));
    if (i == s.size()) break;

    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      width += appendASCIIControl(out, b, keepLines);
      ++i;
    } else {
      size_t len = 0;
      width += appendNonASCII(out, s, i, len);
      i += len;
    }
  }
  return width;
}

bool canBackquote(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 0;
    char32_t c = decodeRune(s, i, len);
    if (c == '`' || (c == kReplacement && len == 1) || !isPrint(c)) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 0;
    char32_t c = decodeRune(s, i, len);
    if (c == kReplacement && len == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      appendEscaped(out, c, '"');
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string quoteRune(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  std::string out = "'";
  appendEscaped(out, c, '\'');
  out.push_back('\'');
  return out;
}

std::string quoteWords(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    if (canBackquote(words[i])) {
      out.append("`").append(words[i]).append("`");
    } else {
      out += quote(words[i]);
    }
  }
  out.push_back(']');
  return out;
}

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  escapeControlsInto(&out, s, false);
  return out;
}

std::string escapeControlsKeepLines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  escapeControlsInto(&out, s, true);
  return out;
}

size_t appendEscapedControls(std::string& out, std::string_view s) {
  return escapeControlsInto(&out, s, false);
}

size_t escapedWidth(std::string_view s) { return escapeControlsInto(nullptr, s, false); }

std::string octal(uint64_t n) {
  if (n == 0) return "0";
  char digits[24];
  size_t k = 0;
  for (; n > 0; n >>= 3) digits[k++] = static_cast<char>('0' + (n & 7));
  std::string out = "0";
  while (k > 0) out.push_back(digits[--k]);
  return out;
}

}  // namespace korvath::text
