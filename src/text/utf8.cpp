/*
 * Decodes, encodes, checks and compares UTF-8 text one character at a time, and asks utf8proc for
 * case and category data beyond ASCII. The scanning loops step by the `len` that decodeRune()
 * sets, which is at least 1 inside the string, so they end on malformed input too. kReplacement
 * with `len` 1 marks an invalid byte, while a real U+FFFD has `len` 3, so both values must be
 * tested together. Case mapping runs from decodeRune() through a mapping function to appendRune().
 * Nothing is kept between calls.
 */
#include "text/utf8.h"

#include <utf8proc.h>

namespace korvath::text {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool validCodePoint(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Code points whose case mapping may change them; everything else maps to itself.
char32_t mapCase(char32_t c, bool upper) {
  if (c < 0x80) {
    if (upper && c >= 'a' && c <= 'z') return c - ('a' - 'A');
    if (!upper && c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    return c;
  }
  auto mapped = upper ? utf8proc_toupper(static_cast<utf8proc_int32_t>(c))
                      : utf8proc_tolower(static_cast<utf8proc_int32_t>(c));
  return static_cast<char32_t>(mapped);
}

// The simple case folding of `c`: its single-character folding where the Unicode data gives
// one. Characters whose full folding has several characters (U+00DF, U+1E9E, the Greek
// iota-subscript letters and the like) fold by their simple lower-case mapping, which is
// what the simple folding table holds for them; U+0130 has no simple folding at all.
char32_t simpleFold(char32_t c) {
  if (c < 0x80) return mapCase(c, false);
  // U+0130 has to leave here: its full folding has two characters, and the fallback below would
  // lower it to a plain "i".
  if (!validCodePoint(c) || c == 0x130) return c;
  utf8proc_int32_t buf[4];
  int boundclass = 0;
  utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 4,
                                               UTF8PROC_CASEFOLD, &boundclass);
  // Only a result of exactly one character is a simple folding. U+00DF decomposes to "ss", so `n`
  // is 2 and the lower-case mapping is used, which also brings U+1E9E to U+00DF.
  if (n == 1) return static_cast<char32_t>(buf[0]);
  return mapCase(c, false);
}

// Applies `map` to the valid characters only. The result may differ from `s` in byte length, so
// the reservation is just a first estimate.
template <class Map>
std::string mapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 0;
    char32_t c = decodeRune(s, i, len);
    if (c == kReplacement && len == 1) {
      out.push_back(s[i]);  // an invalid byte is kept as it is
    } else {
      appendRune(out, map(c));
    }
    i += len;
  }
  return out;
}

}  // namespace

char32_t decodeRune(std::string_view s, size_t i, size_t& len) {
  // Set up front so that every failure return below consumes one byte.
  len = 1;
  if (i >= s.size()) {
    len = 0;
    return kReplacement;
  }
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return b0;
  size_t need;
  char32_t c;
  char32_t min;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0xF5 and above only values past
  // U+10FFFF, so the ranges leave them out.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  // The remaining size includes the lead byte: "\xE2\x82" has 2 bytes left and `need` is 2, so it
  // is truncated. This check keeps s[i + k] in bounds.
  if (s.size() - i <= need) return kReplacement;
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (!isContinuation(b)) return kReplacement;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // `min` rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800. ED A0 80 passes `min` but
  // is the surrogate 0xD800.
  if (c < min || !validCodePoint(c)) return kReplacement;
  len = need + 1;
  return c;
}

void appendRune(std::string& out, char32_t c) {
  if (!validCodePoint(c)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: the top bits give 0xC0 | 0x03, the low six 0x80 | 0x29.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool validUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    if (decodeRune(s, i, len) == kReplacement && len == 1) return false;
    i += len;
  }
  return true;
}

std::string toValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t ascii = i;
    while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
    out.append(s.substr(i, ascii - i));
    i = ascii;
    if (i == s.size()) break;
    size_t len = 0;
    char32_t c = decodeRune(s, i, len);
    if (c == kReplacement && len == 1) {
      // One bad byte turns into three, so `out` can outgrow its reservation.
      appendRune(out, kReplacement);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    // The initial 1 serves ASCII bytes, which skip decoding.
    size_t len = 1;
    if (static_cast<unsigned char>(s[i]) >= 0x80) decodeRune(s, i, len);
    i += len;
    ++n;
  }
  return n;
}

bool isSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  // U+0085 is a control by category, so the separator categories below would miss it.
  if (c == 0x85) return true;
  if (!validCodePoint(c)) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len = 0;
    // An invalid byte decodes to U+FFFD, which is no space, so it stops the trimming without a
    // check of its own.
    if (!isSpace(decodeRune(s, start, len))) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the first byte of the last character: at most three continuation bytes.
    size_t begin = end - 1;
    while (begin > start && end - begin < 4 && isContinuation(static_cast<unsigned char>(s[begin])))
      --begin;
    size_t len = 0;
    // In "x \x80" the step back lands on the space, whose length 1 does not reach `end`, so that
    // space stays.
    char32_t c = decodeRune(s, begin, len);
    if (begin + len != end) {  // the last byte is a stray continuation byte
      break;
    }
    if (!isSpace(c)) break;
    end = begin;
  }
  // The result is a view into the storage of `s`, empty if all of it was white space.
  return s.substr(start, end - start);
}

std::string toLower(std::string_view s) {
  return mapRunes(s, [](char32_t c) { return mapCase(c, false); });
}

std::string toUpper(std::string_view s) {
  return mapRunes(s, [](char32_t c) { return mapCase(c, true); });
}

// Walks both texts in step with separate offsets, because equal characters may differ in byte
// length: U+212A takes three bytes and matches the one-byte "k".
bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = 0;
    size_t lb = 0;
    char32_t ca = decodeRune(a, i, la);
    char32_t cb = decodeRune(b, j, lb);
    bool invalidA = ca == kReplacement && la == 1;
    bool invalidB = cb == kReplacement && lb == 1;
    if (invalidA || invalidB) {
      // Invalid bytes match only the same byte.
      if (!(invalidA && invalidB && a[i] == b[j])) return false;
    } else if (ca != cb && simpleFold(ca) != simpleFold(cb)) {
      return false;
    }
    i += la;
    j += lb;
  }
  // Both must be used up, or a text would equal its own prefix.
  return i == a.size() && j == b.size();
}

bool isPrint(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (!validCodePoint(c)) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  // Relies on the order of utf8proc's category values: letters, marks, numbers, punctuation and
  // symbols lie between these two, unassigned code points below, separators, controls and format
  // characters above. U+00A0 is therefore not printable, though the ASCII space is.
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

}  // namespace korvath::text
