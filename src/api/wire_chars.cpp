/*
 * Walks a text one code point at a time to find the first thing an XML 1.0 document in UTF-8
 * cannot hold, and words it for a message.
 */
#include "api/wire_chars.h"

#include <utility>

#include "text/utf8.h"

namespace korvath::api {

std::optional<char32_t> runeAt(std::string_view s, size_t i, size_t& len) {
  const char32_t c = text::decodeRune(s, i, len);
  // A U+FFFD really present in the text takes three bytes, so only a length of 1 marks a bad byte.
  if (c == text::kReplacement && len == 1) return std::nullopt;
  return c;
}

std::string codePoint(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  // Runs at least once, so 0 still yields a digit; 0x1B yields 1B, padded below to 001B.
  do {
    digits.insert(digits.begin(), kHex[c & 15]);
    c >>= 4;
  } while (c != 0);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "U+" + digits;
}

std::optional<Uncarried> firstUncarried(std::string_view s) {
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x80) {  // the common case
      // The loop steps by len, so this shortcut must set it too.
      len = 1;
      continue;
    }
    const auto c = runeAt(s, i, len);
    if (!c) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string what = "the byte 0x";
      what.push_back(kHex[b >> 4]);
      what.push_back(kHex[b & 15]);
      what.append(", which is not UTF-8");
      return Uncarried{.offset = i, .what = std::move(what)};
    }
    if (!isXMLChar(*c)) {
      return Uncarried{.offset = i, .what = codePoint(*c) + ", which XML 1.0 cannot carry"};
    }
  }
  return std::nullopt;
}

std::string uncarriedReason(const Uncarried& u) { return "holds " + u.what; }

}  // namespace korvath::api
