// Which texts the gateway's documents can carry. They are XML 1.0, which has no way to write most
// C0 control characters, U+FFFE or U+FFFF, and which is UTF-8 here: the request writer puts U+FFFD
// in the place of such a character or of a byte that is not UTF-8, so a value holding one would
// land changed. This finds them, for the callers that refuse such a value instead; the writer and
// the reader of the documents test characters with the same functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvath::api {

struct Uncarried {
  size_t offset = 0;  // of its first byte in the text
  // What it is, for a message: "U+001B" for a character XML 1.0 lacks, "the byte 0xFF, which is
  // not UTF-8" for a byte that begins no UTF-8 sequence.
  std::string what;
};

// A character that XML 1.0 allows in a document (surrogates never decode, so they need no test).
constexpr bool isXMLChar(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

// The code point at s[i] and its length in `len`, or nullopt for a byte that does not begin a
// valid UTF-8 sequence.
std::optional<char32_t> runeAt(std::string_view s, size_t i, size_t& len);

// "U+0001": the code point in upper-case hex, at least four digits.
std::string codePoint(char32_t c);

// The first character of `s` that a request document cannot carry as it is, or nothing.
std::optional<Uncarried> firstUncarried(std::string_view s);

// The end of a message about a text that holds `u`: "holds U+001B, which XML 1.0 cannot carry"
// or "holds the byte 0xFF, which is not UTF-8".
std::string uncarriedReason(const Uncarried& u);

}  // namespace korvath::api
